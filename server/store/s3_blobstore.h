// Contents in an S3 object store. A content is a run of parts, each its own object, recorded in
// the metadata (BlobPartStore) as each is stored, so that any node reads them and a broken
// upload goes on from them on any node. Upload data collects in a spool file of this node until
// a part is full; the part is then stored in the background while the upload goes on. The
// spool's tail is stored when the content is complete or synced, or when the node stops; until
// then it is this node's alone, and a node that dies loses it (the resume query elsewhere
// answers the parts).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "server/store/blob_part_store.h"
#include "server/store/blobstore.h"

namespace asio {
class thread_pool;
}  // namespace asio

namespace kx::server {

struct S3Settings {
  std::string host;  // host:port of the endpoint
  bool https = true;
  bool virtualHost = false;  // bucket in the host name instead of the path
  std::string bucket;
  std::string accessKey;
  std::string secretKey;
  uint64_t partSize = 8u << 20;
  std::string spoolDir;
};

// Requests to the object store; every call blocks until answered (a few tries on errors that
// may pass).
class S3Client {
 public:
  explicit S3Client(S3Settings settings);
  // Puts n bytes read from fd at offset; false with *error on failure.
  bool PutFromFile(const std::string& key, int fd, uint64_t offset, uint64_t n, std::string* error);
  // Bytes [offset, offset + n) of the object into out; -1 on failure.
  long GetRange(const std::string& key, uint64_t offset, size_t n, void* out, std::string* error);
  bool Delete(const std::string& key, std::string* error);
  bool CreateBucket(std::string* error);
  const S3Settings& settings() const { return s_; }

 private:
  S3Settings s_;
};

class S3BlobStore : public BlobStore {
 public:
  // Throws std::runtime_error when the spool folder cannot be made.
  S3BlobStore(S3Settings settings, BlobPartStore& parts);
  ~S3BlobStore() override;

  uint64_t StoredBytes(const std::string& blobId) const override;
  BlobFile OpenForWrite(const std::string& blobId, uint64_t offset, uint64_t size, Outcome* outcome) override;
  BlobFile OpenForRead(const std::string& blobId) const override;
  // Stores the spool's tail as the last part.
  Outcome SyncBlob(const std::string& blobId) override;
  void Remove(const std::string& blobId) override;

  S3Client& client() { return client_; }

  struct Spool;

 private:
  friend class S3Writer;
  // Stores bytes [from, from + n) of the spool as the part at spool base + from and records it.
  bool StorePart(const std::string& blobId, int fd, uint64_t at, uint64_t from, uint64_t n);
  void DeleteObjects(const std::vector<std::string>& objects);

  S3Client client_;
  BlobPartStore& parts_;
  std::unique_ptr<asio::thread_pool> uploads_;
  mutable std::mutex mutex_;
  // Tails of unfinished uploads on this node, by blob.
  std::map<std::string, std::shared_ptr<Spool>> spools_;
};

}  // namespace kx::server
