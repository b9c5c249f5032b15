// Texts in the system code page as the wide strings the system's W functions take, and back.
#pragma once

#include <string>

namespace kx {

std::wstring AnsiToWide(const std::string& ansi);
std::string WideToAnsi(const std::wstring& wide);

}  // namespace kx
