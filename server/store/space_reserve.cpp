#include "server/store/space_reserve.h"

#include <fcntl.h>
#include <unistd.h>

namespace kx::server {

void SpaceReserve::Ensure() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (present_ || path_.empty()) return;
  const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Real blocks, not a sparse file: the space must be there to be given back.
  const bool ok = posix_fallocate(fd, 0, kBytes) == 0 && fsync(fd) == 0;
  close(fd);
  if (ok) {
    present_ = true;
  } else {
    unlink(path_.c_str());
  }
}

bool SpaceReserve::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  present_ = false;
  return !path_.empty() && unlink(path_.c_str()) == 0;
}

}  // namespace kx::server
