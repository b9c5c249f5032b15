/*
 * Makes expiring URLs for files and mail attachments and turns their tokens back into targets.
 * Issue stores a record under the hash of a random token and puts the token itself, in hex, into
 * the URL; Resolve hashes what it is given and looks the record up. The target travels as text,
 * "f:OWNER:KEY" or "m:ID", so the writers and Resolve must change together.
 */
#include "server/accounts/content_links.h"

#include <cstdlib>

#include "server/config.h"
#include "server/decimal.h"
#include "server/security/random.h"
#include "server/security/secrets.h"
#include "server/store/account_store.h"
#include "util/hex.h"

namespace kx::server {
namespace {

// Gives 64 hex digits in the URL. Resolve accepts exactly that length, so a change here closes
// links already given out.
constexpr size_t kTokenBytes = 32;

}  // namespace

ContentLinks::ContentLinks(AccountStore& store, const Config& config) : store_(store), config_(config) {}

void ContentLinks::SetBoundAddress(const std::string& host, uint16_t port) {
  std::lock_guard<std::mutex> lock(mutex_);
  bound_ = "http://" + host + ":" + std::to_string(port);
}

std::string ContentLinks::BaseUrl() const {
  // A configured address wins over the bound one. The lock covers bound_ alone.
  if (!config_.publicUrl.empty()) return config_.publicUrl;
  std::lock_guard<std::mutex> lock(mutex_);
  return bound_;
}

std::string ContentLinks::Issue(TokenKind kind, uint32_t viewer, const std::string& data, int64_t now, uint32_t ttl,
                                const LinkRule* rule) {
  const std::string base = BaseUrl();
  // Leaves before anything is stored, so no token exists without a URL.
  if (base.empty()) return "";
  std::vector<uint8_t> raw = RandomBytes(kTokenBytes);
  // Zero asks for the configured lifetime of the kind.
  if (ttl == 0) ttl = kind == TokenKind::kPlay ? config_.playTtl : config_.linkTtl;
  const std::vector<uint8_t> hash = TokenHash(raw.data(), raw.size());
  // The rule first: the token never works without it.
  if (rule) store_.PutLinkRule(hash, *rule);
  store_.PutToken(hash, TokenRecord{kind, viewer, now + ttl, data});
  return base + (kind == TokenKind::kPlay ? "/p/" : "/d/") + HexText(raw.data(), raw.size());
}

std::string ContentLinks::FileUrl(TokenKind kind, uint32_t viewer, uint32_t owner, const std::string& key,
                                  int64_t now) {
  return Issue(kind, viewer, "f:" + std::to_string(owner) + ":" + key, now);
}

std::string ContentLinks::ProtectedFileUrl(uint32_t viewer, uint32_t owner, const std::string& key, int64_t now,
                                           uint32_t ttl, const LinkRule& rule) {
  return Issue(TokenKind::kLink, viewer, "f:" + std::to_string(owner) + ":" + key, now, ttl, &rule);
}

std::string ContentLinks::MailFileUrl(uint32_t viewer, int64_t mailFile, int64_t now) {
  return Issue(TokenKind::kLink, viewer, "m:" + std::to_string(mailFile), now);
}

std::optional<LinkTarget> ContentLinks::Resolve(TokenKind kind, const std::string& token, int64_t now) {
  std::vector<uint8_t> raw;
  if (token.size() != 2 * kTokenBytes || !FromHexText(token, &raw)) return std::nullopt;
  std::vector<uint8_t> hash = TokenHash(raw.data(), raw.size());
  std::optional<TokenRecord> t = store_.FindToken(hash, kind, now);
  if (!t) return std::nullopt;
  LinkTarget target;
  target.tokenHash = std::move(hash);
  target.viewer = t->uin;
  uint64_t n = 0;
  if (t->data.compare(0, 2, "m:") == 0) {
    // The limit keeps the cast to int64_t below from turning negative.
    if (!ParseDecimal(t->data.substr(2), INT64_MAX, &n)) return std::nullopt;
    target.mail = true;
    target.mailFile = static_cast<int64_t>(n);
    return target;
  }
  // The search starts behind "f:". In "f:42:abc" it finds position 4, so the owner is the two
  // characters "42" and the key is "abc"; later colons belong to the key.
  const size_t colon = t->data.find(':', 2);
  if (t->data.compare(0, 2, "f:") != 0 || colon == std::string::npos ||
      !ParseDecimal(t->data.substr(2, colon - 2), 0xFFFFFFFFu, &n)) {
    return std::nullopt;
  }
  target.owner = static_cast<uint32_t>(n);
  target.key = t->data.substr(colon + 1);
  return target;
}

}  // namespace kx::server
