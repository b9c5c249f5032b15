// The blob store the settings name.
#pragma once

#include <memory>

#include "server/config.h"
#include "server/store/blobstore.h"
#include "server/store/metadata_store.h"

namespace kx::server {

// The data folder's blobs/, or the S3 bucket with its parts recorded in `metadata`; throws
// std::runtime_error with the reason (never a key) when it cannot be used.
std::unique_ptr<BlobStore> OpenBlobs(const Config& config, MetadataStore& metadata);

}  // namespace kx::server
