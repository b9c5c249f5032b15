// File contents as blob files named by server-made ids, under DATA/blobs/XY/ID.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace kx::server {

// An open blob file descriptor, closed on destruction.
class BlobFile {
 public:
  BlobFile() = default;
  explicit BlobFile(int fd, uint64_t position = 0) : fd_(fd), position_(position), flushed_(position) {}
  ~BlobFile();
  BlobFile(BlobFile&& other) noexcept : fd_(other.fd_), position_(other.position_), flushed_(other.flushed_) {
    other.fd_ = -1;
  }
  BlobFile& operator=(BlobFile&& other) noexcept;
  BlobFile(const BlobFile&) = delete;
  BlobFile& operator=(const BlobFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // For sendfile(2); stays owned by this object.
  int fd() const { return fd_; }
  // All n bytes at the write position, retrying short writes; false on failure. Every few MiB
  // the kernel is told to start writing them out, so that a later Sync waits only for the tail.
  bool Write(const void* data, size_t n);
  // Up to n bytes at offset; -1 on failure.
  long Read(void* data, size_t n, uint64_t offset);
  bool Sync();

  // Bytes after which written data is handed to the disk without waiting.
  static constexpr uint64_t kWriteBehind = 4u << 20;

 private:
  int fd_ = -1;
  uint64_t position_ = 0;  // where the next Write lands
  uint64_t flushed_ = 0;   // written out (or asked to be) up to here
};

class BlobStore {
 public:
  // Creates DIR/blobs when missing; throws std::runtime_error when it cannot.
  explicit BlobStore(const std::string& dataDir);

  // Bytes held; 0 for a blob that does not exist yet.
  uint64_t StoredBytes(const std::string& blobId) const;
  enum class Outcome { kOk, kBusy, kFailed };

  // Opens for writing at offset, cutting off anything after it (no holes: offset <= stored).
  // The blob stays locked against writers of every process until the file is closed.
  BlobFile OpenForWrite(const std::string& blobId, uint64_t offset, Outcome* outcome);
  BlobFile OpenForRead(const std::string& blobId) const;
  // Syncs the file and its folder (and blobs/ the first time this process syncs a blob of that
  // folder), creating an empty blob when none exists; kBusy while a writer holds it.
  Outcome SyncBlob(const std::string& blobId);
  void Remove(const std::string& blobId);

  // Only ids this server makes (hexadecimal) name a path.
  static bool IsValidId(const std::string& blobId);

 private:
  std::string PathOf(const std::string& blobId) const;
  std::string FolderOf(const std::string& blobId) const;
  std::string root_;
  // By the folder's two hex digits: blobs/ has been synced since this process started, so the
  // folder's own entry is on disk (folders are never removed). Another process or an earlier
  // run may have made the folder, hence once per folder and process.
  std::array<std::atomic<bool>, 256> folderEntrySynced_{};
};

}  // namespace kx::server
