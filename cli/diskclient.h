// One kxdisk run's way to the disk: the native host (core, TCP, storage, accounts), one
// protocol center with its password store, and the data model with the cache file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/sessionfile.h"
#include "cli/sessionwatch.h"
#include "host/posix/nativehost.h"
#include "model/diskdatamanager.h"
#include "protocol/diskpassword.h"
#include "protocol/protocolcenter.h"

namespace kx::cli {

// Supplies the disk password when the disk asks for one; false with a reason.
using DiskPasswordSource = std::function<bool(std::string* password, std::string* error)>;

class DiskClient {
 public:
  explicit DiskClient(const GlobalOptions& options);
  ~DiskClient();
  DiskClient(const DiskClient&) = delete;
  DiskClient& operator=(const DiskClient&) = delete;

  // The accounts service's sign-in; fills `record` with what the session file keeps.
  int SignIn(uint32_t uin, const std::string& password, SessionRecord* record, std::string* error);
  // Puts a kept session into the core.
  void Restore(const SessionRecord& record);
  // Session with the disk service, log-in, and the disk password when the disk is protected.
  int Open(const DiskPasswordSource& diskPassword, std::string* error);
  // The whole own disk into the model, which then saves the cache file; the cache file
  // itself when it was kept at the log-in's disk stamp (unless --refresh).
  int ListWholeDisk(std::string* error);
  bool ListedFromCache() const { return listedFromCache_; }
  // What the friend shares with this user, under the friend's folder of the shared root. An
  // empty share leaves a note in `error` with kExitOk ("shares nothing"), or is kExitNoFolder
  // when UIN is no friend at all.
  int ListFriend(uint32_t friendUin, std::string* error);
  // The user's friends from the accounts service (the kept session's token).
  int LoadFriends(std::vector<uint32_t>* uins, std::string* error);
  // The friends an own folder is shared with.
  int ShareUsers(uint32_t folder, std::vector<uint32_t>* uins, std::string* error);
  // One exchange with the accounts and content service under the session's token.
  int HttpGet(const std::string& path, std::string* body, std::string* error);
  int Identify(const std::vector<uint32_t>& uins, std::string* identify, std::string* error);
  const std::string& Nickname() const { return nickname_; }
  // Every friend who shares with this user gets a folder under the shared root, listed; a
  // friend whose listing fails keeps an empty folder and is named in `failures`.
  int ListAllFriends(std::vector<std::string>* failures, std::string* error);

  IKxCore* Core() const { return host_.Core(); }
  CKxDiskDataManager& Model() { return *model_; }
  DiskPasswordStore& Passwords() { return passwords_; }
  const LoginInfo& Info() const { return info_; }
  uint32_t Uin() const { return uin_; }

 private:
  static constexpr uint32_t kNoAnswer = 0xFFFFFFFFu;

  // Runs the loop until `done`, the end of the session or the safety net.
  WaitEnd Await(const std::function<bool()>& done);
  // Sends with `send` and waits for `event`: its result, or kNoAnswer with `error` set.
  uint32_t AwaitListing(EventSource<uint32_t, const DiskListing&>& event, const std::function<bool()>& send,
                        DiskListing* listing, std::string* error);

  GlobalOptions options_;
  NativeHost host_;
  DiskPasswordStore passwords_;
  std::unique_ptr<CKxDiskDataManager> model_;
  std::unique_ptr<CPIMProtocolCenter> center_;
  std::unique_ptr<SessionWatch> watch_;
  AliveMarker alive_;
  uint32_t uin_ = 0;
  LoginInfo info_;
  bool listedFromCache_ = false;
  std::string valueAdded_;
  std::string nickname_;
};

// A text for a result code of the service or the client.
std::string ResultText(uint32_t code);

}  // namespace kx::cli
