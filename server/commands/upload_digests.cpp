/*
 * Hands out running SHA-256 states by blob and length, so that one caller at a time continues
 * each. Resume takes the entry out of the map or, without holding the lock, hashes the stored
 * prefix again; the caller returns the state through Keep, while Finish uses it up. The mutex
 * guards the map and its order counter.
 */
#include "server/commands/upload_digests.h"

#include <vector>

namespace kx::server {

std::optional<Sha256> UploadDigests::Take(const std::string& blobId, uint64_t end) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = kept_.find(blobId);
  if (it == kept_.end()) return std::nullopt;
  std::optional<Sha256> out;
  if (it->second.end == end) out = std::move(it->second.digest);
  // The entry goes even when its length differs, since a digest of other bytes cannot be
  // continued.
  kept_.erase(it);
  return out;
}

std::optional<Sha256> UploadDigests::Resume(const BlobStore& blobs, const std::string& blobId, uint64_t offset) {
  if (std::optional<Sha256> kept = Take(blobId, offset)) return kept;
  Sha256 digest;
  if (offset == 0) return digest;
  BlobFile file = blobs.OpenForRead(blobId);
  if (!file.IsOpen()) return std::nullopt;
  std::vector<char> buffer(256 * 1024);
  for (uint64_t at = 0; at < offset;) {
    // For an offset of 600000 the reads ask for 262144, 262144 and 75712 bytes, never past the
    // offset.
    const size_t want = offset - at < buffer.size() ? static_cast<size_t>(offset - at) : buffer.size();
    const long n = file.Read(buffer.data(), want, at);
    if (n <= 0) return std::nullopt;
    digest.Update(buffer.data(), static_cast<size_t>(n));
    at += static_cast<uint64_t>(n);
  }
  return digest;
}

void UploadDigests::Keep(const std::string& blobId, uint64_t end, Sha256 digest) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replacing an entry adds none, so only a new blob pushes another out.
  if (kept_.size() >= kMaxKept && kept_.find(blobId) == kept_.end()) {
    // The oldest goes; its upload reads its blob once more if it ever continues.
    auto oldest = kept_.begin();
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->second.order < oldest->second.order) oldest = it;
    }
    kept_.erase(oldest);
  }
  Kept& k = kept_[blobId];
  k.end = end;
  k.order = ++next_;
  k.digest = std::move(digest);
}

std::string UploadDigests::Finish(const BlobStore& blobs, const std::string& blobId, uint64_t size) {
  std::optional<Sha256> digest = Resume(blobs, blobId, size);
  return digest ? digest->FinishHex() : std::string();
}

void UploadDigests::Forget(const std::string& blobId) {
  std::lock_guard<std::mutex> lock(mutex_);
  kept_.erase(blobId);
}

}  // namespace kx::server
