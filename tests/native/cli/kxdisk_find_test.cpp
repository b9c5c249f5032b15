// kxdisk find against kxdiskd's demo data: the own disk, a friend's share listed first, the
// patterns read as the window's search reads them, and the usage errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/native/cli/support/kxdisk_fixture.h"
#include "tests/native/server/support/kxdiskd_process.h"

namespace kx {
namespace {

using clitest::Outcome;
using nlohmann::json;

// Runs find against a kxdiskd started with --demo in place of the base fixture's server. SetUp
// logs in as account 10001 with the password the demo server wrote to its data folder, and the
// tests then go through Run.
class KxdiskFind : public clitest::KxdiskTest {
 protected:
  void SetUp() override {
    clitest::KxdiskTest::SetUp();
    server.Stop();
    servertest::ServerOptions options;
    options.args = {"--demo"};
    ASSERT_TRUE(demo.Start(options)) << demo.Log();
    std::string line;
    // The loop stops with the account's line still in `line`. rfind with position 0 is a prefix
    // test, and the assertion after the loop catches a list without that account.
    for (std::istringstream lines(servertest::ReadFile(demo.data + "/demo-accounts.txt")); std::getline(lines, line);) {
      if (line.rfind("10001\t", 0) == 0) break;
    }
    ASSERT_EQ(0u, line.rfind("10001\t", 0));
    // The password lies between the first and second tab. "10001" and its tab take 6 characters,
    // so for a second tab at index 9 the length is 9 - 6 = 3. The temporary stream closes at the
    // end of this statement, so the file is complete before the login reads it.
    std::ofstream(passwordFile, std::ios::trunc) << line.substr(6, line.find('\t', 6) - 6) << "\n";
    ASSERT_EQ(0, Run({"login", "--uin", "10001", "--password-file", passwordFile}).status) << demo.Log();
  }
  // Puts the demo server's address and the data folder ahead of the command, so callers pass only
  // the command and its own arguments.
  Outcome Run(std::vector<std::string> args) {
    const std::vector<std::string> at = {"--server", demo.address, "--data", data};
    args.insert(args.begin(), at.begin(), at.end());
    return Kxdisk(args, false);
  }
  // An empty output gives an empty list, and the newline at the end adds no extra entry.
  static std::vector<std::string> Lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // Every path of `tree --json` below the named place, the place itself as `prefix`.
  static void TreePaths(const json& node, const std::string& path, std::vector<std::string>* out) {
    out->push_back(path);
    if (!node.contains("children")) return;
    for (const json& c : node.at("children")) {
      const std::string name = c.at("name");
      // Builds paths the way find prints them. Below "/" a child is its bare name, as in "我的文档"; a
      // prefix already ending in a slash gets no second one; otherwise a slash is added, as in
      // "我的文档/abc.txt".
      const std::string sub = path == "/" ? name : path.back() == '/' ? path + name : path + "/" + name;
      TreePaths(c, sub, out);
    }
  }

  servertest::KxdiskdProcess demo;
};

TEST_F(KxdiskFind, FindsByPatternInTheOwnDiskAndBelowAPlace) {
  const std::string local = top + "/up";
  std::filesystem::create_directories(local);
  for (const char* name : {"季度报告2006.DOC", "2006年计划.txt", "abc.txt"}) std::ofstream(local + "/" + name) << "x";
  ASSERT_EQ(0, Run({"put", local + "/季度报告2006.DOC", local + "/2006年计划.txt", local + "/abc.txt", "我的文档"}).status)
      << demo.Log();

  // "+" asks for both words, in any order and whatever the case: "doc" matches ".DOC", while
  // 2006年计划.txt has only the number and is left out.
  Outcome run = Run({"find", "doc+2006"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ((std::vector<std::string>{"我的文档/季度报告2006.DOC"}), Lines(run.out));
  // A comma asks for either word. The results follow the tree's order, not the pattern's, so
  // abc.txt comes second although "ABC" was given first.
  run = Run({"find", "ABC,计划"});
  EXPECT_EQ((std::vector<std::string>{"我的文档/2006年计划.txt", "我的文档/abc.txt"}), Lines(run.out)) << run.out;
  run = Run({"find", "--json", "2006", "我的文档"});
  ASSERT_EQ(0, run.status) << run.err;
  const json found = json::parse(run.out);
  ASSERT_EQ(2u, found.size()) << run.out;
  EXPECT_EQ("我的文档/2006年计划.txt", found[0].at("path")) << "files in the tree's order, by name";
  EXPECT_EQ("我的文档/季度报告2006.DOC", found[1].at("path"));
  EXPECT_EQ("季度报告2006.DOC", found[1].at("name"));
  EXPECT_EQ("file", found[1].at("type"));
  // A uin of 0 marks an item of the own disk; a friend's item carries the friend's number.
  EXPECT_EQ(0u, found[1].at("uin"));
  run = Run({"find", "nothing-like-this"});
  // Finding nothing is a success with empty output, not an error.
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.out);

  // Punctuation only, or "*.*" as a word: every item, the root and the place itself included,
  // exactly the items tree lists.
  run = Run({"tree", "--json"});
  ASSERT_EQ(0, run.status) << run.err;
  std::vector<std::string> all;
  TreePaths(json::parse(run.out), "/", &all);
  for (const char* text : {",  &.", "x *.*"}) {
    run = Run({"find", text});
    ASSERT_EQ(0, run.status) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    // Checked before sorting, which would lose the order. The comparison that follows is only
    // about which items are listed.
    EXPECT_EQ("/", lines.front());
    std::sort(lines.begin(), lines.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, lines) << text;
  }
}

TEST_F(KxdiskFind, SharedListsEveryFriendFirstAndPrintsUinPaths) {
  Outcome run = Run({"find", "--shared", "欢迎"});
  ASSERT_EQ(0, run.status) << run.err << demo.Log();
  const std::vector<std::string> lines = Lines(run.out);
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "10000:/共享资料/欢迎.txt")) << run.out;
  // Own items print without a "uin:" prefix, so a line lacking ":/" would mean the own disk had
  // slipped into --shared.
  for (const std::string& l : lines) EXPECT_NE(std::string::npos, l.find(":/")) << "only friends' items: " << l;

  run = Run({"find", "--all", "--json", "*"});
  ASSERT_EQ(0, run.status) << run.err;
  const json all = json::parse(run.out);
  std::set<uint32_t> owners;
  for (const json& m : all) owners.insert(m.at("uin").get<uint32_t>());
  EXPECT_TRUE(owners.count(0) && owners.count(10000)) << run.out;
  EXPECT_EQ("/", all.at(0).at("path")) << "the own disk first, its root included";
  bool friendFolder = false;
  for (const json& m : all) friendFolder = friendFolder || m.at("path") == "10000:/";
  EXPECT_TRUE(friendFolder) << "each friend's folder is a candidate itself";

  // A friend's place given as an operand limits the search to it, with no need for --shared.
  run = Run({"find", "欢迎", "10000:/共享资料"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ((std::vector<std::string>{"10000:/共享资料/欢迎.txt"}), Lines(run.out));
}

// Each bad command line must end with status 2 and name its own problem. Among them are a place
// combined with --shared, which already covers whole scopes, and a friend's path containing "..".
TEST_F(KxdiskFind, UsageErrors) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"find"}, "find needs a PATTERN"},
      {{"find", "a", "b", "c"}, "too many operands"},
      {{"find", "--shared", "a", "我的文档"}, "whole scopes"},
      {{"find", "--shared", "--all", "a"}, "exclude each other"},
      {{"find", "a", "10002:/../x"}, "does not name"},
      {{"find", "--recursive", "a"}, "unknown option"},
  };
  for (const auto& c : cases) {
    const Outcome run = Run(c.args);
    EXPECT_EQ(2, run.status) << c.args.back();
    EXPECT_NE(std::string::npos, run.err.find(c.says)) << run.err;
  }
}

}  // namespace
}  // namespace kx
