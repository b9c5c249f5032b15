// Conversion between UTF-8 (sources, tests, tools) and GBK (the system code page at run time).
#pragma once

#include <string>
#include <string_view>

namespace kx {

// False on bytes that are not valid in the source encoding or have no form in the target.
bool Utf8ToGbk(std::string_view utf8, std::string* gbk);
bool GbkToUtf8(std::string_view gbk, std::string* utf8);

// Convenience forms for tests and tools: the converted text, or empty on failure.
std::string Gbk(std::string_view utf8);
std::string Utf8(std::string_view gbk);

}  // namespace kx
