// Texts in the system code page as the wide strings the system's W functions take.
#pragma once

#include <string>

namespace kx {

std::wstring AnsiToWide(const std::string& ansi);

}  // namespace kx
