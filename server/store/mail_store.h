// Mailboxes on the service: a mail's files share the content of the sender's files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/store/records.h"

namespace kx::server {

struct MailFile {
  int64_t id = 0;
  std::string name;  // GBK
  uint32_t size = 0;
  std::string blobId;
};

struct MailRecord {
  int64_t id = 0;
  uint32_t recipient = 0;
  uint32_t sender = 0;
  int64_t sent = 0;
  std::string subject;  // GBK, as sent
  std::string message;
  std::vector<MailFile> files;
};

struct MailRecipient {
  uint32_t uin = 0;
  uint64_t mailboxCapacity = 0;  // bytes of attachments the mailbox may hold
};

struct MailDelivery {
  uint32_t sender = 0;
  std::vector<MailRecipient> recipients;
  std::string subject;
  std::string message;
  std::vector<MailFile> files;        // id unused
  std::vector<uint8_t> identifyHash;  // used up by the delivery
};

class MailStore {
 public:
  virtual ~MailStore() = default;

  // All or nothing: kNotFriend, kBadToken, kNoSpace (a mailbox without room).
  virtual StoreStatus DeliverMail(const MailDelivery& mail, int64_t now) = 0;
  // Newest first.
  virtual std::vector<MailRecord> ListMail(uint32_t uin) = 0;
  // *blobIds gets the contents no longer referenced.
  virtual StoreStatus DeleteMail(uint32_t uin, int64_t id, std::vector<std::string>* blobIds) = 0;
  // An attachment of a mail of uin.
  virtual std::optional<MailFile> FindMailFile(uint32_t uin, int64_t fileId) = 0;
};

}  // namespace kx::server
