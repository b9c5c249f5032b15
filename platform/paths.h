// Local file-system operations that the portable helpers need, with one backend per platform.
// Paths are in the system code page and use the platform's separator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx {

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Full path of the running process's executable; empty on failure.
std::string ModuleFilePath();
bool FolderExists(const std::string& path);
bool FileExists(const std::string& path);
// What FolderExists and FileExists would say, from one look.
enum class PathKind { kMissing, kFile, kFolder };
PathKind KindOfPath(const std::string& path);
// One level; true when the folder exists afterwards.
bool MakeFolder(const std::string& path);
// Opens with create and closes again; an existing file is left as it is.
bool CreateFileIfMissing(const std::string& path);
// -1 when the file cannot be opened.
int64_t FileSizeOf(const std::string& path);
// The last write in seconds since 1970; false when the file cannot be found.
bool FileModifiedTime(const std::string& path, int64_t* seconds);
// Whether `folder` lists a sub-folder named `name`, compared by the file system's letter-case
// rule (any case on Win32, exact natively).
bool HasSubfolder(const std::string& folder, const std::string& name);

struct FolderEntry {
  std::string name;
  bool isFolder = false;
};
// The entries of a folder without "." and "..", in the order the system gives; false when it
// cannot be read.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries);
bool RemoveFile(const std::string& path);
// Removes a folder only when it is empty.
bool RemoveEmptyFolder(const std::string& path);
// Fails when `to` exists.
bool RenameFile(const std::string& from, const std::string& to);
// Lets the file be replaced or deleted; true when it exists and is writable afterwards.
bool ClearReadOnly(const std::string& path);

}  // namespace kx
