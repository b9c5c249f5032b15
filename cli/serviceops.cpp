/*
 * Runs the commands that talk to the service over HTTP: recycle bin, versions, restore, comparison
 * by checksum and download links, and also verifies downloaded files. TakeServiceOption reads the
 * options, CheckServiceOperands settles the number of operands, and RunServiceCommand picks the
 * handler, which then reads operands by index without checking again. Handlers send requests
 * through a Service object, which loads the kept session, reports its own failures and remembers
 * the exit status for the handler to return. Paths lose their outer slashes before they are sent
 * or compared.
 */
#include "cli/serviceops.h"

#include <dirent.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/secrets.h"
#include "cli/sessionfile.h"
#include "host/accounts.h"
#include "host/posix/accounts_posix.h"
#include "util/hex.h"
#include "util/wipe.h"

namespace kx::cli {
namespace {

using nlohmann::json;

// "/docs/a/" becomes "docs/a"; slashes inside stay. "/" becomes the empty text, which RemoteBelow
// takes as the whole disk.
std::string Trimmed(std::string path) {
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// Seconds since the epoch, shown in the local time zone.
std::string TimeText(int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// One exchange with the service's HTTP side as the signed-in user.
class Service {
 public:
  // Options, console and command name are held by reference or pointer, so they must outlive this
  // object.
  Service(const GlobalOptions& options, Console& console, const char* command)
      : options_(options), console_(console), command_(command) {}

  // The JSON answer of a 200; false (reported) otherwise, with Status() saying what kind of
  // failure it was.
  bool Call(const std::string& method, const std::string& path, const json& body, json* out) {
    // Each call starts from the general failure; only the branches below that know better change
    // it. An error before the request, such as an unreadable session, therefore ends with
    // kExitFailed.
    status_ = kExitFailed;
    SessionRecord record;
    std::string error;
    if (!LoadSession(options_.data, &record, &error)) return Fail(error);
    AccountsAddress address;
    if (!ParseAccountsAddress(options_.accounts, &address)) return Fail("not a HOST:PORT: " + options_.accounts);
    std::unique_ptr<HttpClient> client = HttplibClientFactory(address)();
    HttpResponse res;
    // A null body is sent as empty text, not as the JSON word "null". A false from Exchange is
    // treated as no answer at all, hence the temporary status; an HTTP error status is handled
    // further down.
    if (!client->Exchange(method, path, body.is_null() ? std::string() : body.dump(), HexText(record.valueAdded),
                          &res)) {
      status_ = kExitTemporary;
      return Fail("the service at " + options_.accounts + " did not answer");
    }
    *out = json::parse(res.body, nullptr, false);
    // The parse above is told not to throw: a body that is not JSON gives a discarded value. For
    // an error status that is harmless, as is_object() is then false and the message falls back to
    // the number, such as "status 502".
    if (res.status == 401) return Fail("the session has expired: sign in again (kxdisk login)");
    if (res.status != 200) {
      if (res.status == 404) status_ = kExitNoFile;
      if (res.status == 429 || res.status >= 500) status_ = kExitTemporary;
      const std::string why = out->is_object() && (*out)["error"].is_string() ? (*out)["error"].get<std::string>()
                                                                              : "status " + std::to_string(res.status);
      return Fail(why);
    }
    return true;
  }

  // Returns false so that a caller can report and leave in one statement. It does not touch the
  // status, which must be set before.
  bool Fail(const std::string& why) {
    console_.Error(std::string(command_) + ": " + why);
    return false;
  }
  // The exit status of the last failed call: 4 for what the service does not have, 5 when it did
  // not answer or asks to come back later, 1 otherwise.
  int Status() const { return status_; }

 private:
  const GlobalOptions& options_;
  Console& console_;
  const char* command_;
  int status_ = kExitFailed;
};

// An action other than "ls" and "restore" runs on into the purge at the end, so the operands must
// have passed CheckServiceOperands first. That check also guarantees the second operand where it
// is read.
int Trash(const Invocation& inv, Console& console) {
  Service service(inv.global, console, "trash");
  const std::string action = inv.operands[0];
  json out;
  if (action == "ls") {
    if (!service.Call("GET", "/api/trash", json(), &out)) return service.Status();
    if (inv.json) {
      console.Out(out["trash"].dump(2) + "\n");
      return kExitOk;
    }
    std::string text;
    for (const json& e : out["trash"]) {
      // The type of each default decides the type that is read: with a plain 0 a size would be
      // read as int, which cannot hold 3 GiB (3221225472). A missing field takes the default.
      text += TimeText(e.value("deleted", int64_t{0})) + "  " + std::to_string(e.value("size", uint64_t{0})) + "  " +
              e.value("path", "") + (e.value("folder", false) ? "/" : "") + "\n";
    }
    console.Out(text);
    return kExitOk;
  }
  if (action == "restore") {
    if (!service.Call("POST", "/api/trash/restore", json{{"path", Trimmed(inv.operands[1])}}, &out)) {
      return service.Status();
    }
    console.Note("restored " + out.value("restored", ""));
    return kExitOk;
  }
  // With --all there is no second operand, so it may be read only in the other branch; the same
  // holds for the note below.
  const json body = inv.all ? json{{"all", true}} : json{{"path", Trimmed(inv.operands[1])}};
  if (!service.Call("POST", "/api/trash/purge", body, &out)) return service.Status();
  console.Note(inv.all ? "emptied the recycle bin" : "purged " + Trimmed(inv.operands[1]));
  return kExitOk;
}

int Versions(const Invocation& inv, Console& console) {
  Service service(inv.global, console, "versions");
  json out;
  if (!service.Call("POST", "/api/versions", json{{"path", Trimmed(inv.operands[0])}}, &out)) return service.Status();
  if (inv.json) {
    console.Out(out["versions"].dump(2) + "\n");
    return kExitOk;
  }
  std::string text;
  for (const json& v : out["versions"]) {
    // The size default is 64 bits wide for the same reason as in Trash.
    text += std::to_string(v.value("version", 0)) + "  " + TimeText(v.value("time", int64_t{0})) + "  " +
            std::to_string(v.value("size", uint64_t{0})) + "  " + v.value("sha256", "") +
            (v.value("current", false) ? "  current" : "") + "\n";
  }
  console.Out(text);
  return kExitOk;
}

int Restore(const Invocation& inv, Console& console) {
  Service service(inv.global, console, "restore");
  json out;
  const json body{{"path", Trimmed(inv.operands[0])}, {"version", inv.version}};
  // The version number goes out as given; CheckServiceOperands has to rule out 0 beforehand.
  if (!service.Call("POST", "/api/versions/restore", body, &out)) return service.Status();
  console.Note(out.value("unchanged", false) ? "version 1 is the current content"
                                             : "restored version " + std::to_string(inv.version) + " of " +
                                                   out.value("restored", ""));
  return kExitOk;
}

// Every regular file below `root`, by path relative to it.
bool WalkLocal(const std::string& root, const std::string& relative, std::map<std::string, CheckEntry>* out,
               std::map<std::string, std::string>* paths, std::string* error) {
  // `root` stays the same through the recursion and only `relative` grows. With root "src" and
  // relative "a", the entry "b.txt" gets the key "a/b.txt" and the path "src/a/b.txt".
  const std::string dir = relative.empty() ? root : root + "/" + relative;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    *error = "cannot read " + dir;
    return false;
  }
  bool ok = true;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    struct stat st {};
    // lstat does not follow symbolic links, so a link is neither entered nor listed and cannot
    // lead the walk in a circle. An entry that is gone by now is passed over.
    if (lstat((root + "/" + rel).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // The recursive call stands before `&& ok`, so the remaining folders are still walked after
      // one has failed. `error` then names the folder that failed last.
      ok = WalkLocal(root, rel, out, paths, error) && ok;
    } else if (S_ISREG(st.st_mode)) {
      (*out)[rel].size = static_cast<uint64_t>(st.st_size);
      (*paths)[rel] = root + "/" + rel;
    }
  }
  closedir(d);
  return ok;
}

// The disk's files below `folder` (UTF-8, no slashes at the ends) by path relative to it.
std::map<std::string, CheckEntry> RemoteBelow(const json& files, const std::string& folder) {
  std::map<std::string, CheckEntry> out;
  // The slash at the end keeps "docs" from matching "docs2/a.txt". For "docs", the file
  // "docs/sub/a.txt" gets the key "sub/a.txt"; an empty folder gives an empty prefix, which
  // matches every path.
  const std::string prefix = folder.empty() ? std::string() : folder + "/";
  for (const json& f : files) {
    const std::string path = f.value("path", "");
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    CheckEntry& e = out[path.substr(prefix.size())];
    e.size = f.value("size", uint64_t{0});
    e.sha256 = f.value("sha256", "");
  }
  return out;
}

int Check(const Invocation& inv, Console& console) {
  const std::string localRoot = inv.operands[0];
  const std::string remote = Trimmed(inv.operands[1]);
  std::map<std::string, CheckEntry> local;
  std::map<std::string, std::string> localPaths;
  std::string error;
  // The local side is read first, so an unreadable folder ends the command before the service is
  // asked. A partial list is not compared, as it would show files as only on the disk.
  if (!WalkLocal(localRoot, "", &local, &localPaths, &error)) {
    console.Error("check: " + error);
    return kExitNoFile;
  }
  Service service(inv.global, console, "check");
  json out;
  if (!service.Call("GET", "/api/checksums", json(), &out)) return service.Status();
  const std::map<std::string, CheckEntry> remoteFiles = RemoteBelow(out["files"], remote);
  // Contents are read only where the sizes leave the question open.
  for (auto& [rel, entry] : local) {
    auto r = remoteFiles.find(rel);
    // Entries skipped here keep an empty checksum; CompareTrees settles them by absence or size
    // alone. A file that cannot be read also gets an empty one and is listed as changed.
    if (r != remoteFiles.end() && r->second.size == entry.size) entry.sha256 = FileSha256(localPaths[rel]);
  }
  const CheckReport report = CompareTrees(local, remoteFiles);
  std::string text;
  // "*" marks different content, "-" a local file the disk lacks, "+" a file found only on the
  // disk.
  for (const std::string& p : report.changed) text += "* " + p + "\n";
  for (const std::string& p : report.missing) text += "- " + p + "\n";
  for (const std::string& p : report.extra) text += "+ " + p + "\n";
  console.Out(text);
  const size_t differ = report.changed.size() + report.missing.size() + report.extra.size();
  console.Note(std::to_string(differ) + " differences: " + std::to_string(report.changed.size()) + " changed, " +
               std::to_string(report.missing.size()) + " missing on the disk, " +
               std::to_string(report.extra.size()) + " only on the disk");
  // Differences give a failure status too, so a script can test the result without reading the
  // list.
  return differ == 0 ? kExitOk : kExitFailed;
}

int Link(const Invocation& inv, Console& console) {
  json body{{"path", Trimmed(inv.operands[0])}};
  // 0 stands for an option not given; the field is then left out of the request.
  if (inv.expireSeconds != 0) body["expire"] = inv.expireSeconds;
  if (inv.maxDownloads != 0) body["max_downloads"] = inv.maxDownloads;
  if (!inv.passwordFile.empty()) {
    std::string password, error;
    if (!ObtainPassword(inv.passwordFile, "Link password: ", &password, &error)) {
      console.Error("link: " + error);
      return kExitFailed;
    }
    if (password.empty()) {
      console.Error("link: the password is empty");
      return kExitFailed;
    }
    // The JSON body takes its own copy, so the local string can be wiped at once; the copy in the
    // body is wiped after the call.
    body["password"] = password;
    WipeSecret(&password);
  }
  Service service(inv.global, console, "link");
  json out;
  const bool ok = service.Call("POST", "/api/links", body, &out);
  if (body.contains("password")) {
    // get_ref reaches the string inside `body`; get would return a copy and only that would be
    // wiped. This comes before the status is looked at, so it happens after a failed call too.
    std::string& p = body["password"].get_ref<std::string&>();
    WipeSecret(&p);
  }
  if (!ok) return service.Status();
  console.Out(out.value("url", "") + "\n");
  return kExitOk;
}

}  // namespace

// Adds up number and unit pairs in whatever order they come: "1h30m" is 3600 + 1800 = 5400. A
// number alone, as in "90", means seconds. `seconds` is written only on success.
bool ParseDuration(const std::string& text, uint64_t* seconds) {
  uint64_t total = 0;
  size_t i = 0;
  if (text.empty()) return false;
  while (i < text.size()) {
    uint64_t n = 0;
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      n = n * 10 + static_cast<uint64_t>(text[i] - '0');
      // Tested after each digit, so n cannot wrap however long the number is. At the limit, n
      // times the largest unit, a week of 604800 seconds, is about 6 * 10^13 and fits in 64 bits.
      if (n > 100000000ull) return false;
      ++i;
    }
    // No digits before a unit, as in "h" or "1hm".
    if (i == start) return false;
    uint64_t unit = 1;
    if (i < text.size()) {
      switch (text[i]) {
        case 's': unit = 1; break;
        case 'm': unit = 60; break;
        case 'h': unit = 3600; break;
        case 'd': unit = 86400; break;
        case 'w': unit = 7 * 86400; break;
        default: return false;
      }
      ++i;
    } else if (start != 0) {
      return false;  // "1h30": the last number needs its unit
    }
    total += n * unit;
  }
  // "0" and "0m" are refused, which leaves 0 free to mean that no duration was given.
  if (total == 0) return false;
  *seconds = total;
  return true;
}

// Gives the digest in hex, or an empty string when the file cannot be opened, read or hashed.
// Callers rely on that: an empty result never equals a known checksum, so such a file counts as
// different.
std::string FileSha256(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::string();
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
  std::vector<unsigned char> buffer(256 * 1024);
  while (ok) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
    if (n > 0) ok = EVP_DigestUpdate(ctx.get(), buffer.data(), n) == 1;
    // A short read means either the end of the file or an error, and only ferror tells them apart.
    // Without that test a file read in part would get a valid-looking digest.
    if (n < buffer.size()) {
      ok = ok && !std::ferror(f);
      break;
    }
  }
  std::fclose(f);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // `ok` is tested first: it is false when no context could be made, and the final step is then
  // not reached.
  if (!ok || EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return std::string();
  return HexText(digest, length);
}

// `missing` holds what only the local side has, `extra` what only the remote side has. The maps
// are sorted, so each list comes out in path order.
CheckReport CompareTrees(const std::map<std::string, CheckEntry>& local,
                         const std::map<std::string, CheckEntry>& remote) {
  CheckReport r;
  for (const auto& [path, entry] : local) {
    auto it = remote.find(path);
    if (it == remote.end()) {
      r.missing.push_back(path);
    } else if (it->second.size != entry.size || it->second.sha256.empty() || it->second.sha256 != entry.sha256) {
      // An empty remote checksum counts as changed: equal sizes alone are not taken as proof of
      // equal content.
      r.changed.push_back(path);
    }
  }
  for (const auto& [path, entry] : remote) {
    if (local.find(path) == local.end()) r.extra.push_back(path);
  }
  return r;
}

int VerifyDownloads(const GlobalOptions& options, const std::vector<std::string>& remotePaths,
                    const std::string& localDir, Console& console) {
  Service service(options, console, "get");
  json out;
  // One request brings the checksums of the whole list, which is then searched for each path.
  if (!service.Call("GET", "/api/checksums", json(), &out)) return service.Status();
  int status = kExitOk;
  size_t checked = 0;
  for (const std::string& text : remotePaths) {
    const std::string remote = Trimmed(text);
    const size_t slash = remote.rfind('/');
    const std::string base = slash == std::string::npos ? remote : remote.substr(slash + 1);
    std::map<std::string, CheckEntry> files;
    for (const json& f : out["files"]) {
      // A path that names a file itself gets the empty key, and its local name is then just
      // localDir/base. Only when there is no such file is the path tried as a folder: "docs/sub"
      // holding "x/y.txt" is looked for at localDir/sub/x/y.txt.
      if (f.value("path", "") == remote) files[""] = CheckEntry{f.value("size", uint64_t{0}), f.value("sha256", "")};
    }
    if (files.empty()) files = RemoteBelow(out["files"], remote);
    const size_t colon = remote.find(':');
    // Digits only before the first colon, as in "12345:/a.txt", mark a friend's path. This is
    // asked only after the own files gave no match.
    if (files.empty() && colon != std::string::npos && colon > 0 &&
        remote.find_first_not_of("0123456789") == colon) {
      // The service keeps checksums of own files only: a friend's cannot be verified here.
      console.Error("get: no checksum is known for a friend's file: " + text);
      status = kExitFailed;
      continue;
    }
    for (const auto& [rel, entry] : files) {
      const std::string local = localDir + "/" + base + (rel.empty() ? "" : "/" + rel);
      struct stat st {};
      if (stat(local.c_str(), &st) != 0) continue;  // not downloaded (answered "no", or failed and reported)
      ++checked;
      // An entry without a checksum is handled as a mismatch, as is a local file that cannot be
      // read.
      if (!entry.sha256.empty() && FileSha256(local) == entry.sha256) continue;
      const std::string kept = local + ".kxt";
      // The file is moved off its own name, so that content which failed the test is not found
      // under the name of the download. On POSIX, rename replaces a file already at the new name.
      std::rename(local.c_str(), kept.c_str());
      console.Error("get: " + local + " does not match the disk's checksum; kept as " + kept);
      status = kExitFailed;
    }
  }
  // The number covers only files present locally; the note is left out after any failure.
  if (status == kExitOk) console.Note("checksums of " + std::to_string(checked) + " files match");
  return status;
}

bool CheckServiceOperands(const Invocation& inv, std::string* error) {
  const size_t n = inv.operands.size();
  switch (inv.command) {
    case Command::kTrash: {
      const std::string action = n > 0 ? inv.operands[0] : "";
      if (action == "ls" && n == 1) return true;
      if (action == "restore" && n == 2) return true;
      // Purge takes either a path or --all; both together are refused, so that it stays clear what
      // is to be deleted.
      if (action == "purge" && ((n == 2 && !inv.all) || (n == 1 && inv.all))) return true;
      *error = "trash takes ls, restore PATH, or purge PATH|--all";
      return false;
    }
    case Command::kVersions:
      if (n == 1) return true;
      *error = "versions takes one PATH";
      return false;
    case Command::kRestore:
      if (n != 1) {
        *error = "restore takes one PATH";
        return false;
      }
      // TakeServiceOption refuses a 0, so 0 here means that the option was not given.
      if (inv.version == 0) {
        *error = "restore needs --version N (1 is the current content)";
        return false;
      }
      return true;
    case Command::kCheck:
      if (n == 2) return true;
      *error = "check takes LOCAL and REMOTE";
      return false;
    case Command::kLink:
      if (n == 1) return true;
      *error = "link takes one PATH";
      return false;
    // Commands not handled here pass without a check.
    default:
      return true;
  }
}

// True means the argument belongs to this command and was used up, even when its value was bad, so
// the caller must look at `error` as well. `error` has to be empty on entry, as it is used below
// to see whether a value was found. `i` moves on by one when the value is a separate argument.
bool TakeServiceOption(const std::vector<std::string>& args, size_t* i, Invocation& inv, std::string* error) {
  const std::string& arg = args[*i];
  if (arg == "--json" && (inv.command == Command::kTrash || inv.command == Command::kVersions)) {
    inv.json = true;
    return true;
  }
  if (arg == "--all" && inv.command == Command::kTrash) {
    inv.all = true;
    return true;
  }
  if (inv.command == Command::kLink) {
    // Takes both "--expire 2h" and "--expire=2h". The comparison includes the "=", so a longer
    // option that merely starts with the same letters is not matched.
    auto value = [&](const char* name, std::string* out) {
      const std::string n = name;
      if (arg == n) {
        if (*i + 1 >= args.size()) {
          *error = n + " needs a value";
          return true;
        }
        *out = args[++*i];
        return true;
      }
      if (arg.compare(0, n.size() + 1, n + "=") == 0) {
        *out = arg.substr(n.size() + 1);
        return true;
      }
      return false;
    };
    std::string v;
    if (value("--expire", &v)) {
      // A missing value has already set its own message, which this test keeps. The limit is
      // 31536000 seconds: "52w" (364 days) passes, "53w" (371 days) does not.
      if (error->empty() && (!ParseDuration(v, &inv.expireSeconds) || inv.expireSeconds > 365ull * 86400)) {
        *error = "--expire takes a duration up to a year (90s, 15m, 2h, 7d): " + v;
      }
      return true;
    }
    if (value("--max-downloads", &v)) {
      char* end = nullptr;
      const unsigned long n = std::strtoul(v.c_str(), &end, 10);
      // `end` must have reached the end of the text, so "12x" is refused. The upper limit also
      // ensures that the number fits the 32-bit field.
      if (error->empty() && (v.empty() || *end != '\0' || n == 0 || n > 1000000)) {
        *error = "--max-downloads takes a number from 1: " + v;
      } else {
        inv.maxDownloads = static_cast<uint32_t>(n);
      }
      return true;
    }
    if (value("--password-file", &inv.passwordFile)) {
      if (error->empty() && inv.passwordFile.empty()) *error = "--password-file needs a value";
      return true;
    }
    return false;
  }
  // "--version" is taken for restore alone; with another command it is left to the caller. The 10
  // is the length of "--version=", so "--version=3" leaves "3".
  if (inv.command == Command::kRestore && (arg == "--version" || arg.compare(0, 10, "--version=") == 0)) {
    std::string value;
    if (arg == "--version") {
      if (*i + 1 >= args.size()) {
        *error = "--version needs a number";
        return true;
      }
      value = args[++*i];
    } else {
      value = arg.substr(10);
    }
    char* end = nullptr;
    const unsigned long v = std::strtoul(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || v == 0 || v > 1000000) {
      *error = "--version takes a number from 1: " + value;
    } else {
      inv.version = static_cast<uint32_t>(v);
    }
    return true;
  }
  return false;
}

// Expects operands that CheckServiceOperands has accepted, since the handlers index them directly.
// A command without a handler here gives kExitUsage.
int RunServiceCommand(const Invocation& inv, Console& console) {
  switch (inv.command) {
    case Command::kTrash:
      return Trash(inv, console);
    case Command::kVersions:
      return Versions(inv, console);
    case Command::kRestore:
      return Restore(inv, console);
    case Command::kCheck:
      return Check(inv, console);
    case Command::kLink:
      return Link(inv, console);
    default:
      return kExitUsage;
  }
}

}  // namespace kx::cli
