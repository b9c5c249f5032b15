/*
 * Both conversions share one iconv loop that collects its output in a local string and hands it
 * over only once the whole input is converted, so a failure leaves the caller's string untouched.
 */
#include <iconv.h>

#include <cerrno>

#include "platform/textcodec.h"

namespace kx {

namespace {

bool Convert(const char* from, const char* to, std::string_view in, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string result;
  result.resize(in.size() * 2 + 4);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  size_t used = 0;
  bool ok = true;
  while (srcLeft > 0) {
    // Recomputed on each pass because resize may move the buffer; after E2BIG, src and used
    // already stand past the converted part, so the loop resumes there.
    char* dst = &result[used];
    size_t dstLeft = result.size() - used;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    used = result.size() - dstLeft;
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) {
      result.resize(result.size() * 2);
      continue;
    }
    ok = false;  // EILSEQ or EINVAL: invalid or truncated input
    break;
  }
  iconv_close(cd);
  if (!ok) return false;
  result.resize(used);
  *out = std::move(result);
  return true;
}

}  // namespace

bool Utf8ToGbk(std::string_view utf8, std::string* gbk) { return Convert("UTF-8", "GBK", utf8, gbk); }
bool GbkToUtf8(std::string_view gbk, std::string* utf8) { return Convert("GBK", "UTF-8", gbk, utf8); }

}  // namespace kx
