/*
 * Queues upload, portrait and refresh requests and drops repeats as they arrive. Each adder first
 * compares the newcomer with what is still waiting and returns true only when it changed a queue,
 * so a caller can tell new work from a repeat.
 */
#include "plugin/requests.h"

#include <algorithm>

#include "util/text.h"

namespace kx {

namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool SamePathIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  size_t i = 0;
  while (i < a.size()) {
    size_t n = GbkCharLength(a, i);
    // A double-byte character is compared whole, because a GBK trail byte can lie in the ASCII
    // letter range and folding it would make two different characters equal.
    if (n == 1) {
      if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    } else if (a.compare(i, n, b, i, n) != 0) {
      return false;
    }
    i += n;
  }
  return true;
}

bool ExternalRequests::AddUploadRequest(const std::vector<std::string>& paths, const int32_t* kind, uint32_t cookie) {
  UploadRequest request;
  // A null kind counts as 1 and so matches paths queued with an explicit 1; the same path under
  // another kind is queued separately.
  request.kind = kind ? *kind : 1;
  request.cookie = cookie;
  for (const auto& path : paths) {
    bool queued = std::any_of(uploads_.begin(), uploads_.end(), [&](const UploadRequest& r) {
      return r.kind == request.kind && std::any_of(r.paths.begin(), r.paths.end(),
                                                   [&](const std::string& p) { return SamePathIgnoringCase(p, path); });
    });
    if (!queued) request.paths.push_back(path);
  }
  if (request.paths.empty()) return false;
  uploads_.push_back(std::move(request));
  return true;
}

bool ExternalRequests::AddPortraitRequest() {
  if (portraitPending_) return false;
  portraitPending_ = true;
  return true;
}

bool ExternalRequests::AddRefreshRequest(uint32_t folderId) {
  if (std::find(refreshes_.begin(), refreshes_.end(), folderId) != refreshes_.end()) return false;
  refreshes_.push_back(folderId);
  return true;
}

}  // namespace kx
