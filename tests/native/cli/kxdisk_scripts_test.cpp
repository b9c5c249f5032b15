// kxdisk as scripts and people meet it, against a real kxdiskd through the test's relay: the
// exit statuses, retries that wait out a service restarting, the kept listing, the language
// of its messages, friends' shares, mkdir -p and rm -r, and the progress line on a terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cli/progress.h"
#include "platform/textcodec.h"
#include "tests/native/cli/support/kxdisk_fixture.h"
#include "tests/native/engine/support/engine_fixture.h"
#include "tests/native/server/support/http_raw.h"
#include "tests/native/server/support/raw_client.h"
#include "tests/support/model_support.h"

namespace kx::clitest {
namespace {

namespace fs = std::filesystem;
using enginetest::Content;
using enginetest::ReadLocal;
using enginetest::WriteLocal;
using nlohmann::json;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The transfer tests take their rates and waiting points from this size, so a smaller file for the
// slower instrumented builds keeps their timing: half of it per second is 4 MiB here and 16 MiB in
// the other build.
constexpr size_t kLarge = 8u << 20;
#else
constexpr size_t kLarge = 32u << 20;
#endif

// Traffic of kxdisk passes through the relay, which the tests use in two ways: BytesFromServer()
// tells how far a transfer has come or how much a command cost, and Freeze() and Cut() hold or
// break the connection at a chosen point.
class KxdiskScripts : public KxdiskTest {
 protected:
  // Set in the constructor because gtest runs it before SetUp(), so the choice stands before any
  // set-up step.
  KxdiskScripts() { throughRelay = true; }

  // A second client of the same user, as another computer would be.
  void MakeFolderElsewhere(const std::string& name) {
    // Goes to the server's own address and not through the relay, so this client's traffic never
    // enters the byte counts. The assertions here end only the helper, not the test that called
    // it.
    servertest::DiskClient c;
    ASSERT_TRUE(c.Open(server.address, server.port));
    ASSERT_EQ(0u, c.Login(kUser, server.Tokens(kUser).signature));
    ASSERT_EQ(0u, c.Call(servertest::kCreateItem, servertest::CreateBody(0, 1, 0, Gbk(name))).result);
  }
  // What the service sent through the relay during one run.
  Outcome Counted(std::vector<std::string> args, uint64_t* bytes) {
    // The relay keeps a running total, so the cost of one run is the difference between two
    // readings. Nothing else may use the relay in the meantime.
    const uint64_t before = relay.BytesFromServer();
    Outcome run = Kxdisk(std::move(args));
    *bytes = relay.BytesFromServer() - before;
    return run;
  }
};

TEST_F(KxdiskScripts, EachExitStatusComesFromTheCaseThatProducesIt) {
  ASSERT_EQ(0, Login().status) << server.Log();
  WriteLocal(top + "/a.txt", "first");
  // This upload is needed by the last two rows of the table, which put the same file again and
  // must meet the existing one.
  ASSERT_EQ(0, Kxdisk({"put", top + "/a.txt", "我的文档"}).status);
  const std::string nowhere = servertest::OwnLoopbackAddress();  // nothing listens there
  struct Case {
    std::vector<std::string> args;
    int status;
    // Text that has to occur somewhere in the error output.
    std::string says;
  };
  // The last two rows are one clash with two outcomes: with nobody to ask and no answer given the
  // status is 9, while --no is an answer and gives 0, though the file is left alone both times. In
  // the row for 5 the address given after the command is the one that counts, as the message
  // shows.
  const Case cases[] = {
      {{"ls", "我的文档"}, 0, ""},
      {{"mkdir", "我的文档"}, 1, "mkdir: 我的文档 exists already"},
      {{"frobnicate"}, 2, "unknown command"},
      {{"ls", "没有/这个"}, 3, "no such item on the disk: 没有/这个"},
      {{"put", top + "/a.txt", "没有"}, 3, "no such folder on the disk: 没有"},
      {{"get", "我的文档/没有.txt", top}, 4, "no such item on the disk: 我的文档/没有.txt"},
      {{"put", top + "/none.txt", "我的文档"}, 4, "cannot read " + top + "/none.txt"},
      {{"ls", "--server", nowhere}, 5, "cannot reach the disk service at " + nowhere},
      {{"put", top + "/a.txt", "我的文档"}, 9, "a.txt exists on the disk; left as it is: no terminal to ask"},
      {{"put", "--no", top + "/a.txt", "我的文档"}, 0, "left as it is"},
  };
  for (const Case& c : cases) {
    const Outcome run = Kxdisk(c.args);
    EXPECT_EQ(c.status, run.status) << c.args[0] << " " << c.args[1] << ": " << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.says)) << run.err;
  }
}

TEST_F(KxdiskScripts, AServiceStoppedForThreeSecondsDuringAGetEndsInSuccessThroughTheDelayedRetries) {
  ASSERT_EQ(0, Login().status) << server.Log();
  const std::string bytes = Content(kLarge, 31);
  WriteLocal(top + "/big.bin", bytes);
  ASSERT_EQ(0, Kxdisk({"put", top + "/big.bin", "/"}).status);
  const uint64_t start = relay.BytesFromServer();
  // Two seconds for the whole file, so that the break surely comes in the middle of it.
  const std::string rate = std::to_string(kLarge / 2 / 1024) + "k";
  // The rate is half the file per second, in KiB: 32 MiB gives 16384k and 8 MiB gives 4096k. The
  // loop below waits until half the bytes have passed, about one second in, or until kxdisk has
  // ended by itself, so that a failed start does not hang the test.
  const pid_t pid = Spawn({"get", "--bwlimit", rate, "big.bin", top + "/back"});
  int status = 0;
  while (relay.BytesFromServer() - start < kLarge / 2 && waitpid(pid, &status, WNOHANG) == 0) usleep(500);
  // Nothing more of the first attempt reaches kxdisk once the service is gone.
  relay.Freeze(true);
  server.Stop();
  relay.Cut();
  // Thawed only after the old connections are cut, so held bytes are not delivered late, and
  // before the restart, so the retries can pass through the relay.
  relay.Freeze(false);
  const auto stopped = std::chrono::steady_clock::now();
  // Longer than the first delay of 1 s, so at least one retry should find the service still gone
  // and have to wait again.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_TRUE(server.Restart()) << server.Log();
  const Outcome run = Finish(pid);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  ASSERT_EQ(0, run.status) << run.err << server.Log();
  EXPECT_NE(std::string::npos, run.err.find("trying again in 1 s")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("downloaded " + top + "/back/big.bin")) << run.err;
  // Compared through EXPECT_TRUE, since EXPECT_EQ would print megabytes of content on a mismatch.
  EXPECT_TRUE(ReadLocal(top + "/back/big.bin") == bytes) << "byte-identical";
  // The clock starts when the service stops. The outage takes 3 s and the whole file about 2 s at
  // this rate, so the remaining time is room for the delays between retries.
  EXPECT_LT(seconds, 30.0) << run.err;

  // Without retries the same break ends the command at once, as a temporary failure.
  const uint64_t again = relay.BytesFromServer();
  // The first part left a complete big.bin in the target folder, so --yes is needed for the
  // download to replace it instead of ending at the question.
  const pid_t second = Spawn({"get", "--yes", "--retries", "0", "--bwlimit", rate, "big.bin", top + "/back"});
  while (relay.BytesFromServer() - again < kLarge / 2 && waitpid(second, &status, WNOHANG) == 0) usleep(500);
  relay.Freeze(true);
  // Holds kxdisk itself while the service is stopped and the connection cut. When SIGCONT lets it
  // run, both have already happened, so it cannot act on a state in between.
  kill(second, SIGSTOP);
  server.Stop();
  relay.Cut();
  relay.Freeze(false);
  kill(second, SIGCONT);
  const Outcome broken = Finish(second);
  // Status 5 is also what an unreachable service gives: trying later may help. The partial
  // download stays, as the message says.
  EXPECT_EQ(5, broken.status) << broken.err;
  EXPECT_EQ(std::string::npos, broken.err.find("trying again")) << broken.err;
  EXPECT_NE(std::string::npos, broken.err.find("\"kxdisk resume\" or the same command again continues it"))
      << broken.err;
}

TEST_F(KxdiskScripts, AnUnchangedDiskStampListsFromTheKeptListingAndAnotherClientsChangeListsAgain) {
  ASSERT_EQ(0, Login().status) << server.Log();
  {
    servertest::DiskClient c;
    ASSERT_TRUE(c.Open(server.address, server.port));
    ASSERT_EQ(0u, c.Login(kUser, server.Tokens(kUser).signature));
    // Made directly on the server and before the first listing, so the byte counts below contain
    // only what kxdisk itself causes.
    for (int i = 0; i < 300; ++i) {
      ASSERT_EQ(0u, c.Call(servertest::kCreateItem, servertest::CreateBody(0, 1, 0, "folder-" + std::to_string(i)))
                        .result);
    }
  }
  uint64_t forced = 0, kept = 0, after = 0;
  // A forced listing gives both the reference text and the cost that the later runs are measured
  // against.
  const Outcome full = Counted({"ls", "--refresh"}, &forced);
  ASSERT_EQ(0, full.status) << full.err;
  ASSERT_NE(std::string::npos, full.out.find("folder-299")) << full.out;
  const Outcome cached = Counted({"ls"}, &kept);
  ASSERT_EQ(0, cached.status) << cached.err;
  EXPECT_EQ(full.out, cached.out);
  // 300 folders make a listing of several KiB; a log-in alone is a few hundred bytes.
  EXPECT_GT(forced, 6000u);
  // Compares costs as a ratio, not against a fixed size: if the full listing took 8000 bytes, the
  // second run has to stay under 2000.
  EXPECT_LT(kept * 4, forced) << "the second ls sent no listing: " << kept << " of " << forced << " bytes";

  MakeFolderElsewhere("别处新建");
  const Outcome changed = Counted({"ls"}, &after);
  ASSERT_EQ(0, changed.status) << changed.err;
  EXPECT_NE(std::string::npos, changed.out.find("别处新建")) << changed.out;
  // The new listing holds one folder more than the forced one, 301 against 300 made here, so it
  // cannot cost less if it is sent in full.
  EXPECT_GE(after, forced) << "the stamp moved: the disk is listed again";

  // After kxdisk's own change the disk is listed again once: the stamps of its replies may
  // count another client's changes too, which its tree does not hold.
  ASSERT_EQ(0, Kxdisk({"mkdir", "自己新建"}).status);
  // Both the own folder and the other client's must be there. A tree merely patched with the own
  // change could show the first and miss later changes made elsewhere.
  const Outcome own = Counted({"ls"}, &after);
  EXPECT_NE(std::string::npos, own.out.find("自己新建")) << own.out;
  EXPECT_NE(std::string::npos, own.out.find("别处新建")) << own.out;
  EXPECT_GE(after, forced);
  // The listing just fetched has been kept in its turn, so the same text now comes at the price of
  // a log-in.
  EXPECT_EQ(own.out, Counted({"ls"}, &kept).out);
  EXPECT_LT(kept * 4, forced) << "and then kept again";
}

TEST_F(KxdiskScripts, FriendsSharingNothingAndStrangersAreToldApart) {
  // The number, the password, the level and the name of the account. Being known to the service is
  // not enough to share: the friendship is made by a separate call.
  ASSERT_TRUE(server.AddUser(10002, servertest::KxdiskdProcess::PasswordOf(10002), 2, "李四"));
  ASSERT_TRUE(server.Befriend(kUser, 10002));
  ASSERT_EQ(0, Login().status) << server.Log();
  Outcome run = Kxdisk({"ls", "10002:/"});
  // A friend who shares nothing is an empty result, so the command succeeds and the explanation
  // goes to the error output.
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("your friend 10002 shares nothing with you")) << run.err;
  run = Kxdisk({"ls", "99999:/"});
  // The same cause has different statuses: ls reports a missing remote place with 3, while get
  // further down fails with the general 1.
  EXPECT_EQ(3, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("99999 is not among your friends")) << run.err;
  run = Kxdisk({"get", "99999:/x", top});
  EXPECT_EQ(1, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("99999 is not among your friends")) << run.err;
}

TEST_F(KxdiskScripts, MkdirPMakesTheParentsAndRmOfAFolderThatHoldsItemsNeedsR) {
  ASSERT_EQ(0, Login().status) << server.Log();
  Outcome run = Kxdisk({"mkdir", "甲/乙/丙"});
  EXPECT_EQ(3, run.status);
  // Names the first folder that is missing, 甲, and not the direct parent 乙, which is missing as
  // well.
  EXPECT_NE(std::string::npos, run.err.find("no such folder on the disk: 甲; -p makes it too")) << run.err;
  run = Kxdisk({"mkdir", "-p", "甲/乙/丙"});
  ASSERT_EQ(0, run.status) << run.err;
  const json inner = List("甲/乙");
  ASSERT_NE(nullptr, Named(inner, "丙")) << inner.dump();
  EXPECT_EQ(0, Kxdisk({"mkdir", "-p", "甲/乙/丙"}).status) << "an existing folder is no error with -p";
  EXPECT_EQ(0, Kxdisk({"mkdir", "-p", "甲/乙/丁"}).status);
  // 丙 and 丁: repeating mkdir -p for an existing path added no second entry.
  EXPECT_EQ(2u, List("甲/乙").size());

  run = Kxdisk({"rm", "甲"});
  EXPECT_EQ(1, run.status);
  // The whole subtree is counted, not the direct children: 乙, 丙 and 丁 make 3, although 甲 itself
  // holds only 乙.
  EXPECT_NE(std::string::npos, run.err.find("rm: 甲 is a folder that holds 3 items; give -r")) << run.err;
  ASSERT_NE(nullptr, Named(List("/"), "甲")) << "nothing was deleted";
  ASSERT_EQ(0, Kxdisk({"rm", "甲/乙/丁"}).status) << "an empty folder goes without -r";
  run = Kxdisk({"rm", "-r", "甲"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ(nullptr, Named(List("/"), "甲"));
}

TEST_F(KxdiskScripts, TheProgressLineAndTheSummaryOnATerminalAndCtrlCEndsCleanly) {
  ASSERT_EQ(0, Login().status) << server.Log();
  const std::string bytes = Content(kLarge, 41);
  WriteLocal(top + "/big.bin", bytes);
  WriteLocal(top + "/small.txt", "small");
  ASSERT_EQ(0, Kxdisk({"put", top + "/big.bin", top + "/small.txt", "/"}).status);

  // The transfer is held half-way, so that the line is drawn while it waits.
  std::atomic<bool> done{false};
  const uint64_t start = relay.BytesFromServer();
  // Freezes the relay at the halfway point from a second thread, as the main one is busy reading
  // the terminal. The flag ends the wait if the command finishes early, and the relay is then
  // frozen all the same.
  std::thread holder([&] {
    while (!done && relay.BytesFromServer() - start < kLarge / 2) usleep(500);
    relay.Freeze(true);
  });
  bool interrupted = false;
  Outcome run = RunOnTerminal({"get", "big.bin", "small.txt", top + "/back"}, [&](pid_t pid, const std::string& out) {
    // The total covers both files: the big one and the 5 bytes of "small". The text is built with
    // the program's own formatter, so a change of number format does not break the test. The flag
    // keeps a redrawn line from sending a second SIGINT.
    if (!interrupted && out.find(" of " + cli::ByteCountText(kLarge + 5)) != std::string::npos &&
        out.find("big.bin") != std::string::npos) {
      interrupted = true;
      kill(pid, SIGINT);
    }
  });
  done = true;
  // Joined before the relay is thawed, since the thread may still be about to freeze it. It also
  // has to come before the next ASSERT: an early return with the thread still joinable would end
  // the whole test program.
  holder.join();
  relay.Freeze(false);
  ASSERT_TRUE(interrupted) << run.out;
  EXPECT_EQ(1, run.status) << run.out;
  // "n/m  NAME  P%  SPEED  DONE of TOTAL  ELAPSED", redrawn in place.
  // small.txt may have come on another connection first.
  EXPECT_NE(std::string::npos, run.out.find("/2  big.bin")) << run.out;
  // A carriage return and the terminal sequence that erases to the end of the line, so a shorter
  // line leaves nothing of a longer one behind.
  EXPECT_NE(std::string::npos, run.out.find("\r\x1b[K")) << "the line is redrawn in place: " << run.out;
  EXPECT_NE(std::string::npos, run.out.find("get: interrupted; \"kxdisk resume\" or the same command again continues"))
      << run.out;
  EXPECT_TRUE(fs::exists(top + "/back/big.bin.kxt")) << "what arrived is kept to continue from";
  fs::remove(top + "/back/small.txt");  // else the terminal would be asked whether to replace it

  // No callback this time, so the command runs to its end and continues from the partial file that
  // the interrupted run left.
  run = RunOnTerminal({"get", "big.bin", "small.txt", top + "/back"});
  ASSERT_EQ(0, run.status) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("get: 2 of 2 files, ")) << "the summary ends the command: " << run.out;
  EXPECT_TRUE(ReadLocal(top + "/back/big.bin") == bytes);
  EXPECT_EQ("small", ReadLocal(top + "/back/small.txt"));
}

class KxdiskManyFiles : public KxdiskScripts {
 protected:
  // The test user is of level 2, and these tests upload more than a thousand files in a day, so
  // the limit is lifted far above that.
  KxdiskManyFiles() { serverConfig = "level.2.daily_uploads = 100000\n"; }
};

TEST_F(KxdiskManyFiles, APutOfMoreFilesThanOneEngineOperationTakesRunsInBatchesOfOneCommand) {
  ASSERT_EQ(0, Login().status) << server.Log();
  constexpr int kFiles = 1010;  // past the engine's 1000 files of one operation
  // Each file holds its own number as text, so the sizes run from 1 to 4 bytes and a file stored
  // under a wrong name can show up in the size check.
  for (int i = 0; i < kFiles; ++i) WriteLocal(top + "/many/f" + std::to_string(i) + ".txt", std::to_string(i));
  WriteLocal(top + "/many/sub/inner.txt", "inner");
  WriteLocal(top + "/loose.txt", "loose");
  // With --quiet the notes are left out, which the search for "1000" below depends on: a note
  // about f1000.txt would contain those digits too.
  const Outcome run = Kxdisk({"--quiet", "put", top + "/many", top + "/loose.txt", "我的文档"});
  ASSERT_EQ(0, run.status) << run.err.substr(0, 2000);
  EXPECT_EQ(std::string::npos, run.err.find("1000")) << "no limit was met: " << run.err.substr(0, 2000);
  const json many = List("我的文档/many");
  // The 1010 files and the folder sub make 1011 entries.
  ASSERT_EQ(static_cast<size_t>(kFiles) + 1, many.size());
  // The first file, the two on either side of the 1000 boundary and the last one, where an error
  // in splitting the batches would lose or repeat a file.
  for (int i : {0, 999, 1000, kFiles - 1}) {
    const json* f = Named(many, "f" + std::to_string(i) + ".txt");
    ASSERT_NE(nullptr, f) << i;
    EXPECT_EQ(std::to_string(i).size(), f->at("size").get<size_t>()) << i;
  }
  EXPECT_NE(nullptr, Named(List("我的文档/many/sub"), "inner.txt"));
  EXPECT_NE(nullptr, Named(List("我的文档"), "loose.txt"));

  // The same put again, answered no: every file is met and left, as one command.
  const Outcome again = Kxdisk({"put", "--no", top + "/many", top + "/loose.txt", "我的文档"});
  EXPECT_EQ(0, again.status) << again.err.substr(0, 2000);
  EXPECT_EQ(std::string::npos, again.err.find("uploaded")) << again.err.substr(0, 2000);
  EXPECT_NE(std::string::npos, again.err.find("loose.txt exists on the disk; left as it is")) << "the last batch ran too";
  EXPECT_NE(std::string::npos, again.err.find("f1009.txt exists on the disk; left as it is"));
}

// Folders made first at two depths, one already on the disk and one whose name is a file there:
// every other file arrives and the clash is reported, in one command.
TEST_F(KxdiskManyFiles, APutMakesTheFoldersOfEachDepthBeforeFillingThem) {
  ASSERT_EQ(0, Login().status) << server.Log();
  // Holds just the files that are expected to arrive. The four below tree/c are written separately
  // and left out, because the file named c on the disk stands in their way.
  std::map<std::string, std::string> files;
  for (int i = 0; i < 5; ++i) {
    files["tree/a/f" + std::to_string(i)] = "a" + std::to_string(i);
    files["tree/a/deep/g" + std::to_string(i)] = "deep" + std::to_string(i);
    files["tree/b/h" + std::to_string(i)] = "b" + std::to_string(i);
  }
  files["tree/loose.txt"] = "loose";
  for (const auto& [name, bytes] : files) WriteLocal(top + "/" + name, bytes);
  for (int i = 0; i < 4; ++i) WriteLocal(top + "/tree/c/k" + std::to_string(i), "c");
  // Makes b exist beforehand, so the put has to reuse one folder while it creates the others.
  ASSERT_EQ(0, Kxdisk({"mkdir", "-p", "tree/b"}).status);
  WriteLocal(top + "/pre/c", "a file named like the folder");
  ASSERT_EQ(0, Kxdisk({"put", top + "/pre/c", "tree"}).status);

  const Outcome run = Kxdisk({"put", "--transfers", "2", top + "/tree", "/"});
  // One clash makes the whole command end with 1, although every file that had a place to go was
  // uploaded.
  EXPECT_EQ(1, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("/tree/c: a file of that name is in the folder on the disk")) << run.err;
  // Three groups of 5 files and loose.txt make 16. The four files of the blocked folder are not in
  // the total.
  EXPECT_NE(std::string::npos, run.err.find("put: 16 of 16 files")) << run.err;
  for (const auto& [name, bytes] : files) {
    // Splits at the last slash: "tree/a/deep/g3" is looked for as "g3" in the listing of
    // "tree/a/deep".
    const std::string folder = name.substr(0, name.rfind('/'));
    const json listed = List(folder);
    const json* f = Named(listed, name.substr(name.rfind('/') + 1));
    ASSERT_NE(nullptr, f) << name << " " << listed.dump();
    EXPECT_EQ(bytes.size(), f->at("size").get<size_t>()) << name;
  }
  EXPECT_EQ(6u, List("tree/a").size()) << "five files and the folder deep";
  EXPECT_EQ(4u, List("tree").size()) << "a, b, c and loose.txt, nothing more";
}

// A second user's kxdisk: a data folder of its own, the same service.
class KxdiskFriends : public KxdiskScripts {
 protected:
  static constexpr uint32_t kFriend = 10002;
  void SetUp() override {
    // Has to come first, because the accounts below are added to the service that the base set-up
    // starts.
    KxdiskScripts::SetUp();
    ASSERT_TRUE(server.AddUser(kFriend, servertest::KxdiskdProcess::PasswordOf(kFriend), 2, "李四"));
    // Exists on the service but is never befriended, so the refusals below concern a real account
    // that is a stranger, not an unknown number.
    ASSERT_TRUE(server.AddUser(10003, servertest::KxdiskdProcess::PasswordOf(10003), 2, "王五"));
    ASSERT_TRUE(server.Befriend(kUser, kFriend));
    friendPassword = top + "/friend-password";
    WriteLocal(friendPassword, servertest::KxdiskdProcess::PasswordOf(kFriend) + "\n");
  }
  // Runs kxdisk as the friend: the false leaves out the fixture's own options, and the separate
  // data folder keeps the two sessions apart, so both users can stay signed in during one test.
  Outcome AsFriend(std::vector<std::string> args) {
    args.insert(args.begin(), {"--server", target, "--data", top + "/friend-data", "--accounts",
                               server.address + ":" + std::to_string(server.httpPort)});
    return Kxdisk(std::move(args), false);
  }
  std::string friendPassword;
};

TEST_F(KxdiskFriends, ShareLinkMailAndMailboxRoundTripsBetweenTwoFriends) {
  ASSERT_EQ(0, Login().status) << server.Log();
  ASSERT_EQ(0, AsFriend({"login", "--uin", std::to_string(kFriend), "--password-file", friendPassword}).status);
  ASSERT_EQ(0, Kxdisk({"mkdir", "合作"}).status);
  WriteLocal(top + "/报告.txt", "shared report");
  ASSERT_EQ(0, Kxdisk({"put", top + "/报告.txt", "合作"}).status);

  // share and shares; a stranger is refused and nothing changes.
  Outcome run = Kxdisk({"share", "合作", "--with", "10003"});
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.err.find("10003 is not among your friends; nothing was changed")) << run.err;
  run = Kxdisk({"share", "合作", "--with", std::to_string(kFriend)});
  ASSERT_EQ(0, run.status) << run.err << server.Log();
  run = Kxdisk({"shares", "合作"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ(std::to_string(kFriend) + "\n", run.out);
  // The friend addresses the item by the owner's number. This shows that the share really gives
  // access, beyond being listed as set.
  run = AsFriend({"get", std::to_string(kUser) + ":/合作/报告.txt", top + "/got"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("shared report", ReadLocal(top + "/got/报告.txt"));
  run = Kxdisk({"share", "合作", "--remove", std::to_string(kFriend)});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", Kxdisk({"shares", "合作"}).out);
  // Removing the share has to reach the friend too, not just empty the owner's list.
  run = AsFriend({"ls", std::to_string(kUser) + ":/"});
  EXPECT_NE(std::string::npos, run.err.find("your friend 10001 shares nothing with you")) << run.err;

  // link: one line per file, which the content service answers with the file.
  run = Kxdisk({"link", "合作/报告.txt"});
  ASSERT_EQ(0, run.status) << run.err;
  std::string link = run.out;
  ASSERT_FALSE(link.empty());
  ASSERT_EQ('\n', link.back());
  // The line end must go, because the rest of the link becomes part of an HTTP request line and
  // would break it in two.
  link.pop_back();
  const size_t path = link.find("/d/");
  ASSERT_NE(std::string::npos, path) << link;
  // Only the path of the link is used; the connection goes straight to the test service's HTTP
  // port, so the host written in the link need not be reachable.
  const servertest::HttpReply fetched = servertest::HttpExchange(
      "127.0.0.1", server.address, server.httpPort,
      "GET " + link.substr(path) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(200, fetched.status) << fetched.head;
  EXPECT_EQ("shared report", fetched.body);
  EXPECT_EQ(1, Kxdisk({"link", "合作"}).status) << "a folder has no link";

  // mail, and the friend's mailbox with the attachment.
  WriteLocal(top + "/message.txt", "请看附件");
  run = Kxdisk({"mail", "--to", "10003", "--subject", "报告", "合作/报告.txt"});
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.err.find("10003 is not among your friends; nothing was sent")) << run.err;
  run = Kxdisk({"mail", "--to", std::to_string(kFriend), "--subject", "季度报告", "--message-file", top + "/message.txt",
                "合作/报告.txt"});
  ASSERT_EQ(0, run.status) << run.err << server.Log();
  run = AsFriend({"mailbox", "--json"});
  ASSERT_EQ(0, run.status) << run.err;
  const json mail = json::parse(run.out);
  ASSERT_EQ(1u, mail.size()) << run.out;
  EXPECT_EQ("季度报告", mail[0].at("subject"));
  EXPECT_EQ("请看附件", mail[0].at("message"));
  EXPECT_EQ(kUser, mail[0].at("from"));
  // Taken from the JSON form and then used both to recognise the plain text line and to name the
  // mail to fetch.
  const std::string id = std::to_string(mail[0].at("id").get<long long>());
  run = AsFriend({"mailbox"});
  EXPECT_NE(std::string::npos, run.out.find(id + "  from 10001 (张三)  \"季度报告\"")) << run.out;
  // The 13 bytes are the length of "shared report".
  EXPECT_NE(std::string::npos, run.out.find("    报告.txt  13 bytes")) << run.out;
  run = AsFriend({"mailbox", "get", id, top + "/inbox"});
  // The target folder has to exist for mailbox get, unlike for the get further up, which was given
  // a folder that was not there yet. Once it is made, the same command succeeds.
  EXPECT_EQ(1, run.status) << "no such folder: " << run.err;
  fs::create_directories(top + "/inbox");
  run = AsFriend({"mailbox", "get", id, top + "/inbox"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("shared report", ReadLocal(top + "/inbox/报告.txt"));
  run = AsFriend({"mailbox", "get", id, top + "/inbox"});
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.err.find("exists; left as it is")) << run.err;
  // An unknown mail has the status of a missing file, apart from the 1 of a local refusal just
  // above.
  EXPECT_EQ(4, AsFriend({"mailbox", "get", "999999", top + "/inbox"}).status);
}

class KxdiskConnections : public KxdiskScripts {
 protected:
  // Connections() reads the service's log, so the level is set to debug for the lines it counts.
  KxdiskConnections() { serverConfig = "log_level = debug\n"; }
  // Counts since the start of the log, so a single value says little; tests take the difference
  // around one command.
  size_t Connections() const {
    const std::string log = server.Log();
    size_t n = 0;
    for (size_t at = log.find(": connected"); at != std::string::npos; at = log.find(": connected", at + 1)) ++n;
    return n;
  }
};

TEST_F(KxdiskConnections, AGetWithTransfersNSpreadsItsFilesOverNConnections) {
  ASSERT_EQ(0, Login().status) << server.Log();
  std::map<std::string, std::string> files;
  // Six files of slightly different size, 200000 to 200005 bytes, each with content of its own, so
  // files swapped between connections are noticed.
  for (int i = 0; i < 6; ++i) files["src/f" + std::to_string(i) + ".bin"] = Content(200000 + i, 50 + i);
  files["src/子/深/g.txt"] = "deep";
  for (const auto& [name, bytes] : files) WriteLocal(top + "/" + name, bytes);
  fs::create_directories(top + "/src/空");
  size_t before = Connections();
  ASSERT_EQ(0, Kxdisk({"put", "--transfers", "1", top + "/src", "/"}).status);
  // The cost of a put with a single transfer, used as the baseline. The test therefore need not
  // know how many connections a command opens besides its transfers.
  const size_t putSingle = Connections() - before;
  // A new name for the same folder, so that the second put creates everything afresh and meets no
  // existing file.
  fs::rename(top + "/src", top + "/again");
  before = Connections();
  Outcome put = Kxdisk({"put", "--transfers", "3", top + "/again", "/"});
  ASSERT_EQ(0, put.status) << put.err;
  // One transfer is already in the baseline, so three transfers add two connections.
  EXPECT_EQ(putSingle + 2, Connections() - before) << "a put spreads a folder's entries too";
  EXPECT_NE(std::string::npos, put.err.find("put: 7 of 7 files")) << put.err;
  const json again = List("again");
  // The six .bin files and the folders 子 and 空; g.txt lies deeper and is not counted here.
  EXPECT_EQ(8u, again.size()) << again.dump();
  EXPECT_NE(nullptr, Named(List("again/子/深"), "g.txt"));
  EXPECT_NE(nullptr, Named(again, "空")) << "the empty folder is made too";
  fs::rename(top + "/again", top + "/src");

  before = Connections();
  Outcome run = Kxdisk({"get", "--transfers", "1", "src", top + "/one"});
  ASSERT_EQ(0, run.status) << run.err;
  const size_t single = Connections() - before;
  before = Connections();
  run = Kxdisk({"get", "--transfers", "3", "src", top + "/three"});
  ASSERT_EQ(0, run.status) << run.err;
  const size_t spread = Connections() - before;
  EXPECT_EQ(single + 2, spread) << "two more engines, each on its own connection";
  EXPECT_NE(std::string::npos, run.err.find("get: 7 of 7 files")) << run.err;
  for (const std::string& back : {top + "/one", top + "/three"}) {
    for (const auto& [name, bytes] : files) EXPECT_TRUE(ReadLocal(back + "/" + name) == bytes) << back << "/" << name;
    EXPECT_TRUE(fs::is_directory(back + "/src/空")) << "the empty folder is made too";
  }
  // The same get again: every file is met, and answered as one command.
  run = Kxdisk({"get", "--transfers", "3", "--no", "src", top + "/three"});
  // The --no answer has to reach each of the engines that share the work, otherwise some files
  // would be downloaded again or left as unanswered questions.
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(std::string::npos, run.err.find("downloaded")) << run.err;
}

class KxdiskLimits : public KxdiskScripts {
 protected:
  // Limits low enough to be reached by one command each: a second upload, any link, and a share
  // with a second friend.
  KxdiskLimits() { serverConfig = "level.2.daily_uploads = 1\nlevel.2.links = 0\nlevel.2.share_friends = 1\n"; }
};

TEST_F(KxdiskLimits, TheServicesRefusalsOfLinksAndSharesAreNamedAsLimits) {
  // Two friends, one more than a share may have. Both are real friends, so the refusal can only
  // come from the limit.
  for (uint32_t uin : {10002u, 10003u}) {
    ASSERT_TRUE(server.AddUser(uin, servertest::KxdiskdProcess::PasswordOf(uin), 2));
    ASSERT_TRUE(server.Befriend(kUser, uin));
  }
  ASSERT_EQ(0, Login().status) << server.Log();
  WriteLocal(top + "/one.txt", "one");
  ASSERT_EQ(0, Kxdisk({"mkdir", "合作"}).status);
  // Uses the single upload of the day; the test must not need another one.
  ASSERT_EQ(0, Kxdisk({"put", top + "/one.txt", "合作"}).status);
  Outcome run = Kxdisk({"link", "合作/one.txt"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("", run.out);
  EXPECT_NE(std::string::npos, run.err.find("only advanced users may do this (a limit of the service) (1048)")) << run.err;
  // Asks for both friends at once. The check after it shows that the request is refused as a whole
  // and the first friend is not added alone.
  run = Kxdisk({"share", "合作", "--with", "10002", "10003"});
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.err.find("can be shared with no more friends (a limit of the service) (1051)"))
      << run.err << server.Log();
  EXPECT_EQ("", Kxdisk({"shares", "合作"}).out) << "nothing changed";
}

TEST_F(KxdiskLimits, TheSameFailureSpeaksEnglishOrTheModulesChineseAsTheLocaleSays) {
  ASSERT_EQ(0, Login().status) << server.Log();
  WriteLocal(top + "/one.txt", "one");
  WriteLocal(top + "/two.txt", "two");
  // Uses up the daily upload, so each later put of two.txt is refused for the same reason and the
  // command can be repeated for every locale.
  ASSERT_EQ(0, Kxdisk({"put", top + "/one.txt", "/"}).status);
  struct Case {
    // The environment setting for this run, as NAME=value.
    const char* lang;
    std::string says;
    // Text that must not occur, so a message printed in both languages fails as well.
    std::string never;
  };
  const Case cases[] = {
      {"LANG=en_US.UTF-8", "the daily upload count of your level is used up (a limit of the service)", "内部错误"},
      {"LANG=zh_CN.UTF-8", "您所在级别的每日上传数量已用完", "the daily upload count"},
      {"LC_ALL=C", "the daily upload count of your level is used up", "您所在级别"},
  };
  for (const Case& c : cases) {
    // Replaces the list for each case instead of adding to it, so a setting from the row before
    // cannot decide the language.
    environment = {c.lang};
    const Outcome run = Kxdisk({"put", top + "/two.txt", "/"});
    EXPECT_EQ(1, run.status) << c.lang << ": " << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.says)) << c.lang << ": " << run.err;
    EXPECT_EQ(std::string::npos, run.err.find(c.never)) << c.lang << ": " << run.err;
  }
}

}  // namespace
}  // namespace kx::clitest
