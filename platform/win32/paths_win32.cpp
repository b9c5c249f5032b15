/*
 * Answers questions about files and folders and makes small changes to them, going to the file
 * system afresh on each call. Paths pass through the ANSI calls, so they are read in the system
 * code page. Failures come back only as false, -1, an empty string or kMissing, without the
 * reason.
 */
#include <windows.h>

#include <cstring>

#include "platform/paths.h"

namespace kx {

std::string ModuleFilePath() {
  char buf[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
  // A path that does not fit is cut and reported with the full buffer size, so n >= MAX_PATH is
  // refused rather than returning a shortened path.
  if (n == 0 || n >= MAX_PATH) return std::string();
  return std::string(buf, n);
}

bool FolderExists(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileExists(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

PathKind KindOfPath(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  // Also the answer when the path exists but its attributes cannot be read.
  if (a == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
  return (a & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kFolder : PathKind::kFile;
}

// An existing folder counts as success, a file of that name does not. Only the last level is made,
// so the parent must exist.
bool MakeFolder(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) || FolderExists(path); }

bool CreateFileIfMissing(const std::string& path) {
  // OPEN_ALWAYS leaves an existing file's contents alone, but write access is still asked for, so
  // an existing read-only file gives false.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

int64_t FileSizeOf(const std::string& path) {
  // Sharing write and delete lets the size be read while another handle has the file open for
  // writing.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER size;
  const BOOL ok = GetFileSizeEx(h, &size);
  CloseHandle(h);
  return ok ? static_cast<int64_t>(size.QuadPart) : -1;
}

bool FileModifiedTime(const std::string& path, int64_t* seconds) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  ULARGE_INTEGER t;
  t.LowPart = data.ftLastWriteTime.dwLowDateTime;
  t.HighPart = data.ftLastWriteTime.dwHighDateTime;
  // A stamp of 116444736010000000 gives 1 second. Earlier times than 1970 become 0, since the
  // unsigned subtraction would wrap.
  constexpr unsigned long long kEpochDiff = 116444736000000000ULL;  // 1601 to 1970 in 100 ns
  *seconds = t.QuadPart < kEpochDiff ? 0 : static_cast<int64_t>((t.QuadPart - kEpochDiff) / 10000000ULL);
  return true;
}

bool HasSubfolder(const std::string& folder, const std::string& name) {
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((folder + "\\*.*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    // Case is ignored, and a file of the same name does not count.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && lstrcmpiA(data.cFileName, name.c_str()) == 0) {
      found = true;
    }
  } while (!found && FindNextFileA(h, &data));
  FindClose(h);
  return found;
}

bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) {
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((folder + "\\*.*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Cleared only once the folder could be opened, so a failure leaves the caller's list as it was.
  entries->clear();
  do {
    // Listing these would send a recursive walk back into the same folder or its parent.
    if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0) continue;
    entries->push_back({data.cFileName, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileA(h, &data));
  FindClose(h);
  return true;
}

// Fails on a read-only file until ClearReadOnly has been called.
bool RemoveFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

bool RemoveEmptyFolder(const std::string& path) { return RemoveDirectoryA(path.c_str()) != 0; }

// MoveFileA does not replace an existing target; the call then returns false.
bool RenameFile(const std::string& from, const std::string& to) { return MoveFileA(from.c_str(), to.c_str()) != 0; }

bool ClearReadOnly(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  // A file that is already writable succeeds without a change; otherwise the other attributes are
  // kept.
  return (a & FILE_ATTRIBUTE_READONLY) == 0 || SetFileAttributesA(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace kx
