// Content types of what the HTTP side serves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "server/store/blobstore.h"

namespace kx::server {

// From the name's extension; types a browser would run as a page (HTML, SVG, scripts) are served
// as plain downloads.
const char* ContentTypeOfName(const std::string& name);
// The image type of a blob's first bytes (PNG, JPEG, GIF, BMP); null for anything else.
const char* ImageTypeOfBlob(const BlobStore& blobs, const std::string& blobId);

}  // namespace kx::server
