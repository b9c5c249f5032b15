/*
 * Builds the request bodies for sharing, copies, links, play and mail, reads their replies, and
 * runs small file and HTTP steps for the tests. The body builders only append fields in wire
 * order, so the order of their statements is the packet layout; sending is left to the caller.
 * PutFile, MakeFolder and Download go through a DiskClient that must already be logged in.
 * Identify posts JSON to the server's HTTP port, while Curl goes through RunTool and collects its
 * results from files.
 */
#include "tests/native/server/support/share_client.h"

#include <fcntl.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "util/base64.h"
#include "util/hex.h"

extern char** environ;

namespace kx::servertest {

Bytes UinBody(uint32_t uin) {
  Bytes b;
  PutBE32(b, uin);
  return b;
}

void PutLong(Bytes& b, const std::string& text) {
  PutBE32(b, static_cast<uint32_t>(text.size()));
  PutText(b, text);
}

Bytes SetShareBody(const std::string& identify, uint32_t uin, uint32_t folder, uint32_t mode,
                   const std::vector<uint32_t>& removed, const std::vector<uint32_t>& added) {
  Bytes b;
  PutLong(b, identify);
  PutBE32(b, uin);
  PutBE32(b, folder);
  PutBE32(b, mode);
  // One count covers both lists: two removed and one added user give 3, followed by three 8-byte
  // pairs. Removals come first, marked 9 (kShareCancel); additions are marked 1 (kShareSet).
  PutBE32(b, static_cast<uint32_t>(removed.size() + added.size()));
  for (uint32_t u : removed) {
    PutBE32(b, u);
    PutBE32(b, 9);
  }
  for (uint32_t u : added) {
    PutBE32(b, u);
    PutBE32(b, 1);
  }
  return b;
}

Bytes ShareUsersBody(uint32_t folder, uint32_t uin) {
  Bytes b;
  PutBE32(b, folder);
  PutBE32(b, uin);
  PutBE32(b, 0);
  return b;
}

Bytes DownloadBody(uint32_t owner, const std::string& key, uint32_t offset, uint32_t length) {
  Bytes b;
  PutBE32(b, owner);
  PutField(b, key, 30);
  PutBE32(b, offset);
  PutBE32(b, length);
  return b;
}

Bytes DownloadServerBody(const std::string& key, uint32_t owner) {
  Bytes b;
  PutField(b, key, 30);
  PutBE32(b, owner);
  return b;
}

Bytes CopyBody(uint32_t uin, uint32_t target, const CopySource& source) {
  Bytes b;
  PutBE32(b, uin);
  PutBE32(b, target);
  PutBE32(b, 0);
  PutBE32(b, source.owner);
  PutField(b, source.key, 30);
  PutBE32(b, source.size);
  PutBE32(b, source.size);
  PutBE32(b, 1000);
  PutBE32(b, 2000);
  PutShort(b, source.name);
  PutShort(b, "");
  return b;
}

Bytes LinkBody(uint32_t uin, const std::string& key, const std::string& text) {
  Bytes b;
  PutBE32(b, uin);
  PutBE32(b, 0);
  PutField(b, key, 30);
  PutShort(b, text);
  return b;
}

Bytes PlayBody(uint32_t owner, const std::vector<PlayFile>& files) {
  Bytes b;
  PutBE32(b, owner);
  PutBE32(b, static_cast<uint32_t>(files.size()));
  for (const PlayFile& f : files) {
    PutField(b, f.key, 30);
    PutBE32(b, f.size);
    PutLong(b, f.name);
  }
  return b;
}

Bytes MailBody(uint32_t owner, const MailText& text, const std::vector<PlayFile>& files) {
  Bytes b;
  PutBE32(b, owner);
  PutLong(b, text.signature);
  PutBE32(b, 0);
  PutLong(b, text.sender);
  PutLong(b, text.recipients);
  PutLong(b, "");
  PutLong(b, "");
  PutLong(b, text.subject);
  PutLong(b, text.message);
  PutBE32(b, static_cast<uint32_t>(files.size()));
  for (const PlayFile& f : files) {
    PutField(b, f.key, 30);
    // Here the name comes before the size; PlayBody writes the same struct with the size first.
    PutLong(b, f.name);
    PutBE32(b, f.size);
  }
  return b;
}

Bytes LeaveBody(uint32_t friendUin) {
  Bytes b;
  PutField(b, std::to_string(friendUin), 30);
  PutBE32(b, 0x40);
  return b;
}

std::string MailAddress(const std::string& nickname, uint32_t uin, const std::string& domain) {
  return "\"" + Base64Encode(nickname.data(), nickname.size()) + "\"<" + std::to_string(uin) + "@" + domain + ">";
}

std::string TextOf(const Reply& r) {
  if (r.body.size() < 4) return "";
  const uint32_t n = GetBE32(r.body, 0);
  // The announced length must match the body exactly. Widening n to size_t first keeps a huge
  // value from wrapping around in 32 bits.
  if (r.body.size() != 4 + size_t{n}) return "";
  return std::string(r.body.begin() + 4, r.body.end());
}

std::vector<uint32_t> NumbersOf(const Reply& r, bool pairs) {
  std::vector<uint32_t> out;
  if (r.body.size() < 4) return out;
  const uint32_t n = GetBE32(r.body, 0);
  const size_t step = pairs ? 8 : 4;
  // A size that does not fit the count gives an empty list, the same as a count of 0. With pairs
  // and n = 2 the body must be 20 bytes, and the numbers are read at offsets 4 and 12.
  if (r.body.size() != 4 + step * n) return {};
  for (uint32_t i = 0; i < n; ++i) out.push_back(GetBE32(r.body, 4 + step * i));
  return out;
}

std::string PutFile(DiskClient& c, uint32_t parent, const std::string& name, const Bytes& content) {
  Reply r = c.Call(kCreateItem, CreateBody(parent, 0, static_cast<uint32_t>(content.size()), name));
  if (r.result != 0) return "";
  // Taken before the upload, because Read below overwrites r with the next reply.
  const std::string key = KeyOf(r);
  // An empty file goes straight to its finish, with no upload request at all.
  if (!content.empty()) {
    if (!c.Send(UploadRequest(key, 0, content)) || !c.Read(&r) || r.result != 0) return "";
  }
  return c.Call(kUploadFinish, KeyField(key)).result == 0 ? key : "";
}

uint32_t MakeFolder(DiskClient& c, uint32_t parent, const std::string& name) {
  Reply r = c.Call(kCreateItem, CreateBody(parent, 1, 0, name));
  if (r.result != 0 || r.body.size() < 30) return 0;
  // The reply holds the folder number as decimal text in a 30-byte field, and c_str() ends it at
  // the first zero. stoul throws when the field does not start with a number.
  return static_cast<uint32_t>(std::stoul(std::string(r.body.begin(), r.body.begin() + 30).c_str()));
}

Bytes Download(DiskClient& c, uint32_t owner, const std::string& key, uint32_t length) {
  Reply r = c.Call(kDownloadData, DownloadBody(owner, key, 0, length));
  // A refused download gives the single byte 0xEE, so it cannot pass for an empty file.
  return r.result == 0 ? r.body : Bytes{0xEE};
}

std::string Identify(const KxdiskdProcess& server, const LoginTokens& tokens, const std::vector<uint32_t>& uins) {
  httplib::Client client(server.address, server.httpPort);
  auto res = client.Post("/api/identify", httplib::Headers{{"Authorization", "Bearer " + HexText(tokens.valueAdded)}},
                         nlohmann::json{{"uins", uins}}.dump(), "application/json");
  if (!res || res->status != 200) return "";
  // With exceptions turned off, bad JSON gives a discarded value that is no object and ends as a
  // refusal. A reply without "code" is refused too, through the default of -1.
  nlohmann::json j = nlohmann::json::parse(res->body, nullptr, false);
  if (!j.is_object() || j.value("code", -1) != 0) return "";
  return j.value("identify", "");
}

int RunTool(std::vector<std::string> args, const std::string& stdoutPath) {
  std::vector<char*> argv;
  // The pointers lead into args, which is this function's own copy and stays alive until the
  // program has ended.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so args[0] must be the program's path; an empty args is not
  // allowed.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // pid is only meaningful when the spawn succeeded, so rc is tested before waitpid. A program
  // ended by a signal gives -1 as well.
  if (rc != 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

HttpResult Curl(const std::string& dir, const std::vector<std::string>& args, const std::string& url) {
  const std::string headers = dir + "/curl-headers", body = dir + "/curl-body", status = dir + "/curl-status";
  // Removes the last call's files, so that a request that writes no headers or body does not show
  // old ones.
  for (const std::string& f : {headers, body, status}) std::remove(f.c_str());
  // -g makes curl send brackets and braces in the URL as they are. Headers and body go to files of
  // their own, which leaves only the status code from -w on standard output, and RunTool puts that
  // in the status file.
  std::vector<std::string> all = {"/usr/bin/curl", "-s", "-g", "-D", headers, "-o", body, "-w", "%{http_code}"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(url);
  HttpResult result;
  // Only a curl that could not run or was killed stops here. If curl itself reports an error, the
  // files are still read; without any HTTP response it prints 000, which becomes status 0.
  if (RunTool(all, status) < 0) return result;
  const std::string code = ReadFile(status);
  result.status = code.empty() ? 0 : std::atoi(code.c_str());
  result.headers = ReadFile(headers);
  result.body = ReadFile(body);
  return result;
}

}  // namespace kx::servertest
