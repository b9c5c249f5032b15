// File contents by server-made ids, behind an interface: the local folder DATA/blobs/XY/ID, or
// an S3 object store (s3_blobstore.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace kx::server {

// What a BlobFile reads from or writes to.
class BlobIo {
 public:
  virtual ~BlobIo() = default;
  // A descriptor for sendfile(2), or -1 when the bytes must be read with Read.
  virtual int fd() const { return -1; }
  virtual bool Write(const void* data, size_t n) = 0;
  virtual long Read(void* data, size_t n, uint64_t offset) = 0;
  virtual bool Sync() { return true; }
  // Ends the writing: false when bytes written were not kept.
  virtual bool Close() { return true; }
};

// An open blob, closed on destruction.
class BlobFile {
 public:
  BlobFile() = default;
  // A local file descriptor, owned from now on.
  explicit BlobFile(int fd, uint64_t position = 0);
  explicit BlobFile(std::unique_ptr<BlobIo> io) : io_(std::move(io)) {}
  ~BlobFile() { Close(); }
  BlobFile(BlobFile&& other) noexcept = default;
  BlobFile& operator=(BlobFile&& other) noexcept {
    if (this != &other) {
      Close();
      io_ = std::move(other.io_);
    }
    return *this;
  }
  BlobFile(const BlobFile&) = delete;
  BlobFile& operator=(const BlobFile&) = delete;

  bool IsOpen() const { return io_ != nullptr; }
  // For sendfile(2); stays owned by this object. -1 for contents that are not local files.
  int fd() const { return io_ ? io_->fd() : -1; }
  // All n bytes at the write position; false on failure.
  bool Write(const void* data, size_t n) { return io_ && io_->Write(data, n); }
  // Up to n bytes at offset; -1 on failure.
  long Read(void* data, size_t n, uint64_t offset) { return io_ ? io_->Read(data, n, offset) : -1; }
  bool Sync() { return io_ && io_->Sync(); }
  // Closes it; false when written bytes were lost.
  bool Close() {
    if (!io_) return true;
    const bool ok = io_->Close();
    io_.reset();
    return ok;
  }

  // Bytes after which written data is handed to the disk without waiting.
  static constexpr uint64_t kWriteBehind = 4u << 20;

 private:
  std::unique_ptr<BlobIo> io_;
};

class BlobStore {
 public:
  virtual ~BlobStore() = default;

  // Bytes held; 0 for a blob that does not exist yet.
  virtual uint64_t StoredBytes(const std::string& blobId) const = 0;
  enum class Outcome { kOk, kBusy, kFailed };

  // Opens for writing at offset, cutting off anything after it (no holes: offset <= stored).
  // `size` is the content's whole size once complete. The blob stays locked against other
  // writers until it is closed.
  virtual BlobFile OpenForWrite(const std::string& blobId, uint64_t offset, uint64_t size, Outcome* outcome) = 0;
  virtual BlobFile OpenForRead(const std::string& blobId) const = 0;
  // Makes every stored byte durable, creating an empty blob when none exists; kBusy while a
  // writer holds it.
  virtual Outcome SyncBlob(const std::string& blobId) = 0;
  virtual void Remove(const std::string& blobId) = 0;

  // Only ids this server makes (hexadecimal) name a blob.
  static bool IsValidId(const std::string& blobId);
};

// The blob folder DATA/blobs/XY/ID.
class LocalBlobStore : public BlobStore {
 public:
  // Creates DIR/blobs when missing; throws std::runtime_error when it cannot.
  explicit LocalBlobStore(const std::string& dataDir);

  uint64_t StoredBytes(const std::string& blobId) const override;
  // The blob stays locked against writers of every process until the file is closed.
  BlobFile OpenForWrite(const std::string& blobId, uint64_t offset, uint64_t size, Outcome* outcome) override;
  BlobFile OpenForRead(const std::string& blobId) const override;
  // Syncs the file and its folder (and blobs/ the first time this process syncs a blob of that
  // folder).
  Outcome SyncBlob(const std::string& blobId) override;
  void Remove(const std::string& blobId) override;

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
