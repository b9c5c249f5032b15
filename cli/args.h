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
  // On the service's HTTP side (serviceops.h).
  kTrash,
  kVersions,
  kRestore,
  kCheck,
  kLink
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
  uint64_t uploadLimit = 0;  // bytes per second, 0: none (--bwlimit)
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

const char* CommandName(Command command);
// The program's help, or a command's.
std::string HelpText(Command command);

}  // namespace kx::cli
