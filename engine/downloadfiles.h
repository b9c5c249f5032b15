// The temporary ".kxt" file of a download, its buffer size and where a broken download
// continues.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace kx {

constexpr char kTempSuffix[] = ".kxt";

// "<final path>.kxt".
std::string TempPathFor(std::string_view finalPath);
// The temporary path without its final ".kxt"; false when it does not end so.
bool FinalPathOf(std::string_view tempPath, std::string* finalPath);

// A new folder under `tempFolder` for a file downloaded to be opened:
// "<temp>\M<yyyy><mm><dd>_<hh><mm><ss>_<nnn>\" from the local time and a number below 1000.
std::string MakeOpenFolder(std::string_view tempFolder, const std::tm& local, int random);

// 1 MiB for files up to 1 MiB, 10 MiB from 10 MiB on, 2 MiB between.
uint32_t DownloadBufferCapacity(uint32_t fileSize);

// What the download record said, as ReadDownloadRecord returns it.
struct DownloadRecord {
  uint32_t size = 0;
  uint32_t received = 0;
  uint32_t remaining = 0;
};

struct BreakPoint {
  bool resume = false;  // false: start from 0 with a new empty temporary file
  uint32_t offset = 0;
  uint32_t remaining = 0;
};

// `record` null when there is none; `tempLength` -1 when the temporary file cannot be opened.
// A record of another size (the file changed on the server), or one that does not add up to
// the size, starts over. A temporary file shorter than the record continues from its real
// length; a longer one from the record (the bytes beyond it are overwritten).
BreakPoint ResolveBreakPoint(uint32_t fileSize, const DownloadRecord* record, int64_t tempLength);

}  // namespace kx
