// The head of an upload: which file, where, and the open blob that the streamed data goes to.
#pragma once

#include <optional>
#include <string>

#include "server/commands/context.h"
#include "server/security/sha256.h"

namespace kx::server {

constexpr size_t kUploadHeadSize = 38;  // key, offset, length

struct UploadPlan {
  uint32_t result = 0;  // non-zero: refuse, after the data has been read and dropped
  std::string key;
  BlobFile file;
  bool leased = false;
  std::string blobId;
  uint64_t end = 0;  // where the next byte lands
  std::optional<Sha256> digest;  // of the bytes before `end`

  // After each piece written to the file.
  void Wrote(const void* data, size_t n) {
    if (digest) digest->Update(data, n);
    end += n;
  }
};

// Checks the head against the session's user and the file's state and opens its blob.
UploadPlan BeginUpload(Services& services, const SessionState& state, const uint8_t* head, uint32_t dataLength);
// Ends the stream; the reply when all data was read (a broken connection gets none).
Response EndUpload(Services& services, UploadPlan& plan, bool writeFailed);

}  // namespace kx::server
