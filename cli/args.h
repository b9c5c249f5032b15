// The command line of kxdisk: global options with their defaults, one command and its
// arguments. Parsing never touches the network or the disk; texts stay UTF-8 here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kx::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoFolder = 3;   // a remote folder not found
constexpr int kExitNoFile = 4;     // a remote or local file not found
constexpr int kExitTemporary = 5;  // network, a busy service, retries used up: trying later may do
constexpr int kExitNothingDone = 9;  // every file left because no answer could be asked

// The engine's default: three retries of a broken transfer.
constexpr int kDefaultRetries = 3;

enum class Command {
  kNone,
  kLogin,
  kLogout,
  kLs,
  kTree,
  kDf,
  kPut,
  kGet,
  kResume,
  kMkdir,
  kMv,
  kRename,
  kRemark,
  kRm,
  kPasswd,
  kFind,
  kLink,
  kShare,
  kShares,
  kMailbox,
  kMail,
  // On the service's HTTP side (serviceops.h).
  kTrash,
  kVersions,
  kRestore,
  kCheck
};

// What to answer when a transfer meets an item of the same name.
enum class ReplacePolicy { kAsk, kYes, kNo };

enum class PasswdAction { kNone, kSet, kChange, kRemove };

struct GlobalOptions {
  std::string server;    // discovery host
  std::string accounts;  // host:port
  std::string data;      // the data folder
  bool quiet = false;
  std::string diskPasswordFile;
  int retries = kDefaultRetries;  // --retries N: retries of a broken transfer
  bool refresh = false;           // --refresh: list the disk even when the cache is current
  int transfers = 4;              // --transfers N: engines (connections) over the files of a get
  uint64_t uploadLimit = 0;        // bytes per second, 0: none (--bwlimit)
  uint64_t downloadLimit = 0;
};

struct Invocation {
  GlobalOptions global;
  Command command = Command::kNone;
  bool help = false;  // --help for the program (kNone) or the command
  bool json = false;
  uint32_t uin = 0;
  std::string passwordFile;
  std::string newPasswordFile;
  ReplacePolicy replace = ReplacePolicy::kAsk;
  bool skipBadNames = false;  // put --skip-bad-names
  PasswdAction passwd = PasswdAction::kNone;
  bool findShared = false;  // find --shared, or --all with findOwn
  bool findOwn = true;
  bool parents = false;    // mkdir -p
  bool recursive = false;  // rm -r
  bool shareAdd = false;            // share --with
  bool shareRemove = false;         // share --remove
  std::vector<uint32_t> shareUins;  // the friends after --with or --remove
  std::vector<uint32_t> mailTo;     // mail --to
  std::string subject;              // mail --subject (UTF-8)
  std::string messageFile;          // mail --message-file
  bool takingRecipients = false;    // while parsing: after --to
  std::string mailDomain;           // mail --domain, else KXDISK_MAIL_DOMAIN, else the service's default
  bool all = false;       // trash purge --all
  uint32_t version = 0;   // restore --version N
  bool checksum = false;  // get --checksum
  uint64_t expireSeconds = 0;  // link --expire
  uint32_t maxDownloads = 0;   // link --max-downloads
  std::vector<std::string> operands;
};

// Reads an environment variable; null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

struct ParseResult {
  bool ok = false;
  std::string error;  // for the usage message
  Invocation invocation;
};

ParseResult ParseCommandLine(const std::vector<std::string>& args, const EnvironmentLookup& env);

// link with --expire, --password-file or --max-downloads: a link of the service's HTTP side.
bool LinkOnServiceSide(const Invocation& inv);

const char* CommandName(Command command);
// The program's help, or a command's.
std::string HelpText(Command command);

}  // namespace kx::cli
