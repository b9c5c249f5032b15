/*
 * Sends files the session may read to the mailboxes of friends. HandleSendMail reads the body,
 * then checks text lengths, level, recipients, files, friendship and identify text, filling a
 * MailDelivery on the way. DeliverMail comes last, and each failed check returns before it, so a
 * refused recipient or file means nothing is delivered to anyone.
 */
#include <set>

#include "protocol/command_ids.h"
#include "protocol/idfields.h"
#include "protocol/results.h"
#include "server/blob_cleanup.h"
#include "server/commands/handlers.h"
#include "server/commands/identify.h"
#include "server/commands/reply.h"
#include "server/commands/share_access.h"
#include "server/commands/share_handlers.h"
#include "server/config.h"
#include "server/log.h"
#include "server/store/account_store.h"
#include "server/store/mail_store.h"

namespace kx::server {
namespace {

constexpr uint32_t kMaxMailFiles = 100;
constexpr size_t kMaxIdentifyText = 256;
constexpr size_t kMaxAddressText = 1024;
constexpr size_t kMaxRecipientsText = 16384;
constexpr size_t kMaxSubject = 1024;
constexpr size_t kMaxMessage = 16384;

// Folds only A to Z; other bytes, including those above 127, are compared as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameDomain(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

enum class Recipients { kOk, kMalformed, kOtherDomain };

// "\"NICK\"<UIN@DOMAIN>" entries joined by ";"; the nickname is the sender's business.
Recipients ParseRecipients(const std::string& text, const std::string& domain, std::set<uint32_t>* uins) {
  size_t start = 0;
  // The <= admits one empty entry at the end of the text, which the blank test skips. For a text
  // of 3 characters with the separator at 1, start goes 0, 2, 4 and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(start, end - start);
    start = end + 1;
    if (entry.find_first_not_of(" ") == std::string::npos) continue;
    // Searching from the right finds the address even when the nickname itself contains an angle
    // bracket.
    const size_t open = entry.rfind('<');
    const size_t close = entry.rfind('>');
    if (open == std::string::npos || close == std::string::npos || close < open) return Recipients::kMalformed;
    const std::string address = entry.substr(open + 1, close - open - 1);
    const size_t at = address.find('@');
    // at is also the number of digits. Ten are enough for 4,294,967,295 and keep the sum below
    // well within 64 bits.
    if (at == 0 || at == std::string::npos || at > 10) return Recipients::kMalformed;
    uint64_t uin = 0;
    for (size_t i = 0; i < at; ++i) {
      if (address[i] < '0' || address[i] > '9') return Recipients::kMalformed;
      uin = uin * 10 + static_cast<uint64_t>(address[i] - '0');
    }
    // Still needed after the digit limit, since ten digits reach 9,999,999,999.
    if (uin == 0 || uin > 0xFFFFFFFFull) return Recipients::kMalformed;
    // Compared only after the number has parsed, so a name that is not numeric is malformed
    // whatever its domain.
    if (!SameDomain(address.substr(at + 1), domain)) return Recipients::kOtherDomain;
    // A set, so a friend named twice gets the mail once.
    uins->insert(static_cast<uint32_t>(uin));
  }
  // A text of nothing but blanks and separators is malformed, so kOk promises at least one
  // recipient.
  return uins->empty() ? Recipients::kMalformed : Recipients::kOk;
}

}  // namespace

void HandleSendMail(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  const uint32_t owner = in.ReadUInt32();
  // The first text is the identify text of the recipients.
  const std::string identify = in.ReadString();
  in.ReadUInt32();
  // Only the length of this text is checked; the mail is sent under state.uin.
  const std::string sender = in.ReadString();
  const std::string recipients = in.ReadString();
  // This text and the next are read to reach the subject and are used for nothing but the length
  // check.
  const std::string third = in.ReadString();
  const std::string fourth = in.ReadString();
  MailDelivery mail;
  mail.subject = in.ReadString();
  mail.message = in.ReadString();
  const uint32_t n = in.ReadUInt32();
  // Must come before the vector is sized from n.
  if (n == 0 || n > kMaxMailFiles) return done(Refused(CMD_SEND_MAIL, kResultBadRequest, state, "mail: file count"));
  std::vector<std::array<uint8_t, kItemIdSize>> fields(n);
  for (auto& field : fields) {
    in.ReadBytes(field.data(), field.size());
    in.ReadString();  // name: the stored one is sent
    in.ReadUInt32();  // size: the stored one counts
  }
  if (identify.size() > kMaxIdentifyText || sender.size() > kMaxAddressText || recipients.size() > kMaxRecipientsText ||
      third.size() > kMaxAddressText || fourth.size() > kMaxAddressText || mail.subject.size() > kMaxSubject ||
      mail.message.size() > kMaxMessage) {
    return done(Refused(CMD_SEND_MAIL, kResultBadRequest, state, "mail: text too long"));
  }
  const LevelLimits level = services.config.Limits(state.level);
  // A size limit of 0 means that the level may not send mail at all.
  if (level.mailFileSize == 0) return done(Refused(CMD_SEND_MAIL, kResultAdvancedOnly, state, "mail: level"));
  std::set<uint32_t> uins;
  switch (ParseRecipients(recipients, services.config.mailDomain, &uins)) {
    case Recipients::kOk:
      break;
    case Recipients::kMalformed:
      return done(Refused(CMD_SEND_MAIL, kResultBadRequest, state, "mail: recipients"));
    case Recipients::kOtherDomain:
      // The same result as for a friend without a mailbox below.
      return done(Refused(CMD_SEND_MAIL, kResultNoSpace, state, "mail: a mailbox of another domain"));
  }
  for (const auto& field : fields) {
    const ReadableFile f = FindReadableFile(services, state, owner, field.data());
    if (f.result != kResultOk) return done(Refused(CMD_SEND_MAIL, f.result, state, "mail: file"));
    if (f.file.attributes & ATTR_PARTIAL) return done(Refused(CMD_SEND_MAIL, kResultIncomplete, state, "mail: file"));
    if (f.file.link) return done(Refused(CMD_SEND_MAIL, kResultRefused, state, "mail: link entry"));
    if (f.file.size > level.mailFileSize)
      return done(Refused(CMD_SEND_MAIL, kResultTooLarge, state, "mail: file size"));
    // The mail refers to the content by its blob id; no file data is read here.
    mail.files.push_back(MailFile{0, f.file.name, f.file.size, f.file.blobId});
  }
  for (uint32_t uin : uins) {
    // Sending to oneself is refused with the same result as sending to a stranger.
    if (uin == state.uin || !services.accounts.IsFriend(state.uin, uin)) {
      return done(Refused(CMD_SEND_MAIL, kResultAccessDenied, state, "mail: not a friend"));
    }
    std::optional<UserRecord> user = services.accounts.GetUser(uin);
    // A user who has not opened the disk service has no mailbox.
    if (!user || user->level == 0) return done(Refused(CMD_SEND_MAIL, kResultNoSpace, state, "mail: no mailbox"));
    // The mailbox limit comes from the recipient's level, not the sender's.
    mail.recipients.push_back(MailRecipient{uin, services.config.Limits(user->level).mailbox});
  }
  std::set<uint32_t> covered;
  if (!ReadIdentify(services, state, identify, &covered, &mail.identifyHash)) {
    return done(Refused(CMD_SEND_MAIL, kResultBadSignature, state, "mail: identify text"));
  }
  for (uint32_t uin : uins) {
    // The text may cover more friends than the mail names, but not fewer: one issued for 5, 7 and
    // 9 allows a mail to 5 and 9, but not to 5 and 8.
    if (!covered.count(uin)) return done(Refused(CMD_SEND_MAIL, kResultBadSignature, state, "mail: identify text"));
  }
  mail.sender = state.uin;
  // The store can still refuse the mail here; ResultOf turns its status into the client's result.
  StoreStatus status = services.mail.DeliverMail(mail, services.now());
  if (status != StoreStatus::kOk) return done(Refused(CMD_SEND_MAIL, ResultOf(status), state, "mail: delivery"));
  KXD_DEBUG("%s: %u mailed %u files to %zu friends", state.peer.c_str(), state.uin, n, uins.size());
  done(MakeResponse(CMD_SEND_MAIL, kResultOk));
}

}  // namespace kx::server
