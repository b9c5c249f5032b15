/*
 * A failed conversion comes back empty, the same result as converting an empty text.
 */
#include "platform/textcodec.h"

namespace kx {

std::string Gbk(std::string_view utf8) {
  std::string out;
  return Utf8ToGbk(utf8, &out) ? out : std::string();
}

std::string Utf8(std::string_view gbk) {
  std::string out;
  return GbkToUtf8(gbk, &out) ? out : std::string();
}

}  // namespace kx
