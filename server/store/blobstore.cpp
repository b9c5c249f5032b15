/*
 * Keeps each blob as one file in a subfolder named after the first two characters of its id, and
 * hands it out as a BlobFile that owns the descriptor through LocalBlobIo. A writer starts at a
 * given offset and holds an exclusive lock until its descriptor closes. SyncBlob takes the same
 * lock, so the writer's file has to be closed before it; it then makes the data and the directory
 * entries durable.
 */
#include "server/store/blobstore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace kx::server {
namespace {

// A path that exists already counts as success, so threads may create the same folder at once.
bool MakeDir(const std::string& path) { return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

bool SyncPath(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// A local file: writes are handed to the disk every few MiB, so that a later Sync waits only for
// the tail.
class LocalBlobIo : public BlobIo {
 public:
  LocalBlobIo(int fd, uint64_t position) : fd_(fd), position_(position), flushed_(position) {}
  ~LocalBlobIo() override { close(fd_); }
  LocalBlobIo(const LocalBlobIo&) = delete;
  LocalBlobIo& operator=(const LocalBlobIo&) = delete;

  int fd() const override { return fd_; }

  bool Write(const void* data, size_t n) override {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      ssize_t w = write(fd_, p, n);
      if (w < 0 && errno == EINTR) continue;
      // Pieces written before the failure stay in the file and are counted in position_.
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
      position_ += static_cast<uint64_t>(w);
    }
    if (position_ - flushed_ >= BlobFile::kWriteBehind) {
      // Only starts the writing: durability still comes from Sync. A failure here is harmless.
      sync_file_range(fd_, static_cast<off_t>(flushed_), static_cast<off_t>(position_ - flushed_),
                      SYNC_FILE_RANGE_WRITE);
      flushed_ = position_;
    }
    return true;
  }

  // Leaves the write position alone; may return fewer bytes than asked, 0 at the end of the file
  // and -1 on an error.
  long Read(void* data, size_t n, uint64_t offset) override {
    for (;;) {
      ssize_t r = pread(fd_, data, n, static_cast<off_t>(offset));
      if (r < 0 && errno == EINTR) continue;
      return static_cast<long>(r);
    }
  }

  bool Sync() override { return fsync(fd_) == 0; }

 private:
  int fd_;
  uint64_t position_;  // where the next Write lands
  uint64_t flushed_;   // written out (or asked to be) up to here
};

}  // namespace

BlobFile::BlobFile(int fd, uint64_t position) : io_(std::make_unique<LocalBlobIo>(fd, position)) {}

LocalBlobStore::LocalBlobStore(const std::string& dataDir) : root_(dataDir + "/blobs") {
  if (!MakeDir(root_)) throw std::runtime_error(root_ + ": cannot be created");
}

// Ids become file names, so no slash or dot may pass; the minimum length also guarantees the two
// hex digits that name the folder.
bool BlobStore::IsValidId(const std::string& blobId) {
  if (blobId.size() < 4 || blobId.size() > 64) return false;
  for (char c : blobId) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string LocalBlobStore::FolderOf(const std::string& blobId) const { return root_ + "/" + blobId.substr(0, 2); }

std::string LocalBlobStore::PathOf(const std::string& blobId) const { return FolderOf(blobId) + "/" + blobId; }

uint64_t LocalBlobStore::StoredBytes(const std::string& blobId) const {
  if (!IsValidId(blobId)) return 0;
  struct stat st {};
  if (stat(PathOf(blobId).c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

BlobFile LocalBlobStore::OpenForWrite(const std::string& blobId, uint64_t offset, uint64_t, Outcome* outcome) {
  *outcome = Outcome::kFailed;
  if (!IsValidId(blobId) || !MakeDir(FolderOf(blobId))) return BlobFile();
  int fd = open(PathOf(blobId).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return BlobFile();
  // The file owns fd from here on, so each early return closes it and drops the lock.
  BlobFile file(fd, offset);
  // Another process on the same data folder may be writing this blob.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) *outcome = Outcome::kBusy;
    return BlobFile();
  }
  // Cut only where the upload really restarts below the stored bytes: a truncation makes the
  // filesystem flush the whole file when it is closed.
  struct stat st {};
  if (fstat(fd, &st) != 0) return BlobFile();
  // With 1000 bytes stored, offset 600 cuts the file to 600, while offset 1000 leaves it
  // untouched. This has to follow the lock, or it could cut another writer's data.
  if (static_cast<uint64_t>(st.st_size) > offset && ftruncate(fd, static_cast<off_t>(offset)) != 0) {
    return BlobFile();
  }
  if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return BlobFile();
  *outcome = Outcome::kOk;
  return file;
}

BlobFile LocalBlobStore::OpenForRead(const std::string& blobId) const {
  if (!IsValidId(blobId)) return BlobFile();
  int fd = open(PathOf(blobId).c_str(), O_RDONLY | O_CLOEXEC);
  return fd < 0 ? BlobFile() : BlobFile(fd);
}

BlobStore::Outcome LocalBlobStore::SyncBlob(const std::string& blobId) {
  if (!IsValidId(blobId) || !MakeDir(FolderOf(blobId))) return Outcome::kFailed;
  int fd = open(PathOf(blobId).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Outcome::kFailed;
  BlobFile file(fd);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? Outcome::kBusy : Outcome::kFailed;
  if (!file.Sync()) return Outcome::kFailed;
  // Syncing the file does not cover its name, which is an entry of the folder.
  if (!SyncPath(FolderOf(blobId), O_RDONLY | O_DIRECTORY)) return Outcome::kFailed;
  // An id starting with "ab" uses flag 171. The folder's own entry in the root needs one sync per
  // store object; a failed one clears the flag so that a later call tries again.
  std::atomic<bool>& synced = folderEntrySynced_[std::stoul(blobId.substr(0, 2), nullptr, 16)];
  if (!synced.exchange(true) && !SyncPath(root_, O_RDONLY | O_DIRECTORY)) {
    synced = false;
    return Outcome::kFailed;
  }
  return Outcome::kOk;
}

void LocalBlobStore::Remove(const std::string& blobId) {
  if (IsValidId(blobId)) unlink(PathOf(blobId).c_str());
}

}  // namespace kx::server
