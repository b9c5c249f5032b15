/*
 * Decides whether a name may be used as a local file name, and joins an accepted name to a folder
 * path. JoinLocalName asks CheckLocalName first and builds a path only on kNone. Both walk their
 * text by GBK character, and no state is kept between calls.
 */
#include "engine/localname.h"

#include <cctype>

#include "platform/paths.h"
#include "util/text.h"

namespace kx {
namespace {

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// Windows maps these names to devices whatever the extension, and ignores trailing spaces.
bool IsDeviceName(std::string_view name) {
  // Without a dot, find gives npos and the whole name is kept. "NUL .txt" is cut to "NUL " here
  // and to "NUL" by the loop below.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  static constexpr std::string_view kFixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view d : kFixed) {
    if (EqualsNoCase(base, d)) return true;
  }
  // "COM0" fails the digit range and "COM10" the length, so neither counts as a device.
  if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
    const std::string_view stem = base.substr(0, 3);
    return EqualsNoCase(stem, "COM") || EqualsNoCase(stem, "LPT");
  }
  return false;
}

}  // namespace

LocalNameFault CheckLocalName(std::string_view name) {
  // An empty name would also pass the dots-only test, so this one must come first.
  if (name.empty()) return LocalNameFault::kEmpty;
  if (name.find_first_not_of(". ") == std::string_view::npos) return LocalNameFault::kDotsOnly;
  for (size_t i = 0; i < name.size();) {
    const size_t len = GbkCharLength(name, i);
    if (len == 1) {
      const unsigned char c = static_cast<unsigned char>(name[i]);
      if (c < 0x20 || c == 0x7F) return LocalNameFault::kControl;
      if (c == '\\' || c == '/' || c == ':') return LocalNameFault::kSeparator;
    }
    i += len;
  }
  if (!IsValidItemName(name)) return LocalNameFault::kReserved;
  if (IsDeviceName(name)) return LocalNameFault::kDeviceName;
  return LocalNameFault::kNone;
}

bool JoinLocalName(std::string_view folder, std::string_view name, std::string* out) {
  if (CheckLocalName(name) != LocalNameFault::kNone) return false;
  // Only a single-byte separator ends the folder; a GBK trail byte of 0x5C does not.
  size_t end = 0;
  for (size_t i = 0; i < folder.size();) {
    const size_t len = GbkCharLength(folder, i);
    // The end moves past each character that is not a separator: "D:\a\\" keeps "D:\a", and "D:\"
    // keeps "D:", which gets its separator back below.
    if (len != 1 || (folder[i] != '\\' && folder[i] != '/')) end = i + len;
    i += len;
  }
  // Still 0 when the folder is empty or holds separators only.
  if (end == 0) return false;
  std::string joined(folder.substr(0, end));
  joined += kPathSeparator;
  joined += name;
  *out = std::move(joined);
  return true;
}

}  // namespace kx
