/*
 * Runs one kxdisk command from its arguments to its exit status. RunKxdisk parses the line,
 * settles the options and picks a handler. Login, the listing commands and the mailbox use a
 * DiskClient of their own, while commands that change or transfer things go through Operate, which
 * turns operands into a request for DiskOperations. Operate passes along a LazyDisk, so the disk
 * is opened only when an operation asks for it. Results go to Console::Out, remarks to Note and
 * failures to Error, and the handlers return a kExit status.
 */
#include "cli/app.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/diskclient.h"
#include "cli/find.h"
#include "cli/listing_output.h"
#include "cli/messages.h"
#include "cli/remotepath.h"
#include "cli/secrets.h"
#include "cli/serviceops.h"
#include "cli/sessionfile.h"
#include "platform/textcodec.h"
#include "util/wipe.h"

namespace kx::cli {
namespace {

// Prints the parser's error and then where to find help: that of the command if one was
// recognised, else the general one.
int Usage(Console& console, const ParseResult& parsed) {
  console.Error(parsed.error);
  const Command c = parsed.invocation.command;
  console.Error(c == Command::kNone ? "try \"kxdisk --help\""
                                    : "try \"kxdisk " + std::string(CommandName(c)) + " --help\"");
  return kExitUsage;
}

}  // namespace

// The disk password (not the account's): from --disk-password-file, else the terminal.
bool ObtainDiskPassword(const std::string& file, std::string* password, std::string* error) {
  if (ObtainPassword(file, "Disk password (the disk is protected): ", password, error)) return true;
  // Only the terminal case gets this text; with a file given, the error ObtainPassword wrote
  // stays.
  if (file.empty()) {
    *error = "no terminal to ask for the disk password on; give it with --disk-password-file F";
  }
  return false;
}

// Nothing is asked here, only when the returned function is called. The file name is copied into
// it, so the function does not depend on options staying alive.
DiskPasswordSource DiskPasswordFrom(const GlobalOptions& options) {
  return [file = options.diskPasswordFile](std::string* password, std::string* error) {
    return ObtainDiskPassword(file, password, error);
  };
}

// A parse error is dropped here, so pass only operands that the command line parser has accepted.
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
  // A folder that cannot be made is only noted and the disk is opened all the same; Login treats
  // the same failure as fatal.
  if (!EnsureUserFolder(options.data, record.uin, &folderError)) console.Note(folderError);
  // The kept session goes into the client before Open, which works under it. Listing follows only
  // if opening succeeded, so error belongs to the step that failed.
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
    // Only the first call does the work. Later calls return the remembered status, so a failed
    // opening is neither tried again nor asks for the password again.
    if (!client_) {
      client_ = std::make_unique<DiskClient>(options_);
      // Kept for the engine's own connection, so that the user is asked once.
      const DiskPasswordSource source = [this](std::string* password, std::string* error) {
        if (!ObtainDiskPassword(options_.diskPasswordFile, password, error)) return false;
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
    // Empty means that no disk password was asked for during Open, or that Open has not run.
    if (password_.empty()) return false;
    *password = password_;
    return true;
  }
  int ListFriend(uint32_t friendUin, std::string* error) override { return client_->ListFriend(friendUin, error); }
  const GlobalOptions& Options() const override { return options_; }
  int Friends(std::vector<uint32_t>* uins, std::string* error) override { return client_->LoadFriends(uins, error); }
  int ShareUsers(uint32_t folder, std::vector<uint32_t>* uins, std::string* error) override {
    return client_->ShareUsers(folder, uins, error);
  }
  int Identify(const std::vector<uint32_t>& uins, std::string* identify, std::string* error) override {
    return client_->Identify(uins, identify, error);
  }
  uint32_t Uin() const override { return client_ ? client_->Uin() : 0; }
  std::string Nickname() const override { return client_ ? client_->Nickname() : std::string(); }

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
  // Wiped straight after its only use and before the status is looked at, so that the failure path
  // clears it too.
  WipeSecret(&password);
  if (status != kExitOk) {
    console.Error("login: " + error);
    return status;
  }
  if (!EnsureUserFolder(inv.global.data, inv.uin, &error)) {
    console.Error(error);
    return kExitFailed;
  }
  // The disk is opened and listed before the session is saved. A sign-in that stops at the disk
  // password or the listing therefore ends without SaveSession having been called.
  status = client.Open(DiskPasswordFrom(inv.global), &error);
  if (status == kExitOk) status = client.ListWholeDisk(&error);
  if (status != kExitOk) {
    console.Error("login: " + error);
    return status;
  }
  // A text in error together with kExitOk is a remark on a listing that worked, as in OpenDisk.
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
  // The number stays 0 if RemoveSession does not fill it in, and the message then leaves it out.
  console.Note(uin != 0 ? "signed out " + std::to_string(uin) : "signed out");
  return kExitOk;
}

// Serves ls, tree and df, which share the opening and differ only in what they print. Without an
// operand the path is a default RemotePath.
int Show(const Invocation& inv, Console& console) {
  const RemotePath path = inv.operands.empty() ? RemotePath() : Remote(inv.operands[0]);
  DiskClient client(inv.global);
  int status = OpenDisk(client, inv.global, console, DiskPasswordFrom(inv.global));
  if (status != kExitOk) return status;
  // OpenDisk has listed only the user's own disk; a friend's items must be fetched into the model
  // before the path can be resolved.
  if (path.IsFriend()) {
    std::string error;
    status = client.ListFriend(path.friendUin, &error);
    if (status != kExitOk) {
      console.Error(std::string(CommandName(inv.command)) + ": " + error);
      return status;
    }
    if (!error.empty()) console.Note(std::string(CommandName(inv.command)) + ": " + error);
  }
  if (inv.command == Command::kDf) {
    const DiskAccountInfo& info = client.Model().AccountInfo();
    console.Out(inv.json ? SpaceJson(info) : SpaceText(info));
    return kExitOk;
  }
  const DiskItem* item = ResolvePath(client.Model(), path, false);
  if (item == nullptr) {
    console.Error(std::string(CommandName(inv.command)) + ": no such item on the disk: " + RemotePathText(path));
    return MissingPathStatus(client.Model(), path, false);
  }
  if (inv.command == Command::kTree) {
    console.Out(inv.json ? TreeJson(*item) : TreeText(*item));
  } else if (item->IsDirectory()) {
    // The item decides the form: ls prints a folder's contents for a folder and a single entry for
    // a file.
    console.Out(inv.json ? FolderJson(*item) : FolderText(*item));
  } else {
    console.Out(inv.json ? FileJson(*item) : FileText(*item));
  }
  return kExitOk;
}

// The message of a mail: a text file of at most 64 KiB.
bool ReadWholeFile(const std::string& path, std::string* text, std::string* error) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  char buffer[4096];
  size_t n = 0;
  text->clear();
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0 && text->size() <= 65536) text->append(buffer, n);
  // Taken before the file is closed, since fread returns 0 both at the end of the file and on an
  // error.
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed || text->size() > 65536) {
    *error = failed ? "cannot read " + path : path + " is longer than a mail's message may be (64 KiB)";
    return false;
  }
  return true;
}

// One number to a line, each line ended, so 7 and 12 give two lines and an empty list gives no
// output at all.
std::string NumberList(const std::vector<uint32_t>& uins) {
  std::string text;
  for (uint32_t u : uins) text += std::to_string(u) + "\n";
  return text;
}

int Shares(const Invocation& inv, Console& console) {
  const RemotePath path = Remote(inv.operands[0]);
  DiskClient client(inv.global);
  int status = OpenDisk(client, inv.global, console, DiskPasswordFrom(inv.global));
  if (status != kExitOk) return status;
  const DiskItem* item = ResolvePath(client.Model(), path, false);
  // A missing path and a path that is a file get the same answer. The lookup is needed because the
  // service is asked by folder id, which comes from the listed model.
  if (item == nullptr || !item->IsDirectory()) {
    console.Error("shares: no such folder on the disk: " + RemotePathText(path));
    return kExitNoFolder;
  }
  std::vector<uint32_t> uins;
  std::string error;
  status = client.ShareUsers(item->DirId(), &uins, &error);
  if (status != kExitOk) {
    console.Error("shares: " + error);
    return status;
  }
  if (inv.json) {
    nlohmann::json list = nlohmann::json::array();
    for (uint32_t u : uins) list.push_back(u);
    console.Out(list.dump() + "\n");
  } else {
    console.Out(NumberList(uins));
    // The remark goes to Note and not to Out, so a script that reads the numbers sees an empty
    // output. With JSON the empty array says it already.
    if (uins.empty()) console.Note("shares: " + RemotePathText(path) + " is shared with nobody");
  }
  return kExitOk;
}

// A service URL as the path the accounts address serves it under.
std::string UrlPath(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  // The search starts past the three characters of "://", or it would stop at one of their own
  // slashes. With the scheme's end at 4 it starts at 7 and finds the first slash after the host. A
  // URL with no such slash gives "/", and a text without a scheme is returned unchanged.
  const size_t slash = url.find('/', scheme + 3);
  return slash == std::string::npos ? "/" : url.substr(slash);
}

// Needs only the kept session: the client is restored but the disk is neither opened nor listed,
// so no disk password is asked for. Without operands it lists the mail; otherwise it downloads the
// attachments of one mail.
int Mailbox(const Invocation& inv, Console& console) {
  SessionRecord record;
  std::string error;
  if (!LoadSession(inv.global.data, &record, &error)) {
    console.Error(error);
    return kExitFailed;
  }
  DiskClient client(inv.global);
  client.Restore(record);
  std::string body;
  int status = client.HttpGet("/api/mail", &body, &error);
  if (status != kExitOk) {
    console.Error("mailbox: " + error);
    return status;
  }
  // The third argument turns parse exceptions off; bad text gives a discarded value, tested on the
  // next line together with the expected shape.
  const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
  if (reply.is_discarded() || !reply.is_object() || !reply.contains("mail") || !reply["mail"].is_array()) {
    console.Error("mailbox: the service's answer cannot be read");
    return kExitFailed;
  }
  const nlohmann::json& mail = reply["mail"];
  if (inv.operands.empty()) {
    if (inv.json) {
      console.Out(mail.dump(2) + "\n");
      return kExitOk;
    }
    std::string text;
    for (const nlohmann::json& m : mail) {
      // Entries that are not objects are skipped, and an absent field takes the default given to
      // value(), so one incomplete entry does not spoil the list.
      if (!m.is_object()) continue;
      const std::string nickname = m.value("from_nickname", std::string());
      text += std::to_string(m.value("id", 0LL)) + "  from " + std::to_string(m.value("from", 0u)) +
              (nickname.empty() ? "" : " (" + nickname + ")") + "  \"" + m.value("subject", std::string()) + "\"\n";
      if (m.contains("files") && m["files"].is_array()) {
        for (const nlohmann::json& f : m["files"]) {
          if (f.is_object()) {
            text += "    " + f.value("name", std::string()) + "  " + std::to_string(f.value("size", 0ULL)) + " bytes\n";
          }
        }
      }
    }
    console.Out(text);
    if (mail.empty()) console.Note("mailbox: no mail");
    return kExitOk;
  }
  // mailbox get ID DIR
  const long long wanted = std::stoll(inv.operands[1]);
  const std::string& dir = inv.operands[2];
  const nlohmann::json* found = nullptr;
  for (const nlohmann::json& m : mail) {
    // The loop runs to the end, so if an id came twice the later entry would be used. The pointer
    // leads into reply, which must stay alive while found is used.
    if (m.is_object() && m.value("id", 0LL) == wanted) found = &m;
  }
  if (found == nullptr) {
    console.Error("mailbox: no mail " + inv.operands[1]);
    return kExitNoFile;
  }
  struct stat st {};
  // The folder must exist already; unlike get, this command does not make it.
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    console.Error("mailbox: not a folder: " + dir);
    return kExitFailed;
  }
  status = kExitOk;
  // A failed attachment does not stop the others: it is reported, marks the status and the loop
  // goes on, so the exit status tells whether something was left out.
  for (const nlohmann::json& f : found->value("files", nlohmann::json::array())) {
    const std::string name = f.value("name", std::string());
    // The name comes from another user: only its last part, and never "." or "..".
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
      console.Error("mailbox: an attachment with the unsafe name \"" + name + "\" is left out");
      status = kExitFailed;
      continue;
    }
    std::string bytes;
    // The whole attachment is held in memory first, so a broken transfer leaves no file behind.
    const int got = client.HttpGet(UrlPath(f.value("url", std::string())), &bytes, &error);
    if (got != kExitOk) {
      console.Error("mailbox: " + name + ": " + error);
      status = WorseStatus(status, got);
      continue;
    }
    const std::string target = dir + "/" + name;
    const std::string temp = target + ".kxt";
    struct stat there {};
    // Looks at the name itself and does not follow a link, so even a symbolic link that leads
    // nowhere counts as existing and is not replaced.
    if (lstat(target.c_str(), &there) == 0) {
      console.Error("mailbox: " + target + " exists; left as it is");
      status = kExitFailed;
      continue;
    }
    // The "x" makes the open fail if the temporary file is already there, so a leftover or another
    // run's file is not overwritten.
    FILE* out = std::fopen(temp.c_str(), "wbx");
    if (out == nullptr) {
      console.Error("mailbox: cannot write " + temp + ": " + std::strerror(errno));
      status = kExitFailed;
      continue;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // Closed whether or not the write was complete. The result counts, because buffered bytes may
    // reach the disk only now and fail only now.
    const bool closed = std::fclose(out) == 0;
    // The final name appears only by this rename, after all bytes are written and the file is
    // closed, so a partial download never stands under it. On failure the temporary file is
    // removed.
    if (!written || !closed || std::rename(temp.c_str(), target.c_str()) != 0) {
      console.Error("mailbox: cannot write " + target + ": " + std::strerror(errno));
      std::remove(temp.c_str());
      status = kExitFailed;
      continue;
    }
    console.Note("downloaded " + target);
  }
  return status;
}

// A local source must be readable before anything is asked of the disk: kExitOk, or the
// status of the first that is not (a missing one is a file not found).
int CheckLocalSources(const std::vector<std::string>& paths, Console& console) {
  int status = kExitOk;
  for (const std::string& path : paths) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || access(path.c_str(), R_OK) != 0) {
      // Read from errno before the console is used, as later calls may change it. It belongs to
      // whichever of stat and access failed, since access runs only after stat has succeeded.
      const bool missing = errno == ENOENT || errno == ENOTDIR;
      console.Error("put: cannot read " + path + ": " + std::strerror(errno));
      if (status == kExitOk) status = missing ? kExitNoFile : kExitFailed;
    } else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      console.Error("put: neither a file nor a folder: " + path);
      if (status == kExitOk) status = kExitFailed;
    }
  }
  return status;
}

// Makes `path` and its missing parents, as mkdir -p does.
bool MakeLocalFolders(const std::string& path, std::string* error) {
  std::string at;
  size_t from = 0;
  // Each pass takes the path up to the next slash: "a/b/c" gives "a", "a/b" and "a/b/c". The "<="
  // lets a path with a trailing slash take one last pass, which finds the folder already there.
  while (from <= path.size()) {
    const size_t slash = path.find('/', from);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    at = path.substr(0, end);
    from = end + 1;
    // The empty text is what stands before the leading slash of an absolute path; it and a leading
    // "." or ".." need no making.
    if (at.empty() || at == "." || at == "..") continue;
    struct stat st {};
    if (stat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        *error = at + " is not a folder";
        return false;
      }
      continue;
    }
    // EEXIST is no failure: something else may have made the folder between the stat above and
    // this call.
    if (mkdir(at.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = "cannot make the folder " + at + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// The local target folder of get; a missing one is made.
bool CheckLocalTarget(const std::string& path, Console& console) {
  struct stat st {};
  // Only a missing path is made. Other errors, such as a parent that may not be searched, fall
  // through to the check below and are reported there.
  if (stat(path.c_str(), &st) != 0 && (errno == ENOENT)) {
    std::string error;
    if (!MakeLocalFolders(path, &error)) {
      console.Error("get: " + error);
      return false;
    }
    console.Note("get: made the folder " + path);
  }
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    console.Error("get: not a folder: " + path);
    return false;
  }
  // Making entries in a folder takes both write and search permission, so a folder that is merely
  // writable is refused before any download starts.
  if (access(path.c_str(), W_OK | X_OK) != 0) {
    console.Error("get: cannot write into " + path + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

// Builds the request for one command and hands it to operations. Operands are taken by position,
// so the parser must already have checked their number.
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
      // The last operand is the target and those before it are the sources: with "a b /x", a and b
      // go to /x.
      r.localPaths.assign(ops.begin(), ops.end() - 1);
      r.targetDir = Remote(ops.back());
      r.replace = inv.replace;
      r.skipBadNames = inv.skipBadNames;
      // Checked before operations.Put can open the disk, so a mistyped local name costs no sign-in
      // or password prompt.
      const int readable = CheckLocalSources(r.localPaths, console);
      if (readable != kExitOk) return readable;
      return operations.Put(r, disk, console);
    }
    case Command::kGet: {
      GetRequest r;
      // Written as i + 1 < size because size() - 1 would wrap round to a huge number for an empty
      // list.
      for (size_t i = 0; i + 1 < ops.size(); ++i) r.remotePaths.push_back(Remote(ops[i]));
      r.localDir = ops.back();
      r.replace = inv.replace;
      if (!CheckLocalTarget(r.localDir, console)) return kExitFailed;
      const int status = operations.Get(r, disk, console);
      // Checksums are compared only after a get that succeeded completely; otherwise its own
      // status is returned.
      if (status != kExitOk || !inv.checksum) return status;
      return VerifyDownloads(inv.global, std::vector<std::string>(ops.begin(), ops.end() - 1), r.localDir, console);
    }
    case Command::kResume: {
      std::vector<RemotePath> items;
      for (const std::string& op : ops) items.push_back(Remote(op));
      return operations.Resume(items, disk, console);
    }
    case Command::kLink: {
      std::vector<RemotePath> files;
      for (const std::string& op : ops) files.push_back(Remote(op));
      return operations.Link(files, disk, console);
    }
    case Command::kShare: {
      ShareChange change;
      change.folder = Remote(ops[0]);
      change.add = inv.shareAdd;
      change.friends = inv.shareUins;
      return operations.Share(change, disk, console);
    }
    case Command::kMail: {
      MailOrder order;
      order.to = inv.mailTo;
      Utf8ToGbk(inv.subject, &order.subject);  // checked while parsing
      order.domain = inv.mailDomain;
      if (!inv.messageFile.empty()) {
        std::string text;
        std::string error;
        // A message that cannot be read or is too long ends as a file not found, while one that
        // GBK cannot express is a general failure. Both stop before the disk is opened. Without a
        // message file the message stays empty.
        if (!ReadWholeFile(inv.messageFile, &text, &error)) {
          console.Error("mail: " + error);
          return kExitNoFile;
        }
        if (!Utf8ToGbk(text, &order.message)) {
          console.Error("mail: the message cannot be written in the disk's character set (GBK)");
          return kExitFailed;
        }
      }
      for (const std::string& op : ops) order.files.push_back(Remote(op));
      return operations.Mail(order, disk, console);
    }
    case Command::kPasswd: {
      PasswordRequest r;
      // Only the names of the password files go along; this function reads neither file.
      r.action = inv.passwd;
      r.passwordFile = inv.passwordFile;
      r.newPasswordFile = inv.newPasswordFile;
      return operations.Password(r, disk, console);
    }
    // Takes the commands not named above as edits of items on the disk, with the command itself as
    // part of the request.
    default: {
      EditRequest r;
      r.command = inv.command;
      r.parents = inv.parents;
      r.recursive = inv.recursive;
      const bool textLast = inv.command == Command::kRename || inv.command == Command::kRemark;
      // Rename and remark take one item and then a text: with "/a/b c" the item is /a/b and c is
      // the text, which must not be parsed as a path. The other edits take every operand as an
      // item.
      const size_t items = textLast ? 1 : ops.size();
      for (size_t i = 0; i < items; ++i) r.items.push_back(Remote(ops[i]));
      if (textLast) Utf8ToGbk(ops[1], &r.text);  // checked while parsing
      return operations.Edit(r, disk, console);
    }
  }
}

}  // namespace

// Command line errors end in Usage before any option takes effect. The quiet setting and the
// language are set before the dispatch, so they apply to what the commands print.
int RunKxdisk(const std::vector<std::string>& args, const EnvironmentLookup& env, Console& console,
              DiskOperations& operations) {
  ParseResult parsed = ParseCommandLine(args, env);
  if (!parsed.ok) return Usage(console, parsed);
  Invocation& inv = parsed.invocation;
  console.SetQuiet(inv.global.quiet);
  SetMessageLanguage(LanguageFrom(env));
  // The data folder stays the same whatever folder a later command runs in.
  if (!inv.help && !inv.global.data.empty() && inv.global.data.front() != '/') {
    char cwd[4096];
    // A current folder too long for the buffer also gives null, so the data path is never built
    // from a shortened name.
    if (getcwd(cwd, sizeof cwd) == nullptr) {
      console.Error(std::string("the current folder cannot be read: ") + std::strerror(errno));
      return kExitFailed;
    }
    inv.global.data = std::string(cwd) + "/" + inv.global.data;
  }
  // Help is answered before the dispatch, so it needs no session, disk or password.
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
    case Command::kShares:
      return Shares(inv, console);
    case Command::kMailbox:
      return Mailbox(inv, console);
    case Command::kTrash:
    case Command::kVersions:
    case Command::kRestore:
    case Command::kCheck:
      return RunServiceCommand(inv, console);
    case Command::kLink:
      // One command has two routes: LinkOnServiceSide decides from the invocation whether the
      // service command handles it or the disk operations do.
      if (LinkOnServiceSide(inv)) return RunServiceCommand(inv, console);
      return Operate(inv, console, operations);
    // Commands not listed above, such as put, get and the edits, need the DiskOperations object
    // and go to Operate.
    default:
      return Operate(inv, console, operations);
  }
}

}  // namespace kx::cli
