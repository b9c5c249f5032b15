// Removes contents that the metadata no longer references.
#pragma once

#include <string>
#include <vector>

#include "server/store/blobstore.h"

namespace kx::server {

inline void RemoveBlobs(BlobStore& blobs, const std::vector<std::string>& ids) {
  for (const std::string& id : ids) blobs.Remove(id);
}

}  // namespace kx::server
