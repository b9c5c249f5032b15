// kxdisk's put, get, resume and edits against a real kxdiskd reached through a relay: files
// and folders carried byte for byte, the replace answers, the edits as the service then lists
// them, and transfers broken by stopping the server that continue on the next run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/native/cli/support/kxdisk_fixture.h"
#include "tests/native/engine/support/engine_fixture.h"

namespace kx::clitest {
namespace {

namespace fs = std::filesystem;
using enginetest::Content;
using enginetest::ReadLocal;
using enginetest::WriteLocal;
using nlohmann::json;

// One large run in the plain build; the sanitizers' builds carry a quarter.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kLarge = 16u << 20;
#else
// The two broken-transfer tests stop the server once half of this has passed the relay: 32 MiB
// here, 8 MiB under the sanitizers. It has to be large enough that a transfer is still running
// when the poll in BreakWhen notices.
constexpr size_t kLarge = 64u << 20;
#endif

class KxdiskTransfers : public KxdiskTest {
 protected:
  // gtest constructs the fixture before it calls SetUp, so the flag is already in place when the
  // setup runs.
  KxdiskTransfers() { throughRelay = true; }

  // Runs kxdisk until `reached` holds, then stops the server under it: the process is held
  // still meanwhile, so that it meets the server gone and not a transfer that ran on.
  // `beforeStop` runs while kxdisk is stopped and the relay frozen, just before the stop.
  Outcome BreakWhen(std::vector<std::string> args, const std::function<bool()>& reached,
                    const std::function<void()>& beforeStop = {}) {
    // The server stays away: no waiting for retries that cannot succeed.
    args.insert(args.end(), {"--retries", "0"});
    const pid_t pid = Spawn(std::move(args));
    int status = 0;
    while (!reached() && waitpid(pid, &status, WNOHANG) == 0) usleep(500);
    // The relay holds back what the server sends from here on, and the cut drops it, so
    // bytes already on their way cannot finish the transfer.
    relay.Freeze(true);
    kill(pid, SIGSTOP);
    if (beforeStop) beforeStop();
    server.Stop();
    relay.Cut();
    relay.Freeze(false);
    kill(pid, SIGCONT);
    return Finish(pid);
  }
};

TEST_F(KxdiskTransfers, PutAndGetCarryFilesAndFoldersByteForByteAndAnswerTheReplaceQuestion) {
  ASSERT_EQ(0, Login().status) << server.Log();
  const std::string report = Content(5000, 1), data2 = Content(300000, 2);
  WriteLocal(top + "/src/报告.txt", report);
  WriteLocal(top + "/src/子目录/数据.bin", data2);
  fs::create_directories(top + "/src/子目录/空");
  WriteLocal(top + "/empty.bin", "");

  Outcome run = Kxdisk({"put", top + "/src/", top + "/empty.bin", "我的文档"});
  ASSERT_EQ(0, run.status) << run.err << server.Log();
  EXPECT_NE(std::string::npos, run.err.find("uploaded " + top + "/src/子目录/数据.bin")) << run.err;
  const json src = List("我的文档/src");
  ASSERT_EQ(2u, src.size()) << src.dump();
  EXPECT_EQ(5000u, Named(src, "报告.txt")->at("size"));
  EXPECT_EQ(false, Named(src, "报告.txt")->at("partial"));
  EXPECT_EQ("folder", Named(src, "子目录")->at("type"));
  const json sub = List("我的文档/src/子目录");
  ASSERT_NE(nullptr, Named(sub, "空")) << "the empty folder is made too";
  EXPECT_EQ("folder", Named(sub, "空")->at("type"));
  EXPECT_EQ(0u, Named(List("我的文档"), "empty.bin")->at("size"));

  fs::create_directories(top + "/back");
  run = Kxdisk({"get", "我的文档/src", "我的文档/empty.bin", top + "/back"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_TRUE(ReadLocal(top + "/back/src/报告.txt") == report);
  EXPECT_TRUE(ReadLocal(top + "/back/src/子目录/数据.bin") == data2);
  EXPECT_TRUE(fs::is_directory(top + "/back/src/子目录/空"));
  EXPECT_TRUE(fs::exists(top + "/back/empty.bin"));
  EXPECT_EQ(0u, fs::file_size(top + "/back/empty.bin"));
  for (const auto& e : fs::recursive_directory_iterator(top + "/back")) {
    EXPECT_NE(".kxt", e.path().extension()) << e.path();
  }

  // Without a terminal and without --yes the existing file stays; --yes replaces it.
  WriteLocal(top + "/empty.bin", "now with bytes");
  // Without a terminal and without --yes/--no nothing moves, and the status says so (9).
  struct Case {
    std::vector<std::string> args;
    int status;
    size_t remoteSize;
    std::string localBack;
  };
  const std::vector<Case> cases = {
      {{"put", top + "/empty.bin", "我的文档"}, 9, 0, ""},
      {{"put", "--no", top + "/empty.bin", "我的文档"}, 0, 0, ""},
      {{"put", "--yes", top + "/empty.bin", "我的文档"}, 0, 14, ""},
      {{"get", "我的文档/empty.bin", top + "/back"}, 9, 14, ""},
      {{"get", "--yes", "我的文档/empty.bin", top + "/back"}, 0, 14, "now with bytes"},
  };
  for (const Case& c : cases) {
    run = Kxdisk(c.args);
    EXPECT_EQ(c.status, run.status) << run.err;
    if (c.status == 9) {
      EXPECT_NE(std::string::npos, run.err.find("empty.bin exists")) << "reported per file: " << run.err;
      EXPECT_NE(std::string::npos, run.err.find("no terminal to ask")) << run.err;
    }
    const bool replaced = c.args[1] == "--yes";
    EXPECT_EQ(!replaced, run.err.find("left as it is") != std::string::npos)
        << c.args[0] << " " << c.args[1] << run.err;
    EXPECT_EQ(c.remoteSize, Named(List("我的文档"), "empty.bin")->at("size").get<size_t>()) << c.args[1];
    EXPECT_EQ(c.localBack, ReadLocal(top + "/back/empty.bin")) << c.args[1];
  }
  // Replaced by an empty file: a replacement without any data.
  WriteLocal(top + "/empty.bin", "");
  run = Kxdisk({"put", "--yes", top + "/empty.bin", "我的文档"});
  EXPECT_EQ(0, run.status) << run.err << server.Log();
  const json docs = List("我的文档");
  ASSERT_NE(nullptr, Named(docs, "empty.bin")) << docs.dump();
  EXPECT_EQ(0u, Named(docs, "empty.bin")->at("size").get<size_t>());
  EXPECT_EQ(false, Named(docs, "empty.bin")->at("partial"));
}

TEST_F(KxdiskTransfers, EditsReachTheServiceAsItThenListsThem) {
  ASSERT_EQ(0, Login().status) << server.Log();
  WriteLocal(top + "/src/报告.txt", Content(100, 3));
  WriteLocal(top + "/src/other.txt", Content(10, 4));
  ASSERT_EQ(0, Kxdisk({"put", top + "/src", "/"}).status);

  // Each step works on the result of the one before, so the order matters. mv takes its target
  // folder last, and rename takes a bare new name, not a path. The remark is addressed through the
  // new folder name, and src has already lost both its files when rm deletes it.
  const std::vector<std::vector<std::string>> steps = {
      {"mkdir", "我的文档/新建"},
      {"mv", "src/报告.txt", "src/other.txt", "我的文档/新建"},
      {"rename", "我的文档/新建", "改名"},
      {"remark", "我的文档/改名/报告.txt", "季度备注"},
      {"rm", "src"},
  };
  for (const auto& step : steps) {
    const Outcome run = Kxdisk(step);
    EXPECT_EQ(0, run.status) << step[0] << ": " << run.err << server.Log();
  }
  const json root = List("/");
  EXPECT_EQ(nullptr, Named(root, "src")) << "deleted";
  const json docs = List("我的文档");
  EXPECT_EQ(nullptr, Named(docs, "新建")) << "renamed";
  ASSERT_NE(nullptr, Named(docs, "改名"));
  const json moved = List("我的文档/改名");
  ASSERT_EQ(2u, moved.size()) << moved.dump();
  EXPECT_EQ("季度备注", Named(moved, "报告.txt")->at("remark"));
  EXPECT_EQ(100u, Named(moved, "报告.txt")->at("size"));
  // The remark was set on the other file, so an empty one here shows that the edit reached just
  // the item it named.
  EXPECT_EQ("", Named(moved, "other.txt")->at("remark"));
}

// The engines would send a local name without a GBK form as its UTF-8 bytes (other clients
// then show "馃榾.txt"), and "€" is the single GBK byte 0x80 that the service refuses.
TEST_F(KxdiskTransfers, NamesTheDiskCannotTakeFailThePutBeforeAnythingIsSentOrAreLeftOutOnRequest) {
  ASSERT_EQ(0, Login().status) << server.Log();
  const std::string src = top + "/src";
  WriteLocal(src + "/good.txt", Content(700, 5));
  WriteLocal(src + "/子目录/报告.txt", Content(300, 6));
  const std::vector<std::string> refused = {
      src + "/😀.txt", src + "/é–ß€.txt", src + "/子目录/€.txt", src + "/问?.txt", src + "/坏😀",
      src + "/只有坏名/😀.txt",
  };
  for (const std::string& path : refused) WriteLocal(path == src + "/坏😀" ? path + "/inner.txt" : path, "x");
  fs::create_directories(src + "/空");

  const uint64_t sentBefore = relay.BytesFromClient();
  Outcome run = Kxdisk({"put", src, "我的文档"});
  EXPECT_EQ(1, run.status) << run.err;
  EXPECT_EQ(sentBefore, relay.BytesFromClient()) << "nothing is sent, not even a log-in";
  for (const std::string& path : refused) EXPECT_NE(std::string::npos, run.err.find("put: " + path + ": ")) << path;
  EXPECT_EQ(std::string::npos, run.err.find("inner.txt")) << "a refused folder is not entered";
  EXPECT_NE(std::string::npos, run.err.find("cannot be written in the disk's character set (GBK)")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("the single byte 0x80")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("nothing was uploaded")) << run.err;
  EXPECT_EQ(nullptr, Named(List("我的文档"), "src"));

  // A single file of such a name is refused the same way.
  run = Kxdisk({"put", src + "/子目录/€.txt", "我的文档"});
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.err.find("put: " + src + "/子目录/€.txt: the disk takes no \"€\"")) << run.err;
  EXPECT_EQ(nullptr, Named(List("我的文档"), "€.txt"));

  run = Kxdisk({"put", "--skip-bad-names", src, "我的文档"});
  EXPECT_EQ(0, run.status) << run.err << server.Log();
  for (const std::string& path : refused) {
    EXPECT_NE(std::string::npos, run.err.find("put: " + path + ": ")) << path << run.err;
  }
  EXPECT_NE(std::string::npos, run.err.find("; left out")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("uploaded " + src + "/子目录/报告.txt")) << run.err;
  auto names = [&](const std::string& remote) {
    std::set<std::string> out;
    for (const json& item : List(remote)) out.insert(item.at("name").get<std::string>());
    return out;
  };
  EXPECT_EQ((std::set<std::string>{"good.txt", "子目录", "空", "只有坏名"}), names("我的文档/src"));
  EXPECT_TRUE(names("我的文档/src/只有坏名").empty()) << "a folder of left-out names is made empty";
  EXPECT_EQ((std::set<std::string>{"报告.txt"}), names("我的文档/src/子目录"));
  fs::create_directories(top + "/back");
  ASSERT_EQ(0, Kxdisk({"get", "我的文档/src", top + "/back"}).status);
  EXPECT_TRUE(ReadLocal(top + "/back/src/good.txt") == Content(700, 5));
  EXPECT_TRUE(ReadLocal(top + "/back/src/子目录/报告.txt") == Content(300, 6));
}

// What the terminal shows until `until` appears (or the end, or a quiet minute).
std::string ReadTerminalUntil(int master, const std::string& until, std::string* shown) {
  char buffer[512];
  while (shown->find(until) == std::string::npos) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) break;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    shown->append(buffer, static_cast<size_t>(n));
  }
  return *shown;
}

std::string UtcMinute(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &utc);
  return text;
}

TEST_F(KxdiskTransfers, TheDownloadReplaceQuestionOnATerminalShowsBothFilesAndAsksAgainUntilUnderstood) {
  ASSERT_EQ(0, Login().status) << server.Log();
  WriteLocal(top + "/src/changed.txt", "8 bytes!");
  ASSERT_EQ(0, Kxdisk({"put", top + "/src/changed.txt", "我的文档"}).status);
  const json docs = List("我的文档");
  const json* item = Named(docs, "changed.txt");
  ASSERT_NE(nullptr, item);
  const int64_t diskTime = item->at("mtime").get<int64_t>();
  // The local file is smaller and a minute newer than the disk's, so that neither can pass for
  // the other.
  const std::string local = top + "/back/changed.txt";
  WriteLocal(local, "6bytes");
  const int64_t localTime = diskTime + 60;
  const timespec times[2] = {{localTime, 0}, {localTime, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, local.c_str(), times, 0));

  int master = -1;
  const pid_t pid = SpawnOnTerminal({"get", "我的文档/changed.txt", top + "/back"}, &master);
  ASSERT_GT(pid, 0);
  std::string shown;
  ReadTerminalUntil(master, "[q]uit: ", &shown);
  EXPECT_NE(std::string::npos, shown.find("changed.txt exists here.\r\n"
                                          "  local:       6 B, " +
                                          UtcMinute(localTime) +
                                          "\r\n"
                                          "  on the disk: 8 B, " +
                                          UtcMinute(diskTime) +
                                          "\r\n"
                                          "Replace the local file? [y]es, [n]o, [a]ll, [q]uit: "))
      << shown;
  ASSERT_EQ(5, write(master, "what\n", 5));
  shown.clear();
  ReadTerminalUntil(master, "Please answer", &shown);
  EXPECT_NE(std::string::npos, shown.find("Please answer y (replace)")) << shown;
  EXPECT_EQ("6bytes", ReadLocal(local)) << "not taken for an answer";
  ASSERT_EQ(4, write(master, "yes\n", 4));
  const Outcome run = Finish(pid);
  close(master);
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("8 bytes!", ReadLocal(local));
}

TEST_F(KxdiskTransfers, APutBrokenByStoppingTheServerContinuesFromTheServicesCount) {
  ASSERT_EQ(0, Login().status) << server.Log();
  const std::string bytes = Content(kLarge, 5);
  WriteLocal(top + "/big.bin", bytes);
  const std::vector<std::string> put = {"put", top + "/big.bin", "我的文档"};
  const uint64_t start = relay.BytesFromClient();
  Outcome run = BreakWhen(put, [&] { return relay.BytesFromClient() - start >= kLarge / 2; });
  EXPECT_EQ(5, run.status) << "a break is temporary: " << run.err;
  EXPECT_NE(std::string::npos, run.err.find("big.bin")) << run.err;

  ASSERT_TRUE(server.Restart()) << server.Log();
  const json docs = List("我的文档");
  const json* partial = Named(docs, "big.bin");
  ASSERT_NE(nullptr, partial) << docs.dump() << run.err;
  EXPECT_EQ(true, partial->at("partial")) << "left unfinished";

  // The same command again: no replace question for its own unfinished upload.
  const uint64_t before = relay.BytesFromClient();
  run = Kxdisk(put);
  ASSERT_EQ(0, run.status) << run.err << server.Log();
  EXPECT_LT(relay.BytesFromClient() - before, kLarge - kLarge / 8) << "continued, not started over";
  EXPECT_EQ(false, Named(List("我的文档"), "big.bin")->at("partial"));

  fs::create_directories(top + "/back");
  ASSERT_EQ(0, Kxdisk({"get", "我的文档/big.bin", top + "/back"}).status);
  EXPECT_TRUE(ReadLocal(top + "/back/big.bin") == bytes) << "byte-identical";
}

// A replacing put used to delete the old file first, so that a break lost it. Each round replaces
// the file's content with a new one and breaks the put at another point in another way; the
// path then holds the whole old or the whole new content, and the next put or resume finishes.
TEST_F(KxdiskTransfers, AReplacingPutBrokenAnywhereLeavesTheOldOrTheNewFileWholeAndIsFinishedNextTime) {
  ASSERT_EQ(0, Login().status) << server.Log();
  constexpr size_t kSize = kLarge / 4;
  enum class Break { kStopServer, kKillServer, kCutRelay, kKillClient };
  struct Round {
    Break how;
    size_t at;  // bytes of the new content sent when the break comes
    bool byResume;
  };
  // Every way of breaking meets every point once or more; every third round goes on by resume,
  // unless it broke before the service knew of the new content (then only put knows of it).
  const Break ways[] = {Break::kStopServer, Break::kKillClient, Break::kCutRelay, Break::kKillServer};
  // Bytes from kxdisk also count its sign-in and listing, which these points leave behind.
  const size_t points[] = {16u << 10, kSize / 4, kSize / 2, kSize * 3 / 4, kSize * 9 / 10, kSize};
  std::vector<Round> rounds;
  for (size_t i = 0; i < 20; ++i) {
    const size_t at = points[(i * 5 + i / 4) % 6];
    rounds.push_back({ways[i % 4], at, i % 3 == 1 && at > points[0]});
  }
  const std::string local = top + "/r.bin";
  std::string old = Content(kSize / 2, 100);
  WriteLocal(local, old);
  ASSERT_EQ(0, Kxdisk({"put", local, "我的文档"}).status) << server.Log();
  int fetches = 0;
  // The disk's r.bin, fetched into a folder of its own; "-" when it cannot be had.
  auto fetch = [&]() -> std::string {
    const std::string dir = top + "/back" + std::to_string(++fetches);
    fs::create_directories(dir);
    const Outcome got = Kxdisk({"get", "我的文档/r.bin", dir});
    return got.status == 0 ? ReadLocal(dir + "/r.bin") : std::string("-") + got.err;
  };
  auto onlyOne = [&]() {
    const json docs = List("我的文档");
    int named = 0;
    for (const json& o : docs) named += o.at("name") == "r.bin" ? 1 : 0;
    EXPECT_EQ(1, named) << docs.dump();
    const json* item = Named(docs, "r.bin");
    return item != nullptr && item->at("partial") == false;
  };

  // The blob files the service holds, and the largest of those not among `before`.
  auto blobs = [&] {
    std::set<std::string> all;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(server.data + "/blobs", ec); !ec && it != fs::end(it);
         it.increment(ec))
      if (it->is_regular_file(ec)) all.insert(it->path().string());
    return all;
  };
  auto largestNew = [&](const std::set<std::string>& before) {
    uint64_t largest = 0;
    std::error_code ec;
    for (const std::string& path : blobs())
      if (!before.count(path)) largest = std::max<uint64_t>(largest, fs::file_size(path, ec));
    return largest;
  };

  uint32_t seed = 200;
  for (const Round& r : rounds) {
    SCOPED_TRACE(testing::Message() << "round " << seed - 199 << ", way " << static_cast<int>(r.how) << ", break at "
                                    << r.at);
    const std::string fresh = Content(kSize, ++seed);
    WriteLocal(local, fresh);
    const std::vector<std::string> put = {"put", "--yes", local, "我的文档"};
    const uint64_t start = relay.BytesFromClient();
    const std::set<std::string> blobsBefore = blobs();
    auto reached = [&] { return relay.BytesFromClient() - start >= r.at; };
    // What kxdisk sent may still be on its way to the service (a slow, sanitized service lags
    // by megabytes): let the service write it (all but what the relay and the requests' headers
    // hold) before it stops or dies, so that the next run has the count the check below expects
    // to go on from.
    auto letServiceWrite = [&] {
      const uint64_t sent = relay.BytesFromClient() - start;
      for (int i = 0; i < 500 && largestNew(blobsBefore) + (512u << 10) < sent; ++i) usleep(10000);
    };
    Outcome run;
    if (r.how == Break::kStopServer) {
      run = BreakWhen(put, reached, letServiceWrite);
    } else {
      const pid_t pid = Spawn(put);
      int status = 0;
      while (!reached() && waitpid(pid, &status, WNOHANG) == 0) usleep(200);
      if (r.how == Break::kKillClient) {
        kill(pid, SIGKILL);
      } else if (r.how == Break::kCutRelay) {
        relay.Cut();  // kxdisk connects again and goes on by itself
      } else {
        relay.Freeze(true);
        kill(pid, SIGSTOP);
        letServiceWrite();
        server.Kill9();
        relay.Cut();
        relay.Freeze(false);
        kill(pid, SIGCONT);
      }
      run = Finish(pid);
    }
    if (!server.Running()) {
      ASSERT_TRUE(server.Restart()) << server.Log();
    }
    if (r.how == Break::kKillClient) {
      // A killed kxdisk's last request (the finish, say) may still be on its way through the
      // service; a get listed before it lands would ask for the file it replaces. The service
      // reads a session's next request only after answering the last, so once every session has
      // ended, what the killed client sent is done.
      auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
      };
      for (int i = 0; i < 1000; ++i) {
        const std::string log = server.Log();
        if (count(log, ": connected") == count(log, ": session ended")) break;
        usleep(10000);
      }
    }

    const std::string now = fetch();
    EXPECT_TRUE(now == old || now == fresh)
        << "neither whole: " << now.size() << " bytes " << now.substr(0, 200) << "\n"
        << run.err;
    EXPECT_TRUE(onlyOne());
    if (r.how == Break::kCutRelay) {
      EXPECT_EQ(0, run.status) << run.err;
    }
    if (now != fresh) {
      const uint64_t before = relay.BytesFromClient();
      run = Kxdisk(r.byResume ? std::vector<std::string>{"resume"} : put);
      EXPECT_EQ(0, run.status) << run.err << server.Log();
      if (r.at >= kSize / 2 && r.at < kSize) {
        EXPECT_LT(relay.BytesFromClient() - before, kSize * 3 / 4) << "continued, not started over";
      }
      EXPECT_TRUE(fetch() == fresh) << "byte-identical after the replace finished\n" << run.err;
      EXPECT_TRUE(onlyOne());
    }
    old = fresh;
    if (HasFailure()) break;
  }
  // Nothing is left to go on with, and no unfinished replacement is in sight.
  const Outcome run = Kxdisk({"resume"});
  EXPECT_NE(std::string::npos, run.err.find("nothing unfinished")) << run.err;
}

TEST_F(KxdiskTransfers, AGetBrokenByStoppingTheServerContinuesFromItsBreakPointOnResume) {
  ASSERT_EQ(0, Login().status) << server.Log();
  const std::string bytes = Content(kLarge, 6);
  WriteLocal(top + "/big.bin", bytes);
  ASSERT_EQ(0, Kxdisk({"put", top + "/big.bin", "/"}).status);
  fs::create_directories(top + "/back");
  const std::string temp = top + "/back/big.bin.kxt";
  // Counted at the relay: the temporary file grows a whole buffer at a time.
  const uint64_t start = relay.BytesFromServer();
  Outcome run =
      BreakWhen({"get", "big.bin", top + "/back"}, [&] { return relay.BytesFromServer() - start >= kLarge / 2; });
  EXPECT_EQ(5, run.status) << "a break is temporary: " << run.err;
  ASSERT_TRUE(fs::exists(temp)) << run.err;
  EXPECT_FALSE(fs::exists(top + "/back/big.bin"));
  const uint64_t kept = fs::file_size(temp);
  EXPECT_GT(kept, 0u) << "what arrived is kept";
  EXPECT_LT(kept, kLarge);

  ASSERT_TRUE(server.Restart()) << server.Log();
  const uint64_t before = relay.BytesFromServer();
  run = Kxdisk({"resume"});
  ASSERT_EQ(0, run.status) << run.err << server.Log();
  EXPECT_NE(std::string::npos, run.err.find("downloaded " + top + "/back/big.bin")) << run.err;
  const uint64_t received = relay.BytesFromServer() - before;
  EXPECT_GT(received, kLarge - kept) << "the rest came through the relay";
  EXPECT_LT(received, kLarge - kept + (1u << 20)) << "from the break point, not from 0";
  EXPECT_TRUE(ReadLocal(top + "/back/big.bin") == bytes) << "byte-identical";
  EXPECT_FALSE(fs::exists(temp));

  // Nothing is left to continue.
  run = Kxdisk({"resume"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("nothing unfinished")) << run.err;
}

// Anyone who can write into the download folder may swap the ".kxt" of an interrupted get for
// a link: the next get must not write the download over the file the link names.
TEST_F(KxdiskTransfers, AKxtReplacedByALinkIsRefusedAndTheFileItPointsAtIsUnchanged) {
  ASSERT_EQ(0, Login().status) << server.Log();
  const std::string bytes = Content(kLarge, 7);
  WriteLocal(top + "/big.bin", bytes);
  ASSERT_EQ(0, Kxdisk({"put", top + "/big.bin", "/"}).status);
  fs::create_directories(top + "/back");
  const std::string temp = top + "/back/big.bin.kxt";
  const uint64_t start = relay.BytesFromServer();
  Outcome run =
      BreakWhen({"get", "big.bin", top + "/back"}, [&] { return relay.BytesFromServer() - start >= kLarge / 2; });
  ASSERT_TRUE(fs::exists(temp)) << run.err;
  ASSERT_TRUE(server.Restart()) << server.Log();

  // The victim is as long as the download, so that the break point taken from its size holds.
  const std::string victimBytes = Content(kLarge, 8);
  WriteLocal(top + "/victim", victimBytes);
  fs::remove(temp);
  fs::create_symlink(top + "/victim", temp);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"resume"}, std::vector<std::string>{"get", "--yes", "big.bin", top + "/back"}}) {
    run = Kxdisk(args);
    EXPECT_EQ(1, run.status) << args[0] << ": " << run.err;
    EXPECT_NE(std::string::npos, run.err.find("is not a regular file")) << args[0] << ": " << run.err;
    EXPECT_TRUE(ReadLocal(top + "/victim") == victimBytes) << args[0] << " wrote through the link";
    EXPECT_TRUE(fs::is_symlink(temp)) << args[0];
    EXPECT_FALSE(fs::exists(top + "/back/big.bin")) << args[0];
  }
  std::printf("refused: %s", run.err.c_str());
}

TEST_F(KxdiskTransfers, AWrongDiskPasswordChangesNothingAndPasswdSetsChangesAndRemovesIt) {
  ASSERT_EQ(0, Login().status) << server.Log();
  const std::string first = top + "/disk1", second = top + "/disk2", wrong = top + "/disk-wrong";
  WriteLocal(first, "第一个密码\n");
  WriteLocal(second, "second-one\n");
  WriteLocal(wrong, "not it\n");
  WriteLocal(top + "/a.txt", "a");
  WriteLocal(top + "/TOLV", "TOLV\n");

  Outcome run = Kxdisk({"passwd", "set", "--new-password-file", top + "/TOLV"});
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.err.find("cannot be a disk password")) << run.err;
  // The password dialog's 6 to 16 bytes, counted in GBK.
  for (const char* refused : {"abc", "12345", "12345678901234567", "一二三四五六七八九"}) {
    WriteLocal(top + "/bad", std::string(refused) + "\n");
    run = Kxdisk({"passwd", "set", "--new-password-file", top + "/bad"});
    EXPECT_EQ(1, run.status) << refused;
    EXPECT_NE(std::string::npos, run.err.find("a disk password is 6 to 16 bytes long")) << refused << run.err;
  }
  run = Kxdisk({"ls"});
  EXPECT_EQ(0, run.status) << "the disk stayed open: " << run.err;
  run = Kxdisk({"passwd", "set", "--new-password-file", first});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("the disk password is set")) << run.err;
  run = Kxdisk({"passwd", "set", "--new-password-file", first});
  EXPECT_EQ(1, run.status);

  // A wrong password: a clear message, and nothing was uploaded.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--disk-password-file", wrong, "put", top + "/a.txt", "/"},
           {"put", top + "/a.txt", "/"},
           {"passwd", "change", "--password-file", wrong, "--new-password-file", second}}) {
    run = Kxdisk(args);
    EXPECT_EQ(1, run.status) << args[0];
    EXPECT_NE(std::string::npos,
              run.err.find(args[0] == "put" ? "no terminal to ask for the disk password on; give it with "
                                              "--disk-password-file F"
                                            : "wrong disk password"))
        << run.err;
  }
  run = Kxdisk({"--disk-password-file", first, "ls", "--json"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ(nullptr, Named(json::parse(run.out), "a.txt")) << "nothing changed";

  // The engine's own connection logs in with the same password, asked once.
  run = Kxdisk({"--disk-password-file", first, "put", top + "/a.txt", "/"});
  EXPECT_EQ(0, run.status) << run.err;
  run = Kxdisk({"passwd", "change", "--password-file", first, "--new-password-file", second});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ(1, Kxdisk({"--disk-password-file", first, "ls"}).status);
  run = Kxdisk({"passwd", "remove", "--password-file", second});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_NE(nullptr, Named(List("/"), "a.txt")) << "open without a password again";
}

}  // namespace
}  // namespace kx::clitest
