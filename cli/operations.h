// What the task engine does for kxdisk: transfers and edits of the disk. The command line
// parses and checks each request, then hands it to one DiskOperations; until the engine
// answers them, `UnavailableOperations` says so.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/remotepath.h"

namespace kx::cli {

class Console;

struct PutRequest {
  std::vector<std::string> localPaths;
  RemotePath targetDir;
  ReplacePolicy replace = ReplacePolicy::kAsk;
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
};

struct PasswordRequest {
  PasswdAction action = PasswdAction::kNone;
  std::string passwordFile;
  std::string newPasswordFile;
};

// Each returns an exit status (kExitOk only when every task succeeded) and reports through
// the console.
class DiskOperations {
 public:
  virtual ~DiskOperations() = default;
  virtual int Put(const PutRequest& request, Console& console) = 0;
  virtual int Get(const GetRequest& request, Console& console) = 0;
  virtual int Resume(const std::vector<RemotePath>& items, Console& console) = 0;
  virtual int Edit(const EditRequest& request, Console& console) = 0;
  virtual int Password(const PasswordRequest& request, Console& console) = 0;
};

// Answers every request with "not available yet" and status 1.
std::unique_ptr<DiskOperations> MakeUnavailableOperations();

}  // namespace kx::cli
