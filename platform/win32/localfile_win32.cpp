/*
 * Keeps one disk file open through a Win32 handle, with null meaning closed. Open stores the
 * handle only after its checks pass, and the other calls fail or return a zero count while none is
 * held. Read, Write and SeekTo share the handle's file position, which Truncate puts back after
 * moving it.
 */
#include <windows.h>

#include "platform/localfile.h"

namespace kx {

bool LocalFile::Open(const std::string& path, Mode mode) {
  // Closing first means that a failed Open leaves the object closed, not on the previous file.
  Close();
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case Mode::kRead:
      break;
    case Mode::kCreate:
      access |= GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    // Unlike kCreate, which empties an existing file, this keeps the contents and fails when the
    // file is missing.
    case Mode::kReadWrite:
      access |= GENERIC_WRITE;
      break;
  }
  // Written only in place: a link (reparse point) in a ".kxt" file's place is refused, so that a
  // download never writes over the file it points at. Reading may follow one.
  const bool writing = mode != Mode::kRead;
  if (writing) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A missing file has no attributes and must pass here, or kCreate could not make it.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
  }
  // With FILE_FLAG_OPEN_REPARSE_POINT a link is opened itself, not its target, so the check after
  // opening sees the link's own attributes.
  HANDLE h = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL | (writing ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  // A device name that slipped through opens no device; a link made meanwhile is refused too.
  if (GetFileType(h) != FILE_TYPE_DISK ||
      (writing && (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0))) {
    CloseHandle(h);
    return false;
  }
  handle_ = h;
  return true;
}

void LocalFile::Close() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

bool LocalFile::IsOpen() const { return handle_ != nullptr; }

size_t LocalFile::Read(void* buffer, size_t n) {
  size_t done = 0;
  while (handle_ && done < n) {
    // ReadFile takes a 32-bit count, so a 2.5 GiB request goes out as 1, 1 and 0.5 GiB.
    const DWORD ask = static_cast<DWORD>(n - done > 0x40000000 ? 0x40000000 : n - done);
    DWORD got = 0;
    // A successful read of 0 bytes is the end of the file. It ends the loop just as an error does,
    // so a short count does not tell which happened.
    if (!ReadFile(static_cast<HANDLE>(handle_), static_cast<char*>(buffer) + done, ask, &got, nullptr) || got == 0) {
      break;
    }
    done += got;
  }
  return done;
}

size_t LocalFile::Write(const void* buffer, size_t n) {
  size_t done = 0;
  while (handle_ && done < n) {
    const DWORD ask = static_cast<DWORD>(n - done > 0x40000000 ? 0x40000000 : n - done);
    DWORD put = 0;
    // Stopping on 0 bytes written keeps the loop from spinning without progress.
    if (!WriteFile(static_cast<HANDLE>(handle_), static_cast<const char*>(buffer) + done, ask, &put, nullptr) ||
        put == 0) {
      break;
    }
    done += put;
  }
  return done;
}

bool LocalFile::SeekTo(uint64_t position) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(position);
  return handle_ && SetFilePointerEx(static_cast<HANDLE>(handle_), to, nullptr, FILE_BEGIN);
}

bool LocalFile::Truncate(uint64_t length) {
  if (!handle_) return false;
  HANDLE h = static_cast<HANDLE>(handle_);
  LARGE_INTEGER zero{};
  LARGE_INTEGER here{};
  // Moving by zero from the current position only reports it.
  if (!SetFilePointerEx(h, zero, &here, FILE_CURRENT)) return false;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(length);
  const bool ok = SetFilePointerEx(h, to, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  // Runs even when the cut failed. The position may now lie past the end: cut to 40 bytes with the
  // position at 70, it is 70 again.
  SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
  return ok;
}

// WriteFile has already handed the bytes to the system.
bool LocalFile::Flush() { return handle_ != nullptr; }

int64_t LocalFile::Length() const {
  LARGE_INTEGER size;
  // -1 keeps a failure apart from an empty file, whose length is 0.
  if (!handle_ || !GetFileSizeEx(static_cast<HANDLE>(handle_), &size)) return -1;
  return static_cast<int64_t>(size.QuadPart);
}

}  // namespace kx
