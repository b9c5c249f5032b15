#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/localfile.h"
#include "platform/posix/localnames.h"

namespace kx {

// Written only in place, never through a link, and only a regular file: a ".kxt" of an
// interrupted download replaced by a link must not let the download write over the file it
// points at. Reading follows links (a file given to upload may be one). O_NONBLOCK keeps a FIFO
// in a file's place from stopping the open; the type check then refuses it.
bool LocalFile::Open(const std::string& path, Mode mode) {
  Close();
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
    case Mode::kRead:
      flags |= O_RDONLY;
      break;
    case Mode::kCreate:
      flags |= O_RDWR | O_CREAT | O_NOFOLLOW;  // emptied only once it is known to be a regular file
      break;
    case Mode::kReadWrite:
      flags |= O_RDWR | O_NOFOLLOW;
      break;
  }
  fd_ = open(SystemPath(path).c_str(), flags, 0666);
  if (fd_ < 0) return false;
  struct stat st;
  const int status = fcntl(fd_, F_GETFL);
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 || fcntl(fd_, F_SETFL, status & ~O_NONBLOCK) != 0 ||
      (mode == Mode::kCreate && ftruncate(fd_, 0) != 0)) {
    Close();
    return false;
  }
  return true;
}

void LocalFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool LocalFile::IsOpen() const { return fd_ >= 0; }

size_t LocalFile::Read(void* buffer, size_t n) {
  size_t done = 0;
  while (fd_ >= 0 && done < n) {
    const ssize_t r = read(fd_, static_cast<char*>(buffer) + done, n - done);
    // A signal may interrupt the call before any byte moves; that is no failure, so it is tried
    // again. A short count also goes round again: 100 wanted and 60 read asks for 40 more at
    // buffer + 60.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

size_t LocalFile::Write(const void* buffer, size_t n) {
  size_t done = 0;
  while (fd_ >= 0 && done < n) {
    const ssize_t w = write(fd_, static_cast<const char*>(buffer) + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  return done;
}

bool LocalFile::SeekTo(uint64_t position) {
  return fd_ >= 0 && lseek(fd_, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
}

bool LocalFile::Truncate(uint64_t length) { return fd_ >= 0 && ftruncate(fd_, static_cast<off_t>(length)) == 0; }

// Write has already handed its bytes to the kernel, so there is nothing left to pass on; this does
// not wait for the disk.
bool LocalFile::Flush() { return fd_ >= 0; }

int64_t LocalFile::Length() const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace kx
