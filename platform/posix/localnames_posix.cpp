#include <atomic>

#include "platform/posix/localnames.h"
#include "platform/textcodec.h"

namespace kx {
namespace {

std::atomic<bool> gUtf8{false};

bool IsAscii(const std::string& s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool IsUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// One name between separators. A name the file system gave that has no GBK form stays as
// it is in the engines' form, so it must come back unchanged.
std::string ToSystem(const std::string& name) {
  std::string out;
  if (IsAscii(name) || (IsUtf8(name) && !Utf8ToGbk(name, &out))) return name;
  return GbkToUtf8(name, &out) ? out : name;
}

std::string ToEngine(const std::string& name) {
  std::string out;
  return !IsAscii(name) && Utf8ToGbk(name, &out) ? out : name;
}

// Converts each name of the path on its own, so that one name without a GBK form leaves the
// others converted.
std::string EachName(const std::string& path, std::string (*convert)(const std::string&)) {
  if (!gUtf8 || IsAscii(path)) return path;
  std::string out;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    out += convert(path.substr(at, end - at));
    if (end < path.size()) out += '/';
    at = end + 1;
  }
  return out;
}

}  // namespace

void SetLocalNamesUtf8(bool on) { gUtf8 = on; }

bool LocalNamesUtf8() { return gUtf8; }

std::string SystemPath(const std::string& enginePath) { return EachName(enginePath, &ToSystem); }

std::string EnginePath(const std::string& systemPath) { return EachName(systemPath, &ToEngine); }

}  // namespace kx
