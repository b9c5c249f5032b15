// Requests of sharing, copies, links, play and mail written from the packet layouts, and the
// HTTP helpers (identify texts, curl) that the tests of these features use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/native/server/support/bytes.h"
#include "tests/native/server/support/kxdiskd_process.h"
#include "tests/native/server/support/raw_client.h"

namespace kx::servertest {

constexpr uint32_t kGetSharers = 8001, kListShared = 8002, kGetShareUsers = 8003, kSetShareUsers = 8004,
                   kPlayOnline = 8011, kSendMail = 8021, kCopyFromShare = 8022, kDownloadLink = 8023,
                   kActivatePortrait = 8025, kPutPortrait = 8026;
constexpr uint32_t kShareSet = 1, kShareCancel = 9;

Bytes UinBody(uint32_t uin);
// Identify text (as the folder name's long string), user, folder, mode, count, pairs.
Bytes SetShareBody(const std::string& identify, uint32_t uin, uint32_t folder, uint32_t mode,
                   const std::vector<uint32_t>& removed, const std::vector<uint32_t>& added);
Bytes ShareUsersBody(uint32_t folder, uint32_t uin);
Bytes DownloadBody(uint32_t owner, const std::string& key, uint32_t offset, uint32_t length);
Bytes DownloadServerBody(const std::string& key, uint32_t owner);
struct CopySource {
  uint32_t owner;
  std::string key;
  uint32_t size;
  std::string name;
};
Bytes CopyBody(uint32_t uin, uint32_t target, const CopySource& source);
Bytes LinkBody(uint32_t uin, const std::string& key, const std::string& text);
struct PlayFile {
  std::string key;
  uint32_t size;
  std::string name;
};
Bytes PlayBody(uint32_t owner, const std::vector<PlayFile>& files);
struct MailText {
  std::string signature, sender, recipients, subject, message;
};
Bytes MailBody(uint32_t owner, const MailText& text, const std::vector<PlayFile>& files);
// Delete of a friend's folder under the shared root: the friend's number, kind 2.
Bytes LeaveBody(uint32_t friendUin);
// "\"BASE64\"<uin@domain>"
std::string MailAddress(const std::string& nickname, uint32_t uin, const std::string& domain = "kxmail.local");

// The text of a reply that carries uint32 n and n bytes (links, play lists).
std::string TextOf(const Reply& r);
// uint32 n, then n numbers (pairs: every second number skipped).
std::vector<uint32_t> NumbersOf(const Reply& r, bool pairs);

// A file created, uploaded and finished; its key, or "" on failure.
std::string PutFile(DiskClient& c, uint32_t parent, const std::string& name, const Bytes& content);
// A new folder's number, or 0 on failure.
uint32_t MakeFolder(DiskClient& c, uint32_t parent, const std::string& name);
Bytes Download(DiskClient& c, uint32_t owner, const std::string& key, uint32_t length);

// POST /api/identify as the client's host does; the text, or "" when refused.
std::string Identify(const KxdiskdProcess& server, const LoginTokens& tokens, const std::vector<uint32_t>& uins);

struct HttpResult {
  int status = 0;
  std::string headers;
  std::string body;
};
// Runs a program (never through a shell) with its output in a file; its exit status, or -1.
int RunTool(std::vector<std::string> args, const std::string& stdoutPath);
// Runs curl with the arguments and the URL; files go to dir.
HttpResult Curl(const std::string& dir, const std::vector<std::string>& args, const std::string& url);

}  // namespace kx::servertest
