// Local paths natively: the engines hold them in the Windows code page (GBK), as on Win32.
// A program on a UTF-8 system (kxdisk) turns the conversion on, so that the file system sees
// UTF-8 names while the engines and the service keep GBK. Off by default: tests and tools
// that hand the engines raw bytes keep them unchanged.
#pragma once

#include <string>

namespace kx {

void SetLocalNamesUtf8(bool on);
bool LocalNamesUtf8();
// A path as the engines hold it, in the form the file system takes; unchanged when the
// conversion is off or the bytes are not GBK.
std::string SystemPath(const std::string& enginePath);
// A name or path from the file system, in the engines' form; unchanged when the conversion
// is off or the name has no GBK form.
std::string EnginePath(const std::string& systemPath);

}  // namespace kx
