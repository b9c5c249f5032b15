// Accounts, friendships and issued tokens (stored only as hashes).
#pragma once

#include <optional>
#include <vector>

#include "server/store/records.h"

namespace kx::server {

class AccountStore {
 public:
  virtual ~AccountStore() = default;

  virtual StoreStatus CreateUser(const UserRecord& user, int64_t now) = 0;
  virtual std::optional<UserRecord> GetUser(uint32_t uin) = 0;
  virtual size_t UserCount() = 0;
  virtual bool SetLevel(uint32_t uin, uint32_t level) = 0;
  // No value removes the disk password.
  virtual bool SetDiskPassword(uint32_t uin, const std::optional<std::string>& hash) = 0;

  // One direction of a friendship; the caller adds both.
  virtual StoreStatus AddFriend(uint32_t uin, uint32_t friendUin, const std::string& group, int64_t now) = 0;
  // In the order they were added.
  virtual std::vector<FriendLink> Friends(uint32_t uin) = 0;
  virtual bool IsFriend(uint32_t uin, uint32_t friendUin) = 0;

  virtual void PutToken(const std::vector<uint8_t>& hash, const TokenRecord& token) = 0;
  // Only an unexpired token of that kind.
  virtual std::optional<TokenRecord> FindToken(const std::vector<uint8_t>& hash, TokenKind kind, int64_t now) = 0;
  virtual bool HasLiveToken(uint32_t uin, TokenKind kind, int64_t now) = 0;
  // Expired tokens go, and with them their link rules.
  virtual void PurgeTokens(int64_t now) = 0;

  // The rule of a protected link, by the hash of its token.
  virtual void PutLinkRule(const std::vector<uint8_t>& hash, const LinkRule& rule) = 0;
  virtual std::optional<LinkRule> FindLinkRule(const std::vector<uint8_t>& hash) = 0;
  // Counts one download; false, counting nothing, once the link's downloads are used up.
  virtual bool CountLinkDownload(const std::vector<uint8_t>& hash) = 0;
};

}  // namespace kx::server
