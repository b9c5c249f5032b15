/*
 * Copies a pattern to the output and replaces its places with the arguments from left to right, as
 * plain text.
 */
#include "ui/textfill.h"

namespace kx {

std::string FillFields(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  // Once the arguments run out, a place yields nothing. With width 2, "5" becomes "05" and "12"
  // stays.
  auto take = [&](size_t width) {
    if (next == args.end()) return;
    if (next->size() < width) out.append(width - next->size(), '0');
    out += *next++;
  };
  for (size_t i = 0; i < pattern.size(); ++i) {
    const std::string_view rest = pattern.substr(i);
    if (rest.substr(0, 2) == "%%") {
      out += '%';
      ++i;
    } else if (rest.substr(0, 2) == "%s" || rest.substr(0, 2) == "%d" || rest.substr(0, 2) == "%u") {
      take(0);
      ++i;
    } else if (rest.substr(0, 4) == "%02d") {
      take(2);
      i += 3;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace kx
