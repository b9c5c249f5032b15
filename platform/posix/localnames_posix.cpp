#include "platform/posix/localnames.h"

#include <atomic>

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

}  // namespace

void SetLocalNamesUtf8(bool on) { gUtf8 = on; }

bool LocalNamesUtf8() { return gUtf8; }

std::string SystemPath(const std::string& enginePath) {
  if (!gUtf8 || IsAscii(enginePath)) return enginePath;
  std::string utf8;
  return GbkToUtf8(enginePath, &utf8) ? utf8 : enginePath;
}

std::string EnginePath(const std::string& systemPath) {
  if (!gUtf8 || IsAscii(systemPath)) return systemPath;
  std::string gbk;
  return Utf8ToGbk(systemPath, &gbk) ? gbk : systemPath;
}

}  // namespace kx
