// What the HTTP side answers for download links (GET /d/TOKEN), play-list entries (GET /p/TOKEN),
// the mailbox (GET /api/mail, DELETE /api/mail/ID) and portraits (GET /api/portrait/UIN),
// independent of the HTTP library that carries it: requests come in as texts, replies go out
// as a status, headers and either a small body or a range of a blob to stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/accounts/content_links.h"
#include "server/accounts/throttle.h"
#include "server/store/blobstore.h"
#include "server/store/records.h"

namespace kx::server {

class AccountStore;
class ContentLinks;
class DiskStore;
class MailStore;
class PortraitStore;
class ShareStore;
class TokenService;

struct ContentServices {
  DiskStore& disk;
  ShareStore& shares;
  MailStore& mail;
  PortraitStore& portraits;
  AccountStore& accounts;
  BlobStore& blobs;
  TokenService& tokens;
  ContentLinks& links;
  std::function<int64_t()> now;
};

// What came with a request for a download link besides its token, for protected links.
struct LinkAccess {
  std::string authorization;  // the Authorization header
  std::string form;           // the body of a POST of the password form
  std::string peer;           // the address, for the throttle
};

struct ContentReply {
  int status = 200;
  std::string contentType = "text/plain";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the reply's body is `length` bytes of the file from `offset` instead.
  std::shared_ptr<BlobFile> file;
  uint64_t offset = 0;
  uint64_t length = 0;
};

// The byte range a "Range" header asks of a file of `size` bytes. No header, another unit,
// several ranges or a malformed one give the whole file (partial false); false when the one
// range cannot be satisfied.
bool PickRange(const std::string& header, uint64_t size, uint64_t* from, uint64_t* length, bool* partial);

class ContentService {
 public:
  explicit ContentService(const ContentServices& services) : s_(services) {}

  // kLink or kPlay; `range` is the request's Range header (may be empty).
  ContentReply Link(TokenKind kind, const std::string& token, const std::string& range,
                    const LinkAccess& access = LinkAccess());
  // `authorization` is the request's Authorization header.
  ContentReply ListMail(const std::string& authorization);
  ContentReply DeleteMail(const std::string& authorization, const std::string& id);
  ContentReply PortraitOf(const std::string& authorization, const std::string& uin, const std::string& range);

 private:
  struct Servable {
    std::string name;  // GBK
    uint32_t size = 0;
    std::string blobId;
  };
  bool ResolveLink(TokenKind kind, const std::string& token, Servable* out);
  ContentReply Serve(const Servable& s, const char* disposition, const char* type, const std::string& range);

  // A protected link's password check: nullopt to go on, else the reply (401, 429).
  std::optional<ContentReply> CheckPassword(const LinkTarget& target, const LinkRule& rule, const LinkAccess& access);

  ContentServices s_;
  LoginThrottle throttle_;
};

}  // namespace kx::server
