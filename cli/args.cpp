/*
 * Turns the words of a kxdisk command line into an Invocation, and produces the help text from the
 * same command table. ParseCommandLine reads global options, then the command, then that command's
 * options and operands in any mix. Only after the last word does it check operands and fill in
 * defaults, because an option may follow the operand it affects. The helpers share one error
 * string: the first message ends the loops, and the Take functions return true for "this word was
 * mine", even when its value was bad. Link options that need the service side, the recycle bin,
 * versions, check and find are handed on to helpers from other headers.
 */
#include "cli/args.h"

#include <cstdint>
#include <string_view>

#include "cli/bwlimit.h"
#include "cli/findargs.h"
#include "cli/remotepath.h"
#include "cli/serviceops.h"
#include "platform/textcodec.h"
#include "util/text.h"

namespace kx::cli {
namespace {

constexpr const char* kDefaultServer = "localhost";
// Text rather than a number, because ApplyDefaults appends it to the host name.
constexpr const char* kAccountsPort = "9980";

// One row per command. The name is what the user types; usage and summary feed both help pages. A
// summary starts in lower case and has no final period, because HelpText adds the capital and the
// period on a command's own page.
struct CommandInfo {
  Command command;
  const char* name;
  const char* usage;
  const char* summary;
};

// The order of the rows is the order in the general help. A command without a row cannot be typed,
// since ParseCommandLine gets its Command value from here.
const CommandInfo kCommands[] = {
    {Command::kLogin, "login", "login --uin N [--password-file F]",
     "sign in; prompts for the password without echo when no file is given"},
    {Command::kLogout, "logout", "logout", "end the session and remove its file"},
    {Command::kLs, "ls", "ls [--json] [REMOTE]", "one folder; REMOTE defaults to the own root"},
    {Command::kTree, "tree", "tree [--json] [REMOTE]", "a folder and everything below it"},
    {Command::kDf, "df", "df [--json]", "capacity, used, level, disk stamp"},
    {Command::kPut, "put", "put [--yes|--no] [--skip-bad-names] LOCAL... REMOTE_DIR", "upload files and folders"},
    {Command::kGet, "get", "get [--yes|--no] REMOTE... LOCAL_DIR", "download files and folders"},
    {Command::kResume, "resume", "resume [REMOTE...]",
     "continue unfinished uploads and downloads (all when none named)"},
    {Command::kMkdir, "mkdir", "mkdir [-p] REMOTE", "create a folder; -p also its missing parents, and an existing one is no error"},
    {Command::kMv, "mv", "mv REMOTE... REMOTE_DIR", "move items into a folder; a friend's items are copied"},
    {Command::kRename, "rename", "rename REMOTE NEWNAME", "rename an item"},
    {Command::kRemark, "remark", "remark REMOTE TEXT", "set an item's remark"},
    {Command::kRm, "rm", "rm [-r] REMOTE...", "delete items; a folder that holds anything needs -r (or a yes on the terminal)"},
    {Command::kPasswd, "passwd", "passwd set|change|remove [--password-file F] [--new-password-file F]",
     "set, change or remove the disk password"},
    {Command::kFind, "find", "find [--json] [--shared|--all] PATTERN [REMOTE]",
     "items whose names match, as the disk window's search finds them"},
    {Command::kLink, "link",
     "link REMOTE_FILE... | link REMOTE_FILE [--expire DURATION] [--password-file F] [--max-downloads N]",
     "the download link of each file, one a line"},
    {Command::kShare, "share", "share REMOTE_DIR --with UIN... | --remove UIN...",
     "share a folder with friends, or stop sharing it with some"},
    {Command::kShares, "shares", "shares [--json] REMOTE_DIR", "the friends a folder is shared with"},
    {Command::kMail, "mail", "mail --to UIN... --subject S [--message-file F] [--domain D] REMOTE_FILE...",
     "mail files of the disk to friends' mailboxes"},
    {Command::kMailbox, "mailbox", "mailbox [--json] | mailbox get MAIL_ID LOCAL_DIR",
     "the mail received, or the attachments of one mail into LOCAL_DIR"},
    {Command::kTrash, "trash", "trash ls [--json] | restore PATH | purge PATH|--all",
     "the recycle bin: deleted items with the path each had and when it was deleted"},
    {Command::kVersions, "versions", "versions [--json] PATH",
     "the contents a file had, newest first; 1 is the current one"},
    {Command::kRestore, "restore", "restore PATH --version N", "make an earlier content of a file the current one"},
    {Command::kCheck, "check", "check LOCAL REMOTE",
     "compare a local folder with a disk folder by size and checksum; lists what differs"},
};

// The match is exact and case-sensitive: abbreviations are not accepted, and null means there is
// no such command.
const CommandInfo* FindCommand(std::string_view name) {
  for (const CommandInfo& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// Falls back to the first row, login, when no row matches. kNone has no row, so CommandName and
// HelpText test for it before they call this.
const CommandInfo& InfoOf(Command command) {
  for (const CommandInfo& c : kCommands) {
    if (c.command == command) return c;
  }
  return kCommands[0];
}

// "--name VALUE" or "--name=VALUE" at args[*i]; false when args[*i] is not that option.
bool TakeValue(const std::vector<std::string>& args, size_t* i, std::string_view name, std::string* value,
               std::string* error) {
  // True means the option was recognised, not that its value is good, so callers must look at the
  // error too. In the two-word form *i is left on the value, and the caller's own ++i then steps
  // past it: with "--uin" at index 3, *i becomes 4 and reading goes on at 5. The next word is
  // taken whatever it looks like, even with a leading dash.
  const std::string& arg = args[*i];
  if (arg == name) {
    if (*i + 1 >= args.size()) {
      *error = std::string(name) + " needs a value";
      // Returning true with an error set keeps the caller from trying other options and reporting
      // an unknown one.
      value->clear();
      return true;
    }
    *value = args[++*i];
    if (value->empty()) *error = std::string(name) + " needs a value";
    return true;
  }
  // The size test makes arg[name.size()] a valid index, and the '=' test keeps a longer option
  // with the same beginning from matching. For "--data=/x" the name has 6 characters, arg[6] is
  // '=' and the value is "/x"; "--data=" gives an empty value and so an error.
  if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '=') {
    *value = arg.substr(name.size() + 1);
    if (value->empty()) *error = std::string(name) + " needs a value";
    return true;
  }
  return false;
}

// Checks the form only; the parsed path is dropped and nothing is asked of the service. Pass
// writable for an operand that must lie on the own disk: a friend's path is then refused although
// it parses.
bool CheckRemote(const std::string& text, bool writable, std::string* error) {
  RemotePath path;
  if (!ParseRemotePath(text, &path, error)) return false;
  if (writable && path.IsFriend()) {
    *error = "a friend's share can only be read: " + text;
    return false;
  }
  return true;
}

// Counts and forms of the operands, per command.
bool CheckOperands(Invocation& inv, std::string* error) {
  const std::vector<std::string>& ops = inv.operands;
  const size_t n = ops.size();
  // SIZE_MAX as the upper bound means any number. Where operands are indexed, this runs first in
  // the && chain, so the range check behind it sees only a count that fits.
  auto count = [&](size_t least, size_t most) {
    if (n >= least && n <= most) return true;
    *error = n < least ? "missing operand" : "too many operands";
    return false;
  };
  // The range is half open, from inclusive and to exclusive, so (n - 1, n) is just the last
  // operand. It stops at the first bad path, whose message is the one shown.
  auto remotes = [&](size_t from, size_t to, bool writable) {
    for (size_t i = from; i < to; ++i) {
      if (!CheckRemote(ops[i], writable, error)) return false;
    }
    return true;
  };
  // Receives converted names and texts that are then dropped; only whether the conversion succeeds
  // matters here.
  std::string gbk;
  switch (inv.command) {
    case Command::kLogin:
      if (inv.uin == 0) {
        *error = "login needs --uin N";
        return false;
      }
      return count(0, 0);
    case Command::kLogout:
    case Command::kDf:
      return count(0, 0);
    case Command::kLs:
    case Command::kTree:
      return count(0, 1) && remotes(0, n, false);
    case Command::kPut:
      // Only the destination is parsed as a disk path. The local sources before it are not
      // examined here.
      return count(2, SIZE_MAX) && remotes(n - 1, n, true);
    case Command::kGet:
      // The count has to come first: with no operands n - 1 would wrap round to SIZE_MAX and the
      // loop would read ops[0] of an empty vector.
      return count(2, SIZE_MAX) && remotes(0, n - 1, false);
    case Command::kResume:
      // No count check, because resume without operands means every unfinished transfer.
      return remotes(0, n, false);
    case Command::kMkdir: {
      if (!count(1, 1) || !remotes(0, 1, true)) return false;
      RemotePath path;
      // The result can be ignored, since remotes() has just parsed the same text successfully. The
      // root is turned away before names.back() is read, as it has no last name to check.
      ParseRemotePath(ops[0], &path, error);
      if (path.IsRoot()) {
        *error = "mkdir needs the name of the new folder";
        return false;
      }
      return ParseItemName(Utf8(path.names.back()), &gbk, error);
    }
    case Command::kMv:
      // A friend's items as sources are copied into the own disk.
      return count(2, SIZE_MAX) && remotes(0, n - 1, false) && remotes(n - 1, n, true);
    case Command::kRename:
      // The second operand is checked as a single item name, not as a path.
      return count(2, 2) && remotes(0, 1, true) && ParseItemName(ops[1], &gbk, error);
    case Command::kRemark:
      if (!count(2, 2) || !remotes(0, 1, true)) return false;
      if (!Utf8ToGbk(ops[1], &gbk)) {
        *error = "the remark cannot be written in the disk's character set (GBK)";
        return false;
      }
      return true;
    case Command::kRm:
      return count(1, SIZE_MAX) && remotes(0, n, true);
    case Command::kPasswd:
      if (inv.passwd == PasswdAction::kNone) {
        *error = "passwd needs set, change or remove";
        return false;
      }
      return count(0, 0);
    case Command::kFind:
      return CheckFindOperands(inv, error);
    case Command::kLink:
      // A link with an expiry, a password or a download limit is the HTTP side's, for one file.
      if (LinkOnServiceSide(inv)) return CheckServiceOperands(inv, error);
      // Passing true limits links to files of the own disk; a UIN:/path operand is refused. Mail
      // passes false and so takes a friend's files as well.
      return count(1, SIZE_MAX) && remotes(0, n, true);
    case Command::kShares:
      return count(1, 1) && remotes(0, 1, true);
    case Command::kShare:
      if (!inv.shareAdd && !inv.shareRemove) {
        *error = "share needs --with UIN... or --remove UIN...";
        return false;
      }
      // Catches "share DIR --with" with nothing behind it: the option set its flag, but no number
      // was collected.
      if (inv.shareUins.empty()) {
        *error = std::string(inv.shareAdd ? "--with" : "--remove") + " needs at least one user number";
        return false;
      }
      return count(1, 1) && remotes(0, 1, true);
    case Command::kMail:
      if (inv.mailTo.empty()) {
        *error = "mail needs --to UIN...";
        return false;
      }
      if (inv.subject.empty()) {
        *error = "mail needs --subject S";
        return false;
      }
      if (!Utf8ToGbk(inv.subject, &gbk)) {
        *error = "the subject cannot be written in the disk's character set (GBK)";
        return false;
      }
      return count(1, SIZE_MAX) && remotes(0, n, false);
    case Command::kMailbox:
      // Without operands the command lists the mail; with any, the first must be the word get.
      if (n == 0) return true;
      if (ops[0] != "get") {
        *error = "mailbox takes nothing, or get MAIL_ID LOCAL_DIR";
        return false;
      }
      if (!count(3, 3)) return false;
      // Digits only and at most 18 of them, so an accepted id is at most 999999999999999999, which
      // fits a signed 64-bit integer.
      if (ops[1].empty() || ops[1].size() > 18 || ops[1].find_first_not_of("0123456789") != std::string::npos) {
        *error = "not a mail id: " + ops[1];
        return false;
      }
      return true;
    case Command::kTrash:
    case Command::kVersions:
    case Command::kRestore:
    case Command::kCheck:
      return CheckServiceOperands(inv, error);
    case Command::kNone:
      break;
  }
  return true;
}

// The options a command takes; false when `arg` is none of them.
bool TakeCommandOption(const std::vector<std::string>& args, size_t* i, Invocation& inv, std::string* error) {
  const std::string& arg = args[*i];
  std::string value;
  // Tried before the switch, so it works for each command. TakeGlobalOption knows it too, for the
  // words ahead of the command, and both fill the same field.
  if (TakeValue(args, i, "--disk-password-file", &inv.global.diskPasswordFile, error)) return true;
  switch (inv.command) {
    case Command::kLogin:
      if (TakeValue(args, i, "--uin", &value, error)) {
        // The empty-error test keeps the "needs a value" message from being replaced by a
        // complaint about an empty number.
        if (error->empty() && !ParseUserNumber(value, &inv.uin)) *error = "not a user number: " + value;
        return true;
      }
      return TakeValue(args, i, "--password-file", &inv.passwordFile, error);
    case Command::kMail:
      // Only switches collecting on; ParseCommandLine picks up the numbers from the following
      // words. The form "--to=N" is therefore not recognised.
      if (arg == "--to") {
        inv.takingRecipients = true;
        return true;
      }
      return TakeValue(args, i, "--subject", &inv.subject, error) ||
             TakeValue(args, i, "--message-file", &inv.messageFile, error) ||
             TakeValue(args, i, "--domain", &inv.mailDomain, error);
    case Command::kShare:
      if (arg != "--with" && arg != "--remove") return false;
      // Each option is compared with the other's flag, so repeating the same one is allowed and
      // its numbers add up.
      if ((arg == "--with" && inv.shareRemove) || (arg == "--remove" && inv.shareAdd)) {
        *error = "--with and --remove exclude each other";
      }
      (arg == "--with" ? inv.shareAdd : inv.shareRemove) = true;
      return true;
    case Command::kLs:
    case Command::kTree:
    case Command::kDf:
    case Command::kShares:
    case Command::kMailbox:
      if (arg != "--json") return false;
      inv.json = true;
      return true;
    case Command::kTrash:
    case Command::kVersions:
    case Command::kRestore:
    case Command::kCheck:
    case Command::kLink:
      return TakeServiceOption(args, i, inv, error);
    case Command::kPut:
    case Command::kGet:
      // put and get share this case, so the command is tested again: --checksum belongs to get
      // alone, and after put it falls through to the --yes/--no test and is refused.
      if (inv.command == Command::kGet && arg == "--checksum") {
        inv.checksum = true;
        return true;
      }
      if (inv.command == Command::kPut && arg == "--skip-bad-names") {
        inv.skipBadNames = true;
        return true;
      }
      if (arg != "--yes" && arg != "--no") return false;
      {
        // kAsk stands for "neither given yet". Repeating --yes is harmless, but --yes followed by
        // --no finds kYes stored against the new kNo and sets the error.
        const ReplacePolicy policy = arg == "--yes" ? ReplacePolicy::kYes : ReplacePolicy::kNo;
        if (inv.replace != ReplacePolicy::kAsk && inv.replace != policy) *error = "--yes and --no exclude each other";
        inv.replace = policy;
      }
      return true;
    case Command::kFind:
      // The index is not passed on, so a find option cannot take the following word as its value.
      return TakeFindOption(arg, inv, error);
    case Command::kMkdir:
      if (arg != "-p" && arg != "--parents") return false;
      inv.parents = true;
      return true;
    case Command::kRm:
      if (arg != "-r" && arg != "-R" && arg != "--recursive") return false;
      inv.recursive = true;
      return true;
    case Command::kPasswd:
      return TakeValue(args, i, "--password-file", &inv.passwordFile, error) ||
             TakeValue(args, i, "--new-password-file", &inv.newPasswordFile, error);
    // Commands without options of their own end here; false lets ParseCommandLine try the global
    // ones next.
    default:
      return false;
  }
}

// A global option at args[*i], before or after the command; false when it is none.
bool TakeGlobalOption(const std::vector<std::string>& args, size_t* i, GlobalOptions& g, std::string* error) {
  const std::string& arg = args[*i];
  if (arg == "--quiet" || arg == "-q") {
    g.quiet = true;
    return true;
  }
  if (arg == "--refresh") {
    g.refresh = true;
    return true;
  }
  std::string value;
  if (TakeValue(args, i, "--transfers", &value, error)) {
    if (!error->empty()) return true;
    // The length and digit tests come before std::stoi, which throws on text that is no number or
    // is out of range; the || below skips the conversion when they fail. "08" is accepted as 8,
    // "0" and "33" fail the range test, and "100" is already too long.
    const bool digits = !value.empty() && value.size() <= 2 && value.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(value) < 1 || std::stoi(value) > 32) {
      *error = "--transfers takes a number from 1 to 32, not \"" + value + "\"";
    } else {
      g.transfers = std::stoi(value);
    }
    return true;
  }
  if (TakeValue(args, i, "--retries", &value, error)) {
    if (!error->empty()) return true;
    // Up to three digits here, so that 100 can be given. "999" passes this test and fails the
    // range test; 0 is allowed and there is no lower bound to check, as a minus sign is no digit.
    const bool digits = !value.empty() && value.size() <= 3 && value.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(value) > 100) {
      *error = "--retries takes a number from 0 to 100, not \"" + value + "\"";
    } else {
      g.retries = std::stoi(value);
    }
    return true;
  }
  if (TakeValue(args, i, "--bwlimit", &value, error)) {
    // One value sets both limits, so both are handed to the parser together.
    if (error->empty() && !ParseBandwidth(value, &g.uploadLimit, &g.downloadLimit)) {
      *error = "--bwlimit takes RATE or UPLOAD:DOWNLOAD (512k, 10M, off): " + value;
    }
    return true;
  }
  // These are stored as given. An empty field means "not given" to ApplyDefaults, which is why
  // TakeValue refuses empty values.
  return TakeValue(args, i, "--server", &g.server, error) || TakeValue(args, i, "--accounts", &g.accounts, error) ||
         TakeValue(args, i, "--data", &g.data, error) ||
         TakeValue(args, i, "--disk-password-file", &g.diskPasswordFile, error);
}

// An unset variable, an empty one and a missing lookup function all give an empty string, so
// callers need a single test.
std::string Lookup(const EnvironmentLookup& env, const char* name) {
  const char* v = env ? env(name) : nullptr;
  return v != nullptr ? std::string(v) : std::string();
}

void ApplyDefaults(GlobalOptions& g, const EnvironmentLookup& env) {
  // The option wins, then the environment, then the built-in name. The server must be settled
  // before the accounts address, which is built from it.
  if (g.server.empty()) g.server = Lookup(env, "KXDISK_SERVER");
  if (g.server.empty()) g.server = kDefaultServer;
  if (g.accounts.empty()) g.accounts = Lookup(env, "KXDISK_ACCOUNTS");
  if (g.accounts.empty()) {
    // An IPv6 literal needs its brackets to take a port.
    const bool v6 = g.server.find(':') != std::string::npos && g.server.front() != '[';
    // "localhost" becomes "localhost:9980", "::1" becomes "[::1]:9980", and "[::1]" keeps its own
    // brackets.
    g.accounts = (v6 ? "[" + g.server + "]" : g.server) + ":" + kAccountsPort;
  }
  // May stay empty when neither variable is usable; ParseCommandLine then reports it.
  if (g.data.empty()) {
    const std::string xdg = Lookup(env, "XDG_DATA_HOME");
    const std::string home = Lookup(env, "HOME");
    // Relative values are to be ignored, as the base directory rules say.
    if (!xdg.empty() && xdg.front() == '/') {
      g.data = xdg + "/kxdisk";
    } else if (!home.empty()) {
      g.data = home + "/.local/share/kxdisk";
    }
  }
}

}  // namespace

ParseResult ParseCommandLine(const std::vector<std::string>& args, const EnvironmentLookup& env) {
  ParseResult r;
  // References into the result, so each early return carries what was parsed and the message. ok
  // stays unset except for help and at the very end.
  Invocation& inv = r.invocation;
  std::string& error = r.error;
  size_t i = 0;
  // Global options up to the command.
  for (; i < args.size() && error.empty(); ++i) {
    const std::string& arg = args[i];
    // Help ends parsing at once with the command still kNone; later words are not looked at, and
    // no data folder is needed.
    if (arg == "--help" || arg == "-h") {
      inv.help = true;
      r.ok = true;
      return r;
    }
    if (TakeGlobalOption(args, &i, inv.global, &error)) {
    } else if (!arg.empty() && arg[0] == '-') {
      error = "unknown option " + arg;
    } else {
      // Leaves without the ++i, so i stands on the command itself.
      break;
    }
  }
  // Tested before the end of the words, so that "--data" without a value is reported as such and
  // not as a missing command.
  if (!error.empty()) return r;
  if (i >= args.size()) {
    error = "no command given";
    return r;
  }
  const CommandInfo* info = FindCommand(args[i]);
  if (info == nullptr) {
    error = "unknown command \"" + args[i] + "\"";
    return r;
  }
  inv.command = info->command;
  bool operandsOnly = false;
  for (++i; i < args.size() && error.empty(); ++i) {
    const std::string& arg = args[i];
    if (!operandsOnly && (arg == "--help" || arg == "-h")) {
      inv.help = true;
      r.ok = true;
      return r;
    }
    // mail --to takes the numbers that follow it.
    if (inv.takingRecipients) {
      // Numbers are collected until a word is not one, and that word is then handled normally in
      // the same pass. If 10 and 20 parse as user numbers, "--to 10 20 --subject S" stores both
      // and goes on with --subject. A file whose name is a number needs "--" in between, as in
      // "--to 10 -- 2024", which also ends the run.
      uint32_t uin = 0;
      if (!arg.empty() && arg[0] != '-' && ParseUserNumber(arg, &uin)) {
        inv.mailTo.push_back(uin);
        continue;
      }
      inv.takingRecipients = false;
    }
    // The "--" itself is dropped, and later words are not read as options, even with a leading
    // dash. A lone "-" is an operand as well.
    if (!operandsOnly && arg == "--") {
      operandsOnly = true;
    } else if (!operandsOnly && arg.size() > 1 && arg[0] == '-') {
      // A command's own options first: passwd's --password-file is not the global one.
      if (!TakeCommandOption(args, &i, inv, &error) && error.empty() &&
          !TakeGlobalOption(args, &i, inv.global, &error)) {
        error = "unknown option " + arg + " for " + info->name;
      }
    } else if (inv.command == Command::kShare && (inv.shareAdd || inv.shareRemove) && !inv.operands.empty()) {
      // The folder is the first plain word, on either side of the option: "share docs --with 5 7"
      // and "share --with docs 5 7" both keep docs as the operand and read 5 and 7 as user
      // numbers.
      uint32_t uin = 0;
      if (!ParseUserNumber(arg, &uin)) {
        error = "not a user number: " + arg;
      } else {
        inv.shareUins.push_back(uin);
      }
    } else if (inv.command == Command::kPasswd && inv.passwd == PasswdAction::kNone && !operandsOnly) {
      // Only the first plain word names the action. Any later one becomes an operand, which
      // CheckOperands refuses because passwd takes none.
      if (arg == "set") {
        inv.passwd = PasswdAction::kSet;
      } else if (arg == "change") {
        inv.passwd = PasswdAction::kChange;
      } else if (arg == "remove") {
        inv.passwd = PasswdAction::kRemove;
      } else {
        error = "passwd takes set, change or remove, not \"" + arg + "\"";
      }
    } else {
      inv.operands.push_back(arg);
    }
  }
  if (!error.empty()) return r;
  // A port here is a common slip: the ports come from discovery, on port 9910 of the host.
  if (inv.global.server.find(':') != std::string::npos && inv.global.server.find(']') == std::string::npos &&
      inv.global.server.find(':') == inv.global.server.rfind(':')) {
    // Exactly one colon and no bracket marks a host with a port, such as "host:9910". "::1" has
    // two colons and "[::1]" has a bracket, so IPv6 addresses pass.
    error = "--server takes a host without a port (the service's ports come from discovery on port 9910); got \"" +
            inv.global.server + "\"";
    return r;
  }
  // Comes after all options, since the checks read fields they set, and before the defaults, so a
  // usage error is reported ahead of a missing data folder.
  if (!CheckOperands(inv, &error)) return r;
  ApplyDefaults(inv.global, env);
  if (inv.command == Command::kMail && inv.mailDomain.empty()) inv.mailDomain = Lookup(env, "KXDISK_MAIL_DOMAIN");
  if (inv.command == Command::kMail && inv.mailDomain.empty()) inv.mailDomain = "kxmail.local";
  if (inv.global.data.empty()) {
    error = "no data folder: give --data DIR or set XDG_DATA_HOME or HOME";
    return r;
  }
  r.ok = true;
  return r;
}

// Zero and an empty file name mean the option was not given; one of the three is enough. The
// answer is final only once all options are read.
bool LinkOnServiceSide(const Invocation& inv) {
  return inv.command == Command::kLink &&
         (inv.expireSeconds != 0 || inv.maxDownloads != 0 || !inv.passwordFile.empty());
}

// Without the kNone test InfoOf would answer "login".
const char* CommandName(Command command) { return command == Command::kNone ? "" : InfoOf(command).name; }

// kNone gives the general page; any other command gives its usage, its summary, any extra text
// from the switch and the closing note on protected disks.
std::string HelpText(Command command) {
  if (command != Command::kNone) {
    const CommandInfo& c = InfoOf(command);
    std::string summary = c.summary;
    // Changes only ASCII letters and does not depend on the locale: 's' is 115, and 115 - 97 + 65
    // is 83, 'S'.
    if (!summary.empty() && summary[0] >= 'a' && summary[0] <= 'z')
      summary[0] = static_cast<char>(summary[0] - 'a' + 'A');
    std::string text = "usage: kxdisk [GLOBAL OPTIONS] " + std::string(c.usage) + "\n\n" + summary + ".\n";
    switch (command) {
      case Command::kLogin:
        text +=
            "\nThe password is read from the first line of F (/dev/stdin for a pipe), or asked for on\n"
            "the terminal without echo; it is never taken on the command line.\n"
            "The session is kept in DATA/UIN/session (mode 0600) until logout.\n";
        break;
      case Command::kLs:
      case Command::kTree:
        // The two commands share the path rules and differ in the JSON part. The branches are
        // std::string because + cannot join two string literals.
        text +=
            "\nREMOTE is a path of display names between \"/\", relative to the own root,\n"
            "or UIN:/path inside the folders the friend UIN shares.\n" +
            (command == Command::kTree
                 ? std::string("--json prints one object for REMOTE with name, type, is_dir, size, mtime,\n"
                               "key or id, attributes, remark and partial; a folder holds its items in\n"
                               "\"children\", each such an object, to any depth.\n")
                 : std::string("--json prints an array of objects with name, path, type, is_dir, size, mtime,\n"
                               "key or id, attributes, remark and partial.\n"));
        break;
      case Command::kMv:
        text +=
            "\nREMOTE_DIR is a folder of the own disk. Items of a friend's share (UIN:/path) cannot\n"
            "be taken from the friend: they are copied into REMOTE_DIR, folders with their contents.\n";
        break;
      case Command::kResume:
        text +=
            "\nUnfinished uploads continue from what the service holds, when the local file is\n"
            "where it was and of the same size; unfinished downloads from their break point.\n"
            "Running the same put or get again does the same for its files.\n";
        break;
      case Command::kPasswd:
        text +=
            "\nchange and remove read the current disk password from --password-file F (or\n"
            "--disk-password-file F, or the terminal); set and change the new one from\n"
            "--new-password-file F, or ask for it twice on the terminal.\n";
        break;
      case Command::kPut:
      case Command::kGet:
        text +=
            "\n--yes and --no answer the replace question for every file; without them it is\n"
            "asked per file on a terminal and answered \"no\" without one.\n";
        // Follows the text shared with get, as only put checks names before sending.
        if (command == Command::kPut) {
          text +=
              "\nEvery name inside the folders is checked before anything is sent: a name the disk\n"
              "cannot take (no GBK form, or refused by the service) is reported by its path and the\n"
              "put fails with nothing uploaded; --skip-bad-names leaves those files and folders out\n"
              "(each reported) and uploads the rest.\n";
        }
        break;
      case Command::kFind:
        text += FindHelp();
        break;
      case Command::kShare:
        text +=
            "\nThe folder of the own disk comes first, then --with or --remove and the friends'\n"
            "user numbers. Friends already sharing it keep it; a number that is no friend is refused\n"
            "and nothing changes.\n";
        break;
      case Command::kMail:
        text +=
            "\n--to takes the user numbers that follow it. The message is the text of F (UTF-8).\n"
            "Mailboxes are UIN@D on the service; D is --domain, else KXDISK_MAIL_DOMAIN, else\n"
            "kxmail.local (the service's default). Only friends can be mailed.\n";
        break;
      case Command::kMailbox:
        text +=
            "\nLists each mail with its id, sender, time, subject and attachments (--json: the\n"
            "service's objects). \"mailbox get ID DIR\" downloads the attachments of mail ID into DIR.\n";
        break;
      default:
        break;
    }
    // Stands outside the switch because the option is accepted with each command.
    text += "\nA protected disk asks for its password, or reads it with --disk-password-file F.\n";
    return text;
  }
  std::string text =
      "usage: kxdisk [GLOBAL OPTIONS] COMMAND [ARGS]\n\n"
      "The command-line client of the network disk.\n\n"
      "Global options:\n"
      "  --server HOST          service host that discovery starts from: a host, no port (its port\n"
      "                         9910 tells the others; KXDISK_SERVER, else localhost)\n"
      "  --accounts HOST:PORT   accounts service (KXDISK_ACCOUNTS, else the server host on port 9980)\n"
      "  --data DIR             data folder ($XDG_DATA_HOME/kxdisk)\n"
      "  --quiet                no progress and no notes, only errors\n"
      "  --disk-password-file F the disk password of a protected disk\n"
      "  --retries N            retries of a broken transfer, after 1, 2, 4... s (default 3)\n"
      "  --refresh              list the whole disk even when the kept listing is current\n"
      "  --transfers N          files a get or put moves at once, each on its own connection\n"
      "                         (default 4)\n"
      "  --bwlimit RATE[:RATE]  upload and download limit (512k, 10M; UPLOAD:DOWNLOAD; off)\n"
      "  --version              prints the version (alone)\n"
      "Global options may also follow the command.\n\n"
      "Commands:\n";
  // Built from the table, so a new row shows up here without further change.
  for (const CommandInfo& c : kCommands) {
    text += "  " + std::string(c.usage) + "\n      " + c.summary + "\n";
  }
  text +=
      "\nExit status:\n"
      "  0  everything succeeded\n"
      "  1  something failed\n"
      "  2  usage error\n"
      "  3  a remote folder not found\n"
      "  4  a remote or local file not found\n"
      "  5  a temporary failure (network, the service busy, retries used up): try again later\n"
      "  9  nothing transferred: every file was left because no terminal could answer the\n"
      "     replace question (give --yes or --no)\n"
      "\"kxdisk COMMAND --help\" describes one command.\n";
  return text;
}

}  // namespace kx::cli
