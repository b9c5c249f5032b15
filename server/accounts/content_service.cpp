/*
 * Answers link, mail and portrait requests with a ContentReply that holds either a body in memory
 * or an open blob with an offset and length. Link reads the token, its rule and the target's
 * record anew for each request, so changes since the link was made take effect. It checks the
 * limit and the password before Serve opens the blob and applies the range, and counts the
 * download last, when the reply is known to carry content. The mail and portrait calls identify
 * the user by the bearer signature instead.
 */
#include "server/accounts/content_service.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/textcodec.h"
#include "server/accounts/bearer.h"
#include "server/accounts/content_links.h"
#include "server/accounts/link_access.h"
#include "server/security/secrets.h"
#include "server/accounts/media_types.h"
#include "server/blob_cleanup.h"
#include "server/decimal.h"
#include "server/log.h"
#include "server/store/account_store.h"
#include "server/store/disk_store.h"
#include "server/store/mail_store.h"
#include "server/store/portrait_store.h"
#include "server/store/share_store.h"

namespace kx::server {
namespace {

using nlohmann::json;

// A name that will not convert becomes "file", so headers and JSON get valid text.
std::string Utf8Name(const std::string& gbk) {
  std::string utf8;
  return GbkToUtf8(gbk, &utf8) ? utf8 : "file";
}

// KIND; filename="ASCII"; filename*=UTF-8''PERCENT-ENCODED
std::string Disposition(const char* kind, const std::string& gbkName) {
  // The quoted form is for clients that do not read the encoded one. Quotes, backslashes and
  // control characters become '_' there, so a name cannot end the quoted text or break the header
  // line.
  static const char kHex[] = "0123456789ABCDEF";
  const std::string utf8 = Utf8Name(gbkName);
  std::string ascii, encoded;
  for (unsigned char c : utf8) {
    const bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    // One stand-in per character: continuation bytes add none.
    if (c < 0x80 || c >= 0xC0) ascii += plain || c == ' ' ? static_cast<char>(c) : '_';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      // Each byte outside the plain set is written as two hex digits: "é.txt" gives "%C3%A9.txt"
      // here and "_.txt" in the quoted form. A space is "%20" here but stays a space there.
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return std::string(kind) + "; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

ContentReply Json(int status, const json& body) {
  ContentReply r;
  r.status = status;
  r.contentType = "application/json";
  // ListMail puts nicknames in as they are stored, so text that is not UTF-8 must be replaced
  // rather than make dump throw.
  r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return r;
}

ContentReply Unauthorized() { return Json(401, json{{"error", "missing, unknown or expired signature"}}); }

// 404 without a body: nothing tells an unknown token from an expired or withdrawn one.
ContentReply NotFound() {
  ContentReply r;
  r.status = 404;
  return r;
}

// "N" or "" (-1) of one end of a range.
bool ParseEnd(const std::string& text, int64_t* out) {
  // Only digits are accepted further down, so -1 cannot come from the text and is free to mean an
  // open end.
  if (text.empty()) {
    *out = -1;
    return true;
  }
  if (text.find_first_not_of("0123456789") != std::string::npos) return false;
  // A position of more digits than any size has is past every end: it saturates.
  const size_t first = std::min(text.find_first_not_of('0'), text.size());
  // Eighteen digits are at most 999999999999999999, which fits an int64_t; leading zeros do not
  // count towards them.
  if (text.size() - first > 18) {
    *out = std::numeric_limits<int64_t>::max();
    return true;
  }
  uint64_t v = 0;
  // For a text of zeros first equals the size, so the loop does not run and the value is 0.
  for (size_t i = first; i < text.size(); ++i) v = v * 10 + static_cast<uint64_t>(text[i] - '0');
  *out = static_cast<int64_t>(v);
  return true;
}

}  // namespace

// Returns false only for a range that the content cannot satisfy. With a size of 1000,
// "bytes=200-299" gives from 200 and length 100, "bytes=-100" gives from 900 and length 100, and
// "bytes=1000-" gives false. The outputs start as the whole file, so an early return of true means
// just that.
bool PickRange(const std::string& header, uint64_t size, uint64_t* from, uint64_t* length, bool* partial) {
  *from = 0;
  *length = size;
  *partial = false;
  const std::string unit = "bytes=";
  if (header.compare(0, unit.size(), unit) != 0) return true;
  std::string range = header.substr(unit.size());
  while (!range.empty() && range.back() == ' ') range.pop_back();
  const size_t dash = range.find('-');
  int64_t first = 0, last = 0;
  // Several ranges, or a malformed one, are answered with the whole file.
  if (range.find(',') != std::string::npos || dash == std::string::npos || !ParseEnd(range.substr(0, dash), &first) ||
      !ParseEnd(range.substr(dash + 1), &last) || (first < 0 && last < 0) || (first >= 0 && last >= 0 && last < first)) {
    return true;
  }
  if (first < 0) {
    // The last `last` bytes.
    if (last == 0 || size == 0) return false;
    *from = static_cast<uint64_t>(last) >= size ? 0 : size - static_cast<uint64_t>(last);
  } else {
    if (static_cast<uint64_t>(first) >= size) return false;
    *from = static_cast<uint64_t>(first);
  }
  // Cannot wrap: with a size of 0 both branches above have already returned false.
  uint64_t end = size - 1;
  // An end past the content is cut: "bytes=900-5000" of 1000 bytes stops at 999. For the
  // last-bytes form the end stays at the final byte.
  if (first >= 0 && last >= 0 && static_cast<uint64_t>(last) < end) end = static_cast<uint64_t>(last);
  *length = end - *from + 1;
  *partial = true;
  return true;
}

ContentReply ContentService::Serve(const Servable& s, const char* disposition, const char* type,
                                   const std::string& range) {
  ContentReply r;
  // Shared, because the reply and later the stream callback both hold the file.
  auto file = std::make_shared<BlobFile>(s_.blobs.OpenForRead(s.blobId));
  if (!file->IsOpen()) {
    KXD_ERROR("http: the content of a linked file is missing");
    r.status = 500;
    return r;
  }
  uint64_t from = 0, length = s.size;
  bool partial = false;
  r.headers.emplace_back("Accept-Ranges", "bytes");
  // The file is not yet in the reply, so a 416 carries no content and the blob closes on return.
  if (!PickRange(range, s.size, &from, &length, &partial)) {
    r.status = 416;
    r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(s.size));
    return r;
  }
  r.status = partial ? 206 : 200;
  if (partial) {
    // The last position is inclusive, hence the minus one: from 200 with length 100 of 1000 reads
    // "bytes 200-299/1000".
    r.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(from + length - 1) +
                                                "/" + std::to_string(s.size));
  }
  r.headers.emplace_back("Content-Disposition", Disposition(disposition, s.name));
  // Tells browsers to keep to the type given here instead of guessing one from the bytes.
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.headers.emplace_back("Cache-Control", "private, no-store");
  r.contentType = type;
  r.file = std::move(file);
  r.offset = from;
  r.length = length;
  return r;
}

bool ContentService::ResolveLink(TokenKind kind, const std::string& token, Servable* out) {
  std::optional<LinkTarget> t = s_.links.Resolve(kind, token, s_.now());
  if (!t) return false;
  if (t->mail) {
    // Looked up under the viewer the link was made for, and a mail file that is gone closes the
    // link.
    std::optional<MailFile> m = s_.mail.FindMailFile(t->viewer, t->mailFile);
    if (!m) return false;
    *out = Servable{m->name, m->size, m->blobId};
    return true;
  }
  // The folder tested below is the one the file is in now, so a file moved since the link was made
  // follows the rights of its new place.
  std::optional<FileRecord> f = s_.disk.FindFile(t->owner, t->key);
  // A share withdrawn since the link was made closes the link too.
  if (!f || (t->owner != t->viewer && !s_.shares.CanRead(t->owner, t->viewer, f->parent))) return false;
  if ((f->attributes & ATTR_PARTIAL) || f->link) return false;
  *out = Servable{f->name, f->size, f->blobId};
  return true;
}

// Returns nothing when the password is right, otherwise the reply to send instead of the file.
std::optional<ContentReply> ContentService::CheckPassword(const LinkTarget& target, const LinkRule& rule,
                                                          const LinkAccess& access) {
  std::string password;
  // The posted form is tried first, then the Authorization header.
  const bool given = FormPassword(access.form, &password) || BasicPassword(access.authorization, &password);
  auto ask = [](bool wrong) {
    ContentReply r;
    r.status = 401;
    r.contentType = "text/html; charset=utf-8";
    // Clients that do not show the page can ask for the password themselves and send it as Basic.
    r.headers.emplace_back("WWW-Authenticate", "Basic realm=\"download\", charset=\"UTF-8\"");
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    r.headers.emplace_back("Cache-Control", "no-store");
    r.body = PasswordPage(wrong);
    return r;
  };
  // A request without a password is only asked for one and does not reach the throttle.
  if (!given) return ask(false);
  // Counted per address and link owner before the slow hash, as log-ins are.
  const int64_t now = s_.now();
  // A positive result is the number of seconds to wait; the password is then not even compared.
  if (int64_t wait = throttle_.Admit(access.peer, target.viewer, now); wait > 0) {
    ContentReply r = Json(429, json{{"error", "too many wrong passwords"}, {"retry_after", wait}});
    r.headers.emplace_back("Retry-After", std::to_string(wait));
    return r;
  }
  if (!VerifySecret(password, rule.passwordHash)) {
    KXD_INFO("http: a wrong password for a link of %u from %s", target.viewer, access.peer.c_str());
    return ask(true);
  }
  throttle_.Succeeded(access.peer, target.viewer);
  return std::nullopt;
}

ContentReply ContentService::Link(TokenKind kind, const std::string& token, const std::string& range,
                                  const LinkAccess& access) {
  Servable target;
  // A play token has no rule, so resolved stays empty for it and the limit and password steps are
  // skipped.
  std::optional<LinkTarget> resolved = kind == TokenKind::kLink ? s_.links.Resolve(kind, token, s_.now()) : std::nullopt;
  std::optional<LinkRule> rule = resolved ? s_.accounts.FindLinkRule(resolved->tokenHash) : std::nullopt;
  // Comes before the password, so a link whose target is gone answers 404 and never asks for one.
  if (!ResolveLink(kind, token, &target)) return NotFound();
  if (rule && resolved) {
    // A maximum of 0 means no limit. A used-up link looks the same as an unknown one.
    if (rule->maxDownloads != 0 && rule->downloads >= rule->maxDownloads) return NotFound();
    if (!rule->passwordHash.empty()) {
      if (std::optional<ContentReply> refused = CheckPassword(*resolved, *rule, access)) return std::move(*refused);
    }
  }
  ContentReply r =
      Serve(target, kind == TokenKind::kPlay ? "inline" : "attachment", ContentTypeOfName(target.name), range);
  // A download that starts at the first byte is one of the link's downloads; a range further
  // on continues one.
  if (rule && resolved && rule->maxDownloads != 0 && (r.status == 200 || r.status == 206) && r.offset == 0 &&
      !s_.accounts.CountLinkDownload(resolved->tokenHash)) {
    // The earlier test used a count read before the password check. If the store refuses to count
    // this download, the opened file is dropped with r and nothing is sent.
    return NotFound();
  }
  return r;
}

ContentReply ContentService::ListMail(const std::string& authorization) {
  const int64_t now = s_.now();
  std::optional<uint32_t> uin = BearerUser(authorization, s_.tokens, now);
  if (!uin) return Unauthorized();
  json mail = json::array();
  for (const MailRecord& m : s_.mail.ListMail(*uin)) {
    json files = json::array();
    for (const MailFile& f : m.files) {
      // Each listing issues a new token for each attachment. The URL is empty when links cannot be
      // served.
      files.push_back(
          json{{"name", Utf8Name(f.name)}, {"size", f.size}, {"url", s_.links.MailFileUrl(*uin, f.id, now)}});
    }
    // A sender without a user record gets an empty nickname; the mail is still listed.
    std::optional<UserRecord> sender = s_.accounts.GetUser(m.sender);
    std::string subject, message;
    GbkToUtf8(m.subject, &subject);
    GbkToUtf8(m.message, &message);
    mail.push_back(json{{"id", m.id},
                        {"from", m.sender},
                        {"from_nickname", sender ? sender->nickname : ""},
                        {"sent", m.sent},
                        {"subject", subject},
                        {"message", message},
                        {"files", files}});
  }
  return Json(200, json{{"mail", mail}});
}

ContentReply ContentService::DeleteMail(const std::string& authorization, const std::string& id) {
  std::optional<uint32_t> uin = BearerUser(authorization, s_.tokens, s_.now());
  if (!uin) return Unauthorized();
  uint64_t n = 0;
  std::vector<std::string> unused;
  // The number is parsed before DeleteMail runs, and the limit lets it fit an int64_t. A malformed
  // id and a mail the store will not delete get the same 404.
  if (!ParseDecimal(id, INT64_MAX, &n) || n == 0 ||
      s_.mail.DeleteMail(*uin, static_cast<int64_t>(n), &unused) != StoreStatus::kOk) {
    return Json(404, json{{"error", "no such mail"}});
  }
  // Runs after the mail is gone from the store, and only for the blobs that DeleteMail reported.
  RemoveBlobs(s_.blobs, unused);
  return Json(200, json{{"deleted", n}});
}

ContentReply ContentService::PortraitOf(const std::string& authorization, const std::string& uin,
                                        const std::string& range) {
  std::optional<uint32_t> viewer = BearerUser(authorization, s_.tokens, s_.now());
  if (!viewer) return Unauthorized();
  uint64_t n = 0;
  if (!ParseDecimal(uin, 0xFFFFFFFFull, &n) || n == 0) return Json(404, json{{"error", "no such user"}});
  const uint32_t owner = static_cast<uint32_t>(n);
  // The user and the user's friends only.
  if (owner != *viewer && !s_.accounts.IsFriend(owner, *viewer)) return Json(403, json{{"error", "not a friend"}});
  // Looked up after the friend test, so a stranger gets the same 403 whether or not a portrait
  // exists.
  std::optional<Portrait> p = s_.portraits.GetPortrait(owner);
  // The type comes from the blob, not from the stored name. Without a type the portrait counts as
  // missing.
  const char* type = p ? ImageTypeOfBlob(s_.blobs, p->blobId) : nullptr;
  if (!p || !type) return Json(404, json{{"error", "no portrait"}});
  return Serve(Servable{p->name, p->size, p->blobId}, "inline", type, range);
}

}  // namespace kx::server
