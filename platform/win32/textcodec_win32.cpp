/*
 * Converts text between UTF-8 and code page 936 by way of UTF-16. Malformed input is refused, and
 * the output is written only on success.
 */
#include <windows.h>

#include "platform/textcodec.h"

namespace kx {

namespace {

constexpr UINT kGbk = 936;

bool Convert(UINT from, UINT to, std::string_view in, std::string* out) {
  if (in.empty()) {
    out->clear();
    return true;
  }
  int wide = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()), nullptr, 0);
  if (wide <= 0) return false;
  std::wstring w(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()), &w[0], wide);
  BOOL lossy = FALSE;
  BOOL* lossyArg = to == CP_UTF8 ? nullptr : &lossy;  // CP_UTF8 refuses the flag
  // The sizing pass also reports whether a character had to be replaced by the default one; such
  // text is refused, not stored altered.
  int n = WideCharToMultiByte(to, 0, w.data(), wide, nullptr, 0, nullptr, lossyArg);
  if (n <= 0 || lossy) return false;
  std::string result(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(to, 0, w.data(), wide, &result[0], n, nullptr, nullptr);
  *out = std::move(result);
  return true;
}

}  // namespace

bool Utf8ToGbk(std::string_view utf8, std::string* gbk) { return Convert(CP_UTF8, kGbk, utf8, gbk); }
bool GbkToUtf8(std::string_view gbk, std::string* utf8) { return Convert(kGbk, CP_UTF8, gbk, utf8); }

}  // namespace kx
