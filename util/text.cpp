#include "util/text.h"

#include <cstdio>

#include "kx_string_ids.h"
#include "platform/strings.h"
#include "util/hex.h"

namespace kx {
namespace {

// The two texts in the system code page; they have no number in the string table.
constexpr char kMale[] = "\xC4\xD0";
constexpr char kFemale[] = "\xC5\xAE";

// Fills each "%s" of a resource text in turn; the text is never used as a format.
std::string FillStrings(const std::string& pattern, std::string_view first, std::string_view second) {
  std::string out;
  int used = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && used < 2) {
      out += used++ == 0 ? first : second;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace

size_t GbkCharLength(std::string_view text, size_t pos) {
  const uint8_t lead = static_cast<uint8_t>(text[pos]);
  if (lead >= 0x81 && lead <= 0xFE && pos + 1 < text.size()) {
    const uint8_t trail = static_cast<uint8_t>(text[pos + 1]);
    if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE)) return 2;
  }
  return 1;
}

std::string FoldCase(std::string_view text) {
  std::string folded(text);
  for (size_t i = 0; i < folded.size();) {
    const size_t len = GbkCharLength(folded, i);
    if (len == 1 && folded[i] >= 'A' && folded[i] <= 'Z') folded[i] = static_cast<char>(folded[i] - 'A' + 'a');
    i += len;
  }
  return folded;
}

int CompareNoCase(std::string_view a, std::string_view b) { return FoldCase(a).compare(FoldCase(b)); }

std::string FormatSize(uint32_t bytes) {
  char buf[48];
  if (bytes < 1024) {
    std::snprintf(buf, sizeof(buf), "%u Byte", static_cast<unsigned>(bytes));
  } else if (bytes <= 0xFFFFF) {
    std::snprintf(buf, sizeof(buf), "%.2f KB", bytes / 1024.0);
  } else {
    std::snprintf(buf, sizeof(buf), "%.2f MB", bytes / 1048576.0);
  }
  return buf;
}

// Groups of three from the right, then the leading zeros of the top group dropped; zero keeps
// its one digit, where the plain rule would leave the text empty.
std::string GroupThousands(uint32_t count) {
  std::string t;
  uint32_t b = count;
  char buf[16];
  do {
    std::snprintf(buf, sizeof(buf), "%03u", static_cast<unsigned>(b % 1000));
    t = t.empty() ? std::string(buf) : std::string(buf) + "," + t;
    b /= 1000;
  } while (b >= 1000);
  if (b != 0) {
    std::snprintf(buf, sizeof(buf), "%03u", static_cast<unsigned>(b));
    t = std::string(buf) + "," + t;
  }
  const size_t first = t.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  return t.substr(first);
}

std::string FormatSizeWithBytes(uint32_t bytes) {
  return FillStrings(LoadKxString(kIdsSizeWithBytes), FormatSize(bytes), GroupThousands(bytes));
}

std::string FormatDateTime(time_t t) {
  struct tm local;
#if defined(_WIN32)
  if (localtime_s(&local, &t) != 0) return std::string();
#else
  if (!localtime_r(&t, &local)) return std::string();
#endif
  const std::string pattern = LoadKxString(kIdsDateTime);
  char buf[128];
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
  const int n = std::snprintf(buf, sizeof(buf), pattern.c_str(), local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                              local.tm_hour, local.tm_min, local.tm_sec);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  if (n < 0) return std::string();
  return std::string(buf, static_cast<size_t>(n) < sizeof(buf) ? static_cast<size_t>(n) : sizeof(buf) - 1);
}

bool IsValidItemName(std::string_view name) {
  for (size_t i = 0; i < name.size();) {
    const size_t len = GbkCharLength(name, i);
    if (len == 1) {
      switch (name[i]) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
          return false;
        default:
          break;
      }
    }
    i += len;
  }
  return true;
}

StoredNameFault CheckStoredItemName(std::string_view name) {
  if (name.empty()) return StoredNameFault::kEmpty;
  if (name.size() > kMaxItemNameBytes) return StoredNameFault::kTooLong;
  if (name == "." || name == ".." || name.find_first_not_of(' ') == std::string_view::npos) {
    return StoredNameFault::kDotsOrSpaces;
  }
  if (!IsValidItemName(name)) return StoredNameFault::kReserved;
  for (size_t i = 0; i < name.size();) {
    const size_t length = GbkCharLength(name, i);
    const uint8_t c = static_cast<uint8_t>(name[i]);
    // A byte of its own is printable ASCII: no control character, no lone lead byte.
    if (length == 1 && (c < 0x20 || c >= 0x7F)) return StoredNameFault::kLoneByte;
    i += length;
  }
  return StoredNameFault::kNone;
}

void ToHexText(std::string* bytes) { *bytes = HexText(*bytes, true); }

bool ParseUserNumber(std::string_view text, uint32_t* uin) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v == 0 || v > 0xFFFFFFFFull) return false;
  *uin = static_cast<uint32_t>(v);
  return true;
}

int GenderCode(std::string_view text) {
  if (text == kMale) return 0;
  if (text == kFemale) return 1;
  return 2;
}

}  // namespace kx
