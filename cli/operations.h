// What the task engine does for kxdisk: transfers and edits of the disk. The command line
// parses and checks each request, then hands it to one DiskOperations: the engine's
// (`MakeEngineOperations`), or a recording one in tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/remotepath.h"
#include "platform/hostapi.h"

namespace kx {
class CKxDiskDataManager;
class DiskPasswordStore;
}  // namespace kx

namespace kx::cli {

class Console;

// The disk as the command line opens it for an operation: the kept session restored, the
// disk opened (its password verified when it has one) and listed into the model.
class DiskAccess {
 public:
  virtual ~DiskAccess() = default;
  // Opens on the first call; later calls give the first outcome. An exit status; the
  // message has been given.
  virtual int Open() = 0;
  // Valid after a successful Open.
  virtual IKxCore* Core() = 0;
  virtual CKxDiskDataManager& Model() = 0;
  virtual DiskPasswordStore& Passwords() = 0;
  // The disk password that opened a protected disk (UTF-8); false when none was needed.
  virtual bool DiskPassword(std::string* password) = 0;
  // A friend's shares into the model, under the friend's folder of the shared root.
  virtual int ListFriend(uint32_t friendUin, std::string* error) = 0;
  virtual const GlobalOptions& Options() const = 0;
  // The user's friends; the friends an own folder is shared with.
  virtual int Friends(std::vector<uint32_t>* /*uins*/, std::string* error) {
    *error = "no friend list here";
    return kExitFailed;
  }
  virtual int ShareUsers(uint32_t /*folder*/, std::vector<uint32_t>* /*uins*/, std::string* error) {
    *error = "no share list here";
    return kExitFailed;
  }
  // The identify text the accounts service issues for exactly `uins`.
  virtual int Identify(const std::vector<uint32_t>& /*uins*/, std::string* /*identify*/, std::string* error) {
    *error = "no accounts service here";
    return kExitFailed;
  }
  // The signed-in user and the nickname (GBK) the session keeps.
  virtual uint32_t Uin() const { return 0; }
  virtual std::string Nickname() const { return std::string(); }
};

struct PutRequest {
  std::vector<std::string> localPaths;
  RemotePath targetDir;
  ReplacePolicy replace = ReplacePolicy::kAsk;
  bool skipBadNames = false;  // names the disk cannot take are left out instead of failing the put
};

struct GetRequest {
  std::vector<RemotePath> remotePaths;
  std::string localDir;
  ReplacePolicy replace = ReplacePolicy::kAsk;
};

struct EditRequest {
  Command command = Command::kNone;  // kMkdir, kMv, kRename, kRemark, kRm
  std::vector<RemotePath> items;     // mv: the items, then the target folder last
  std::string text;                  // rename: the new name; remark: the text (GBK)
  bool parents = false;              // mkdir -p: the missing parents too, an existing folder no error
  bool recursive = false;            // rm -r: folders with what they hold
};

struct ShareChange {
  RemotePath folder;
  bool add = true;  // --with; else --remove
  std::vector<uint32_t> friends;
};

struct MailOrder {
  std::vector<uint32_t> to;
  std::string subject;      // GBK
  std::string message;      // GBK
  std::string domain;       // of the mailbox addresses
  std::vector<RemotePath> files;
};

struct PasswordRequest {
  PasswdAction action = PasswdAction::kNone;
  std::string passwordFile;
  std::string newPasswordFile;
};

// Each returns an exit status (kExitOk only when every task succeeded) and reports through
// the console. The disk is opened through `disk` when the operation needs it.
class DiskOperations {
 public:
  virtual ~DiskOperations() = default;
  virtual int Put(const PutRequest& request, DiskAccess& disk, Console& console) = 0;
  virtual int Get(const GetRequest& request, DiskAccess& disk, Console& console) = 0;
  virtual int Resume(const std::vector<RemotePath>& items, DiskAccess& disk, Console& console) = 0;
  virtual int Edit(const EditRequest& request, DiskAccess& disk, Console& console) = 0;
  virtual int Password(const PasswordRequest& request, DiskAccess& disk, Console& console) = 0;
  // The download link of each file, one a line on stdout.
  virtual int Link(const std::vector<RemotePath>& files, DiskAccess& disk, Console& console);
  virtual int Share(const ShareChange& change, DiskAccess& disk, Console& console);
  virtual int Mail(const MailOrder& order, DiskAccess& disk, Console& console);
};

// Answers every request with "not available yet" and status 1.
std::unique_ptr<DiskOperations> MakeUnavailableOperations();
// The operations on the task engine (cli/engine_operations.cpp).
std::unique_ptr<DiskOperations> MakeEngineOperations();

}  // namespace kx::cli
