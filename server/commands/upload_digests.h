// The SHA-256 of each upload as its bytes arrive. The digest of the bytes stored so far is
// kept between the pieces of an upload, so that a piece, a resumed upload after a broken
// connection or a finish continues it instead of reading the blob again; a digest that is not
// kept (another process, a restart, too many uploads at once) is made again from the blob.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "server/security/sha256.h"
#include "server/store/blobstore.h"

namespace kx::server {

class UploadDigests {
 public:
  static constexpr size_t kMaxKept = 1024;

  // The digest of the first `offset` bytes of the blob; nullopt when they cannot be read.
  std::optional<Sha256> Resume(const BlobStore& blobs, const std::string& blobId, uint64_t offset);
  // The digest of the first `end` bytes, for the next piece.
  void Keep(const std::string& blobId, uint64_t end, Sha256 digest);
  // Hex SHA-256 of the whole content of `size` bytes; empty when it cannot be read.
  std::string Finish(const BlobStore& blobs, const std::string& blobId, uint64_t size);
  void Forget(const std::string& blobId);

 private:
  struct Kept {
    uint64_t end = 0;
    uint64_t order = 0;
    Sha256 digest;
  };
  std::optional<Sha256> Take(const std::string& blobId, uint64_t end);

  std::mutex mutex_;
  std::map<std::string, Kept> kept_;
  uint64_t next_ = 0;
};

}  // namespace kx::server
