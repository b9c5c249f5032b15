// One open local file for the engines' transfers: read with sharing allowed, written in place
// at a position, cut to a length. The handle is closed with the object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kx {

class LocalFile {
 public:
  enum class Mode {
    kRead,       // existing file, others may read, write and delete meanwhile
    kCreate,     // created empty, or emptied
    kReadWrite,  // existing file, opened for writing at any position
  };

  LocalFile() = default;
  ~LocalFile() { Close(); }
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;

  bool Open(const std::string& path, Mode mode);
  void Close();
  bool IsOpen() const;

  // Bytes read (0 at the end or on failure).
  size_t Read(void* buffer, size_t n);
  // Bytes written; fewer than `n` when the disk is full or the write failed.
  size_t Write(const void* buffer, size_t n);
  bool SeekTo(uint64_t position);
  // Cuts or extends the file to `length`; the position is left where it was.
  bool Truncate(uint64_t length);
  // Hands the written bytes to the system.
  bool Flush();
  // -1 on failure.
  int64_t Length() const;

 private:
#if defined(_WIN32)
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace kx
