/*
 * Fills the places of a text in one pass and splits tree paths into their parts. Arguments come as
 * ready strings, so %d and %u insert text just as %s does.
 */
#include "engine/messagetext.h"

#include "platform/strings.h"
#include "util/text.h"

namespace kx {

std::string FillText(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size());
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '%' && i + 1 < pattern.size()) {
      const char kind = pattern[i + 1];
      if (kind == '%') {
        out += '%';
        ++i;
        continue;
      }
      // Inserted text is not scanned again, so a "%s" inside an argument stays as it is. Once the
      // arguments run out, the "%" falls through and is copied.
      if ((kind == 's' || kind == 'd' || kind == 'u') && next != args.end()) {
        out.append(next->data(), next->size());
        ++next;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string FillString(uint32_t id, std::initializer_list<std::string_view> args) {
  return FillText(LoadKxString(id), args);
}

std::vector<std::string> SplitTreeParts(std::string_view path) {
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i < path.size();) {
    const size_t len = GbkCharLength(path, i);
    if (len == 1 && path[i] == '\\') {
      // Empty parts are dropped: "A:\\b\" gives "A:" and "b".
      if (!part.empty()) parts.push_back(std::move(part));
      // A moved-from string has no guaranteed content, so it is cleared before reuse.
      part.clear();
    } else {
      part.append(path.data() + i, len);
    }
    i += len;
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

}  // namespace kx
