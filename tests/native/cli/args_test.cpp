// The command line of kxdisk: defaults from the environment, what each command accepts and
// what it refuses as a usage error.
#include "cli/args.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kx::cli {
namespace {

using Env = std::map<std::string, std::string>;

// Stands in for the process environment with a map, so no result depends on the machine the tests
// run on. Unless a test passes its own, HOME is the one variable set, which is enough for a
// default data folder. A test that passes an Env replaces that default entirely, HOME included.
ParseResult Parse(const std::vector<std::string>& args, const Env& env = {{"HOME", "/home/u"}}) {
  // The lookup hands out pointers into env's own strings. They stay valid while env lives, which
  // for the default argument is until the end of the full expression that calls Parse.
  return ParseCommandLine(args, [&env](const char* name) -> const char* {
    auto it = env.find(name);
    // Null means unset, as with getenv; a variable set to an empty text would come back as a
    // pointer to "" instead.
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

// Each row is parsed with its own environment, and the three resolved settings are compared. An
// option wins over its variable, and a variable over the built-in value.
TEST(KxdiskArgs, GlobalDefaultsComeFromOptionsThenTheEnvironmentThenBuiltIns) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Env env;
    std::string server, accounts, data;
  };
  // Accounts is derived when neither its option nor its variable is given: the chosen server plus
  // port 9980, so disk.example gives disk.example:9980. For ::1 the brackets are needed, since the
  // port's colon could not be told from those of the address. The row with --data carries no HOME,
  // as nothing has to be derived for the data folder there.
  const Case cases[] = {
      {"built-in", {"df"}, {{"HOME", "/home/u"}}, "localhost", "localhost:9980", "/home/u/.local/share/kxdisk"},
      {"XDG_DATA_HOME",
       {"df"},
       {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/xdg"}},
       "localhost",
       "localhost:9980",
       "/xdg/kxdisk"},
      {"a relative XDG_DATA_HOME is ignored",
       {"df"},
       {{"HOME", "/h"}, {"XDG_DATA_HOME", "rel"}},
       "localhost",
       "localhost:9980",
       "/h/.local/share/kxdisk"},
      {"accounts follow the server",
       {"--server", "disk.example", "df"},
       {{"HOME", "/h"}},
       "disk.example",
       "disk.example:9980",
       "/h/.local/share/kxdisk"},
      {"environment",
       {"df"},
       {{"HOME", "/h"}, {"KXDISK_SERVER", "s.env"}, {"KXDISK_ACCOUNTS", "a.env:1"}},
       "s.env",
       "a.env:1",
       "/h/.local/share/kxdisk"},
      {"options beat the environment",
       {"--server=s.opt", "--accounts", "a.opt:2", "--data", "/d", "df"},
       {{"KXDISK_SERVER", "s.env"}, {"KXDISK_ACCOUNTS", "a.env:1"}},
       "s.opt",
       "a.opt:2",
       "/d"},
      {"an IPv6 server takes brackets for the accounts port",
       {"--server", "::1", "df"},
       {{"HOME", "/h"}},
       "::1",
       "[::1]:9980",
       "/h/.local/share/kxdisk"},
  };
  for (const Case& c : cases) {
    const ParseResult r = Parse(c.args, c.env);
    // ASSERT leaves the whole test at the first refused row, because the fields of a failed parse
    // are not worth comparing. The EXPECT lines below let the remaining rows run.
    ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
    EXPECT_EQ(c.server, r.invocation.global.server) << c.what;
    EXPECT_EQ(c.accounts, r.invocation.global.accounts) << c.what;
    EXPECT_EQ(c.data, r.invocation.global.data) << c.what;
  }
}

// The table checks that a command line is accepted, which command it selects and how many operands
// remain. The single checks after it look at the values the options store.
TEST(KxdiskArgs, EachCommandTakesItsOptionsAndOperands) {
  struct Case {
    std::vector<std::string> args;
    Command command;
    size_t operands;
  };
  // The count shows which words an option or action has consumed. "share 资料 --with 10002 10003"
  // leaves 1, since both numbers belong to --with. "passwd set" leaves 0 because set becomes the
  // action, while "mailbox get 12 ." leaves 3 because get stays an operand. After "--", -dash-file
  // counts as an operand. The number 4294967295 is the largest that fits in 32 bits.
  const Case cases[] = {
      {{"login", "--uin", "10001"}, Command::kLogin, 0},
      {{"login", "--uin=4294967295", "--password-file", "/p"}, Command::kLogin, 0},
      {{"logout"}, Command::kLogout, 0},
      {{"ls"}, Command::kLs, 0},
      {{"ls", "--json", "我的文档/a"}, Command::kLs, 1},
      {{"ls", "10002:/共享资料"}, Command::kLs, 1},
      {{"tree", "--json"}, Command::kTree, 0},
      {{"df", "--json"}, Command::kDf, 0},
      {{"put", "--yes", "a", "b", "我的文档"}, Command::kPut, 3},
      {{"put", "--", "-dash-file", "/"}, Command::kPut, 2},
      {{"get", "--no", "10002:/共享资料/x", "."}, Command::kGet, 2},
      {{"resume"}, Command::kResume, 0},
      {{"resume", "a", "b"}, Command::kResume, 2},
      {{"mkdir", "新建"}, Command::kMkdir, 1},
      {{"mv", "a", "b", "c"}, Command::kMv, 3},
      {{"rename", "a", "新名字"}, Command::kRename, 2},
      {{"remark", "a", "说明 文字"}, Command::kRemark, 2},
      {{"rm", "a", "b"}, Command::kRm, 2},
      {{"passwd", "set", "--new-password-file", "/n"}, Command::kPasswd, 0},
      {{"ls", "--disk-password-file", "/dp"}, Command::kLs, 0},
      {{"--disk-password-file=/dp", "--quiet", "df"}, Command::kDf, 0},
      {{"mkdir", "-p", "a/b/c"}, Command::kMkdir, 1},
      {{"rm", "-r", "a"}, Command::kRm, 1},
      {{"ls", "--server", "h", "a", "--quiet"}, Command::kLs, 1},
      {{"get", "a", ".", "--retries", "0", "--refresh"}, Command::kGet, 2},
      {{"get", "--transfers", "8", "a", "."}, Command::kGet, 2},
      {{"link", "a", "b/c"}, Command::kLink, 2},
      {{"link", "--expire", "2h", "a"}, Command::kLink, 1},
      {{"get", "a", ".", "--bwlimit", "512k:1M"}, Command::kGet, 2},
      {{"share", "资料", "--with", "10002", "10003"}, Command::kShare, 1},
      {{"share", "资料", "--remove", "10002"}, Command::kShare, 1},
      {{"shares", "--json", "资料"}, Command::kShares, 1},
      {{"mail", "--to", "10002", "10003", "--subject", "报告", "a", "b"}, Command::kMail, 2},
      {{"mailbox"}, Command::kMailbox, 0},
      {{"mailbox", "get", "12", "."}, Command::kMailbox, 3},
  };
  for (const Case& c : cases) {
    const ParseResult r = Parse(c.args);
    ASSERT_TRUE(r.ok) << c.args[0] << ": " << r.error;
    EXPECT_EQ(c.command, r.invocation.command) << c.args[0];
    EXPECT_EQ(c.operands, r.invocation.operands.size()) << c.args[0];
    // A help request is accepted without its operands being checked, so a row that set this flag
    // by mistake could pass without proving anything.
    EXPECT_FALSE(r.invocation.help);
  }

  // From here on the invocation is read without looking at ok, so a command line that is wrongly
  // refused shows up as a wrong value and not as its error text.
  const Invocation login = Parse({"login", "--uin", "10001", "--password-file", "/p"}).invocation;
  EXPECT_EQ(10001u, login.uin);
  EXPECT_EQ("/p", login.passwordFile);
  EXPECT_EQ(ReplacePolicy::kYes, Parse({"put", "--yes", "a", "/"}).invocation.replace);
  // Only a link with a rule or an expiry is the HTTP side's.
  EXPECT_FALSE(LinkOnServiceSide(Parse({"link", "a", "b"}).invocation));
  // The first list spells out its type so that the element type of the braced range can be
  // deduced; the other two convert to it. The last one puts its option after the operand, which
  // must count just the same.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"link", "--expire", "1d", "a"},
                                               {"link", "--password-file", "/p", "a"},
                                               {"link", "a", "--max-downloads=2"}}) {
    EXPECT_TRUE(LinkOnServiceSide(Parse(args).invocation)) << args[1];
  }
  // The rate before the colon is for upload, the one after it for download. M is binary: 1M is
  // 1024 * 1024 = 1048576.
  const Invocation limited = Parse({"put", "a", "/", "--bwlimit", "1M:2M"}).invocation;
  EXPECT_EQ(1024u * 1024, limited.global.uploadLimit);
  EXPECT_EQ(2u * 1024 * 1024, limited.global.downloadLimit);
  EXPECT_EQ(ReplacePolicy::kNo, Parse({"get", "a", "--no", "."}).invocation.replace);
  // With neither --yes nor --no the policy is to ask.
  EXPECT_EQ(ReplacePolicy::kAsk, Parse({"get", "a", "."}).invocation.replace);
  EXPECT_EQ(PasswdAction::kRemove, Parse({"passwd", "remove"}).invocation.passwd);
  EXPECT_EQ("/dp", Parse({"ls", "--disk-password-file", "/dp"}).invocation.global.diskPasswordFile);
  EXPECT_TRUE(Parse({"--quiet", "df"}).invocation.global.quiet);
  EXPECT_EQ("-dash-file", Parse({"put", "--", "-dash-file", "/"}).invocation.operands[0]);

  // Global options after the command mean what they mean before it.
  const Invocation after = Parse({"get", "a", ".", "--server=s.late", "-q", "--retries", "7", "--refresh"}).invocation;
  EXPECT_EQ("s.late", after.global.server);
  // The server arrives last here, yet accounts still follows it. The default therefore has to be
  // derived after the whole line is read, not when the command word is met.
  EXPECT_EQ("s.late:9980", after.global.accounts);
  EXPECT_TRUE(after.global.quiet);
  EXPECT_EQ(7, after.global.retries);
  EXPECT_TRUE(after.global.refresh);
  const Invocation plain = Parse({"get", "a", "."}).invocation;
  // The values without options: 3 retries and no refresh, and further down 4 transfers.
  EXPECT_EQ(3, plain.global.retries);
  EXPECT_FALSE(plain.global.refresh);
  // The table above proves that -p is accepted; this proves that the long spelling sets the flag.
  EXPECT_TRUE(Parse({"mkdir", "--parents", "a/b"}).invocation.parents);
  EXPECT_FALSE(Parse({"mkdir", "a"}).invocation.parents);
  EXPECT_TRUE(Parse({"rm", "a", "-R"}).invocation.recursive);
  // passwd's own --password-file is the current disk password, not a global option.
  EXPECT_EQ("/p", Parse({"passwd", "change", "--password-file", "/p"}).invocation.passwordFile);
  // After "--" an option's spelling is an operand.
  EXPECT_EQ("--quiet", Parse({"rm", "--", "--quiet"}).invocation.operands[0]);
  // The same word must not act twice: once taken as an operand it leaves the global flag alone.
  EXPECT_FALSE(Parse({"rm", "--", "--quiet"}).invocation.global.quiet);

  EXPECT_EQ(4, plain.global.transfers);
  EXPECT_EQ(8, Parse({"get", "--transfers=8", "a", "."}).invocation.global.transfers);
  const Invocation share = Parse({"share", "资料", "--with", "10002", "10003"}).invocation;
  EXPECT_TRUE(share.shareAdd);
  // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
  // separate macro arguments.
  EXPECT_EQ((std::vector<uint32_t>{10002, 10003}), share.shareUins);
  EXPECT_EQ("资料", share.operands[0]);
  // The operand "7" could pass for a user number. The list of --to has ended at --subject, which
  // takes just S, so 7 must end up among the operands and not among the recipients.
  const Invocation mail = Parse({"mail", "--to", "10002", "10003", "--subject", "S", "7", "b"}).invocation;
  EXPECT_EQ((std::vector<uint32_t>{10002, 10003}), mail.mailTo) << "--to ends at the next option";
  EXPECT_EQ("S", mail.subject);
  EXPECT_EQ((std::vector<std::string>{"7", "b"}), mail.operands);
  // The domain used when --domain is not given.
  EXPECT_EQ("kxmail.local", mail.mailDomain);
  EXPECT_EQ("d.example", Parse({"mail", "--to", "1", "--subject", "S", "--domain", "d.example", "a"}).invocation.mailDomain);
}

// Help has to get through where the same line without it would be refused, and it must still know
// which command it was asked for.
TEST(KxdiskArgs, HelpIsAnsweredForTheProgramAndEachCommandWhateverElseIsThere) {
  EXPECT_TRUE(Parse({"--help"}).invocation.help);
  // No command word was given, so the command stays kNone, the value that selects the program's
  // own help text below.
  EXPECT_EQ(Command::kNone, Parse({"-h"}).invocation.command);
  const ParseResult put = Parse({"put", "--help"});
  ASSERT_TRUE(put.ok);
  EXPECT_TRUE(put.invocation.help);
  EXPECT_EQ(Command::kPut, put.invocation.command);
  // Without --help, rename with a single operand is refused for a missing operand.
  EXPECT_TRUE(Parse({"rename", "--help", "only-one"}).invocation.help) << "help before the operands are checked";
  for (Command c : {Command::kLogin, Command::kLs, Command::kPut, Command::kPasswd}) {
    const std::string text = HelpText(c);
    // Position 0 means that the text starts with the usage line; the same words further down would
    // not do.
    EXPECT_EQ(0u, text.find("usage: kxdisk [GLOBAL OPTIONS] " + std::string(CommandName(c)))) << text;
  }
  EXPECT_NE(std::string::npos, HelpText(Command::kNone).find("Exit status"));
  // Each status a script can meet is explained.
  for (const char* line : {"  0  ", "  1  ", "  2  ", "  3  a remote folder", "  4  a remote or local file",
                           "  5  a temporary", "  9  nothing transferred"}) {
    EXPECT_NE(std::string::npos, HelpText(Command::kNone).find(line)) << line;
  }
  EXPECT_NE(std::string::npos, HelpText(Command::kTree).find("\"children\"")) << "tree --json says what it prints";
}

// Errors are matched by a fragment, so the wording around it may change, but the part that tells
// the user what to correct may not.
TEST(KxdiskArgs, UsageErrorsNameWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // Several rows sit just outside a limit: 0 and 4294967296 (2^32) for a user number, 0 and 33 for
  // transfers, -1 for retries. Paths such as 10002:/x name another user's disk. The table of
  // accepted lines reads them with ls and get, while here put, mkdir, mv, rm and link refuse them.
  const Case cases[] = {
      {{}, "no command"},
      {{"--quiet"}, "no command"},
      {{"frobnicate"}, "unknown command"},
      {{"--verbose", "ls"}, "unknown option --verbose"},
      {{"--server"}, "--server needs a value"},
      {{"--server=", "ls"}, "--server needs a value"},
      {{"--server", "127.0.0.1:9910", "ls"}, "--server takes a host without a port"},
      {{"ls", "--yes"}, "unknown option --yes for ls"},
      {{"login"}, "--uin"},
      {{"login", "--uin", "0"}, "not a user number"},
      {{"login", "--uin", "4294967296"}, "not a user number"},
      {{"login", "--uin", "12a"}, "not a user number"},
      {{"login", "--uin", "1", "--password", "secret"}, "unknown option --password"},
      {{"login", "--uin", "1", "extra"}, "too many operands"},
      {{"logout", "x"}, "too many operands"},
      {{"ls", "a", "b"}, "too many operands"},
      {{"ls", "../x"}, "does not name"},
      {{"ls", "0:/x"}, "not a user number"},
      {{"ls", "a/\xE2\x82\xAC\xF0\x9F\x98\x80"}, "GBK"},
      {{"df", "x"}, "too many operands"},
      {{"put", "only"}, "missing operand"},
      {{"put", "--yes", "--no", "a", "/"}, "exclude each other"},
      {{"put", "a", "10002:/x"}, "only be read"},
      {{"get", "a"}, "missing operand"},
      {{"mkdir"}, "missing operand"},
      {{"mkdir", "/"}, "name of the new folder"},
      {{"mkdir", "10002:/x"}, "only be read"},
      {{"mv", "a"}, "missing operand"},
      {{"mv", "a", "10002:/b"}, "only be read"},
      {{"rename", "a"}, "missing operand"},
      {{"rename", "a", "b/c"}, "holds none of"},
      {{"rename", "a", "b:c"}, "holds none of"},
      {{"mkdir", "资料/a?b"}, "holds none of"},
      // Names the service refuses: "€" is the single GBK byte 0x80.
      {{"mkdir", "资料/€"}, "the disk takes no \"€\" in a name (in GBK the single byte 0x80"},
      {{"rename", "a", "  "}, "only spaces"},
      {{"rename", "a", ".."}, "not a name"},
      {{"remark", "a"}, "missing operand"},
      {{"rm"}, "missing operand"},
      {{"rm", "10002:/a"}, "only be read"},
      {{"passwd"}, "set, change or remove"},
      {{"passwd", "forget"}, "set, change or remove"},
      {{"passwd", "set", "extra"}, "too many operands"},
      {{"--retries", "-1", "get", "a", "."}, "--retries takes a number from 0 to 100"},
      {{"get", "a", ".", "--retries", "1000"}, "--retries takes a number from 0 to 100"},
      {{"get", "a", ".", "--retries"}, "--retries needs a value"},
      {{"ls", "--server", "127.0.0.1:9910"}, "--server takes a host without a port"},
      {{"ls", "-p"}, "unknown option -p for ls"},
      {{"mkdir", "-r", "a"}, "unknown option -r for mkdir"},
      {{"get", "a", ".", "--transfers", "0"}, "--transfers takes a number from 1 to 32"},
      {{"get", "a", ".", "--transfers", "33"}, "--transfers takes a number from 1 to 32"},
      {{"link"}, "missing operand"},
      {{"link", "10002:/a"}, "only be read"},
      {{"link", "--max-downloads", "3", "a", "b"}, "link takes one PATH"},
      {{"link", "--expire", "0", "a"}, "--expire takes a duration"},
      {{"get", "a", ".", "--bwlimit", "fast"}, "--bwlimit takes RATE"},
      {{"share", "资料"}, "share needs --with UIN... or --remove UIN..."},
      {{"share", "资料", "--with"}, "--with needs at least one user number"},
      {{"share", "资料", "--with", "x"}, "not a user number: x"},
      {{"share", "资料", "--with", "1", "--remove", "2"}, "exclude each other"},
      {{"share", "资料", "b", "--with", "1"}, "too many operands"},
      {{"shares"}, "missing operand"},
      {{"mail", "--subject", "S", "a"}, "mail needs --to"},
      {{"mail", "--to", "1", "a"}, "mail needs --subject"},
      {{"mail", "--to", "1", "--subject", "S"}, "missing operand"},
      {{"mailbox", "x"}, "mailbox takes nothing, or get MAIL_ID LOCAL_DIR"},
      {{"mailbox", "get", "1x", "."}, "not a mail id"},
      {{"mailbox", "get", "1"}, "missing operand"},
  };
  for (const Case& c : cases) {
    const ParseResult r = Parse(c.args);
    // The first row has no arguments at all, and calling back() on an empty vector is undefined,
    // hence the check.
    EXPECT_FALSE(r.ok) << (c.args.empty() ? "" : c.args.back());
    EXPECT_NE(std::string::npos, r.error.find(c.error)) << r.error;
  }
}

TEST(KxdiskArgs, WithoutHomeOrADataFolderThereIsNoDefaultToFallBackOn) {
  // The empty map takes away even HOME. "ls" by itself is accepted elsewhere in these tests, so
  // the refusal comes from the data folder, and the message has to point to the option that
  // supplies it.
  const ParseResult r = Parse({"ls"}, {});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(std::string::npos, r.error.find("--data"));
  // The same empty environment is enough once --data is given.
  EXPECT_TRUE(Parse({"--data", "/d", "ls"}, {}).ok);
}

}  // namespace
}  // namespace kx::cli
