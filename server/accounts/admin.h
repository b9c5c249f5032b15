// Admin commands on a data folder: kxdiskd useradd ..., kxdiskd friend ...
#pragma once

#include <string>
#include <vector>

namespace kx::server {

class AccountStore;
class DiskStore;

// args after the command name; returns the exit code and writes errors to stderr.
int RunUserAdd(const std::vector<std::string>& args);
int RunFriend(const std::vector<std::string>& args);

// Both directions; the second user's side goes into the default group.
bool MakeFriends(AccountStore& store, uint32_t a, uint32_t b, const std::string& group, int64_t now,
                 std::string* error);

extern const char kDefaultFriendGroup[];

}  // namespace kx::server
