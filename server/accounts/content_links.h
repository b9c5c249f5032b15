// Download links and play-list entries: unguessable, expiring tokens in URLs of the HTTP side,
// stored only as hashes. A token names what it opens and for whom; what it opens is checked
// again when it is used.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/store/records.h"

namespace kx::server {

class AccountStore;
struct Config;

struct LinkTarget {
  uint32_t viewer = 0;  // the user the link was made for
  bool mail = false;    // a mail attachment (mailFile) or a disk file (owner, key)
  uint32_t owner = 0;
  std::string key;
  int64_t mailFile = 0;
  std::vector<uint8_t> tokenHash;  // for the link's rule
};

class ContentLinks {
 public:
  ContentLinks(AccountStore& store, const Config& config);

  // The address the HTTP side is bound to, used when no public_url is set.
  void SetBoundAddress(const std::string& host, uint16_t port);
  // Empty when links cannot be served (no HTTP side and no public_url).
  std::string BaseUrl() const;

  // kLink gives ".../d/TOKEN", kPlay ".../p/TOKEN"; empty when links cannot be served.
  std::string FileUrl(TokenKind kind, uint32_t viewer, uint32_t owner, const std::string& key, int64_t now);
  std::string MailFileUrl(uint32_t viewer, int64_t mailFile, int64_t now);
  // A download link of its own lifetime and rule.
  std::string ProtectedFileUrl(uint32_t viewer, uint32_t owner, const std::string& key, int64_t now, uint32_t ttl,
                               const LinkRule& rule);
  std::optional<LinkTarget> Resolve(TokenKind kind, const std::string& token, int64_t now);

 private:
  std::string Issue(TokenKind kind, uint32_t viewer, const std::string& data, int64_t now, uint32_t ttl = 0,
                    const LinkRule* rule = nullptr);

  AccountStore& store_;
  const Config& config_;
  mutable std::mutex mutex_;
  std::string bound_;
};

}  // namespace kx::server
