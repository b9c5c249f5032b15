#include "cli/app.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "cli/diskclient.h"
#include "cli/find.h"
#include "cli/listing_output.h"
#include "cli/remotepath.h"
#include "cli/secrets.h"
#include "cli/serviceops.h"
#include "cli/sessionfile.h"
#include "platform/textcodec.h"
#include "util/wipe.h"

namespace kx::cli {
namespace {

int Usage(Console& console, const ParseResult& parsed) {
  console.Error(parsed.error);
  const Command c = parsed.invocation.command;
  console.Error(c == Command::kNone ? "try \"kxdisk --help\""
                                    : "try \"kxdisk " + std::string(CommandName(c)) + " --help\"");
  return kExitUsage;
}

}  // namespace

DiskPasswordSource DiskPasswordFrom(const GlobalOptions& options) {
  return [file = options.diskPasswordFile](std::string* password, std::string* error) {
    return ObtainPassword(file, "Disk password: ", password, error);
  };
}

RemotePath Remote(const std::string& text) {
  RemotePath path;
  std::string error;
  ParseRemotePath(text, &path, &error);  // checked while parsing the command line
  return path;
}

// Signs in with the kept session, opens the disk and lists it.
int OpenDisk(DiskClient& client, const GlobalOptions& options, Console& console,
             const DiskPasswordSource& diskPassword) {
  SessionRecord record;
  std::string error;
  if (!LoadSession(options.data, &record, &error)) {
    console.Error(error);
    return kExitFailed;
  }
  std::string folderError;
  if (!EnsureUserFolder(options.data, record.uin, &folderError)) console.Note(folderError);
  client.Restore(record);
  int status = client.Open(diskPassword, &error);
  if (status == kExitOk) status = client.ListWholeDisk(&error);
  if (status != kExitOk) {
    console.Error(error);
  } else if (!error.empty()) {
    console.Note(error);  // the cache file could not be written; the listing is still good
  }
  return status;
}

namespace {

// Opens the disk the first time an operation asks for it.
class LazyDisk final : public DiskAccess {
 public:
  LazyDisk(const GlobalOptions& options, Console& console) : options_(options), console_(console) {}
  ~LazyDisk() override { WipeSecret(&password_); }
  int Open() override {
    if (!client_) {
      client_ = std::make_unique<DiskClient>(options_);
      // Kept for the engine's own connection, so that the user is asked once.
      const DiskPasswordSource source = [this](std::string* password, std::string* error) {
        if (!ObtainPassword(options_.diskPasswordFile, "Disk password: ", password, error)) return false;
        password_ = *password;
        return true;
      };
      status_ = OpenDisk(*client_, options_, console_, source);
    }
    return status_;
  }
  IKxCore* Core() override { return client_->Core(); }
  CKxDiskDataManager& Model() override { return client_->Model(); }
  DiskPasswordStore& Passwords() override { return client_->Passwords(); }
  bool DiskPassword(std::string* password) override {
    if (password_.empty()) return false;
    *password = password_;
    return true;
  }
  int ListFriend(uint32_t friendUin, std::string* error) override { return client_->ListFriend(friendUin, error); }
  const GlobalOptions& Options() const override { return options_; }

 private:
  const GlobalOptions& options_;
  Console& console_;
  std::unique_ptr<DiskClient> client_;
  int status_ = kExitFailed;
  std::string password_;
};

int Login(const Invocation& inv, Console& console) {
  std::string password;
  std::string error;
  if (!ObtainPassword(inv.passwordFile, "Password for " + std::to_string(inv.uin) + ": ", &password, &error)) {
    console.Error(error);
    return kExitFailed;
  }
  DiskClient client(inv.global);
  SessionRecord record;
  int status = client.SignIn(inv.uin, password, &record, &error);
  WipeSecret(&password);
  if (status != kExitOk) {
    console.Error("login: " + error);
    return status;
  }
  if (!EnsureUserFolder(inv.global.data, inv.uin, &error)) {
    console.Error(error);
    return kExitFailed;
  }
  status = client.Open(DiskPasswordFrom(inv.global), &error);
  if (status == kExitOk) status = client.ListWholeDisk(&error);
  if (status != kExitOk) {
    console.Error("login: " + error);
    return status;
  }
  if (!error.empty()) console.Note(error);
  if (!SaveSession(inv.global.data, record, &error)) {
    console.Error("login: " + error);
    return kExitFailed;
  }
  const std::string nickname = Utf8(record.nickname);
  console.Note("signed in as " + std::to_string(inv.uin) + (nickname.empty() ? "" : " (" + nickname + ")"));
  return kExitOk;
}

int Logout(const Invocation& inv, Console& console) {
  uint32_t uin = 0;
  std::string error;
  if (!RemoveSession(inv.global.data, &uin, &error)) {
    console.Error("logout: " + error);
    return kExitFailed;
  }
  console.Note(uin != 0 ? "signed out " + std::to_string(uin) : "signed out");
  return kExitOk;
}

int Show(const Invocation& inv, Console& console) {
  const RemotePath path = inv.operands.empty() ? RemotePath() : Remote(inv.operands[0]);
  DiskClient client(inv.global);
  int status = OpenDisk(client, inv.global, console, DiskPasswordFrom(inv.global));
  if (status != kExitOk) return status;
  if (path.IsFriend()) {
    std::string error;
    status = client.ListFriend(path.friendUin, &error);
    if (status != kExitOk) {
      console.Error(std::string(CommandName(inv.command)) + ": " + error);
      return status;
    }
  }
  if (inv.command == Command::kDf) {
    const DiskAccountInfo& info = client.Model().AccountInfo();
    console.Out(inv.json ? SpaceJson(info) : SpaceText(info));
    return kExitOk;
  }
  const DiskItem* item = ResolvePath(client.Model(), path, false);
  if (item == nullptr) {
    console.Error(std::string(CommandName(inv.command)) + ": no such item on the disk: " + RemotePathText(path));
    return kExitFailed;
  }
  if (inv.command == Command::kTree) {
    console.Out(inv.json ? TreeJson(*item) : TreeText(*item));
  } else if (item->IsDirectory()) {
    console.Out(inv.json ? FolderJson(*item) : FolderText(*item));
  } else {
    console.Out(inv.json ? FileJson(*item) : FileText(*item));
  }
  return kExitOk;
}

// A local source must be readable before anything is asked of the disk.
bool CheckLocalSources(const std::vector<std::string>& paths, Console& console) {
  bool ok = true;
  for (const std::string& path : paths) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || access(path.c_str(), R_OK) != 0) {
      console.Error("put: cannot read " + path + ": " + std::strerror(errno));
      ok = false;
    } else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      console.Error("put: neither a file nor a folder: " + path);
      ok = false;
    }
  }
  return ok;
}

bool CheckLocalTarget(const std::string& path, Console& console) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    console.Error("get: not a folder: " + path);
    return false;
  }
  if (access(path.c_str(), W_OK | X_OK) != 0) {
    console.Error("get: cannot write into " + path + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

int Operate(Invocation& inv, Console& console, DiskOperations& operations) {
  const std::vector<std::string>& ops = inv.operands;
  // The current disk password of passwd opens the protected disk too.
  if (inv.command == Command::kPasswd && inv.global.diskPasswordFile.empty()) {
    inv.global.diskPasswordFile = inv.passwordFile;
  }
  LazyDisk disk(inv.global, console);
  switch (inv.command) {
    case Command::kPut: {
      PutRequest r;
      r.localPaths.assign(ops.begin(), ops.end() - 1);
      r.targetDir = Remote(ops.back());
      r.replace = inv.replace;
      r.skipBadNames = inv.skipBadNames;
      if (!CheckLocalSources(r.localPaths, console)) return kExitFailed;
      return operations.Put(r, disk, console);
    }
    case Command::kGet: {
      GetRequest r;
      for (size_t i = 0; i + 1 < ops.size(); ++i) r.remotePaths.push_back(Remote(ops[i]));
      r.localDir = ops.back();
      r.replace = inv.replace;
      if (!CheckLocalTarget(r.localDir, console)) return kExitFailed;
      const int status = operations.Get(r, disk, console);
      if (status != kExitOk || !inv.checksum) return status;
      return VerifyDownloads(inv.global, std::vector<std::string>(ops.begin(), ops.end() - 1), r.localDir, console);
    }
    case Command::kResume: {
      std::vector<RemotePath> items;
      for (const std::string& op : ops) items.push_back(Remote(op));
      return operations.Resume(items, disk, console);
    }
    case Command::kPasswd: {
      PasswordRequest r;
      r.action = inv.passwd;
      r.passwordFile = inv.passwordFile;
      r.newPasswordFile = inv.newPasswordFile;
      return operations.Password(r, disk, console);
    }
    default: {
      EditRequest r;
      r.command = inv.command;
      const bool textLast = inv.command == Command::kRename || inv.command == Command::kRemark;
      const size_t items = textLast ? 1 : ops.size();
      for (size_t i = 0; i < items; ++i) r.items.push_back(Remote(ops[i]));
      if (textLast) Utf8ToGbk(ops[1], &r.text);  // checked while parsing
      return operations.Edit(r, disk, console);
    }
  }
}

}  // namespace

int RunKxdisk(const std::vector<std::string>& args, const EnvironmentLookup& env, Console& console,
              DiskOperations& operations) {
  ParseResult parsed = ParseCommandLine(args, env);
  if (!parsed.ok) return Usage(console, parsed);
  Invocation& inv = parsed.invocation;
  console.SetQuiet(inv.global.quiet);
  // The data folder stays the same whatever folder a later command runs in.
  if (!inv.help && !inv.global.data.empty() && inv.global.data.front() != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
      console.Error(std::string("the current folder cannot be read: ") + std::strerror(errno));
      return kExitFailed;
    }
    inv.global.data = std::string(cwd) + "/" + inv.global.data;
  }
  if (inv.help) {
    console.Out(HelpText(inv.command));
    return kExitOk;
  }
  switch (inv.command) {
    case Command::kLogin:
      return Login(inv, console);
    case Command::kLogout:
      return Logout(inv, console);
    case Command::kLs:
    case Command::kTree:
    case Command::kDf:
      return Show(inv, console);
    case Command::kFind:
      return Find(inv, console);
    case Command::kTrash:
    case Command::kVersions:
    case Command::kRestore:
    case Command::kCheck:
    case Command::kLink:
      return RunServiceCommand(inv, console);
    default:
      return Operate(inv, console, operations);
  }
}

}  // namespace kx::cli
