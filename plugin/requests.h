// The queues of requests that other host components hand the disk through IDiskService.
// They wait here until the disk is open and their folders exist; working them off belongs
// to the frame and its engines (ProcessRequests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx {

struct UploadRequest {
  std::vector<std::string> paths;  // full local paths, GBK
  int32_t kind = -1;
  bool folderAsked = false;
  uint32_t cookie = 0;  // 0: nobody to notify
};

class ExternalRequests {
 public:
  // Paths already queued under the same kind (letter case aside) are dropped; false when
  // none was left, and then nothing is queued.
  bool AddUploadRequest(const std::vector<std::string>& paths, const int32_t* kind, uint32_t cookie);
  // False when a portrait request is already pending.
  bool AddPortraitRequest();
  // False when the id is already queued.
  bool AddRefreshRequest(uint32_t folderId);

  bool Empty() const { return uploads_.empty() && refreshes_.empty() && !portraitPending_; }
  std::vector<UploadRequest>& Uploads() { return uploads_; }
  const std::vector<UploadRequest>& Uploads() const { return uploads_; }
  std::vector<uint32_t>& Refreshes() { return refreshes_; }
  const std::vector<uint32_t>& Refreshes() const { return refreshes_; }
  bool PortraitPending() const { return portraitPending_; }
  void ClearPortrait() { portraitPending_ = false; }

 private:
  std::vector<UploadRequest> uploads_;
  std::vector<uint32_t> refreshes_;
  bool portraitPending_ = false;
};

// Case-insensitive comparison of GBK paths: ASCII letters fold, double-byte characters
// compare exactly (a trail byte is never folded).
bool SamePathIgnoringCase(const std::string& a, const std::string& b);

}  // namespace kx
