// The parts of contents kept in an object store, recorded in the metadata so that every node
// sees them: a content is its parts in order of offset, each one object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx::server {

struct BlobPart {
  uint64_t offset = 0;
  uint64_t size = 0;
  std::string object;  // the object's key in the bucket
};

class BlobPartStore {
 public:
  virtual ~BlobPartStore() = default;

  // Ascending by offset.
  virtual std::vector<BlobPart> BlobParts(const std::string& blobId) = 0;
  // Records a part that continues the content where its last part ends; false (nothing
  // recorded) when it does not, because another writer got there first.
  virtual bool AddBlobPart(const std::string& blobId, const BlobPart& part) = 0;
  // Cuts the content at offset: parts from there on go (their objects are returned), one
  // across it is shortened.
  virtual std::vector<std::string> CutBlobParts(const std::string& blobId, uint64_t offset) = 0;
};

// The bytes from 0 that the parts hold without a gap.
inline uint64_t ContiguousEnd(const std::vector<BlobPart>& parts) {
  uint64_t end = 0;
  for (const BlobPart& p : parts) {
    if (p.offset != end) break;
    end += p.size;
  }
  return end;
}

}  // namespace kx::server
