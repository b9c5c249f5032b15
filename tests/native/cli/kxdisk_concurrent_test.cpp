// Two kxdisk processes, two clients of one user with a cache each, putting the same folder and
// the same file into one folder at once: afterwards one item of each name, each byte-identical
// to what one of them sent, and a process that says it uploaded a file is one whose content is
// there (or was, until the other replaced it).
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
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

constexpr int kRounds = 20;
constexpr int kFilesInFolder = 6;

class KxdiskTogether : public KxdiskTest {
 protected:
  // The second client's options: the same server, a cache of its own.
  std::vector<std::string> Second(std::vector<std::string> args) {
    args.insert(args.begin(), {"--server", target, "--data", top + "/data2"});
    return args;
  }
};

// How many items of the listing carry `name`.
int CountNamed(const json& list, const std::string& name) {
  int n = 0;
  if (!list.is_array()) return 0;
  for (const json& o : list) n += o.at("name") == name ? 1 : 0;
  return n;
}

TEST_F(KxdiskTogether, TwoPutsOfOneFolderAndOneFileAtOnceLeaveOneItemOfEachName) {
  ASSERT_EQ(0, Login().status) << server.Log();
  const Outcome second =
      Kxdisk(Second({"login", "--uin", std::to_string(kUser), "--password-file", passwordFile}), false);
  ASSERT_EQ(0, second.status) << second.err;
  const std::string sides[2] = {top + "/a", top + "/b"};
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const std::string dir = "r" + std::to_string(round);
    ASSERT_EQ(0, Kxdisk({"mkdir", "我的文档/" + dir}).status);
    // Both sides' sources, each file's content its own.
    std::map<std::string, std::string> contents;  // local path -> content
    for (int side = 0; side < 2; ++side) {
      const std::string folder = sides[side] + std::to_string(round) + "/同名";
      const std::string file = sides[side] + std::to_string(round) + "/x.bin";
      for (int i = 0; i < kFilesInFolder; ++i) {
        const std::string path = folder + "/f" + std::to_string(i) + ".bin";
        contents[path] = Content(40000 + 1000 * i + side, static_cast<uint32_t>(round * 100 + side * 10 + i));
        WriteLocal(path, contents[path]);
      }
      contents[file] = Content(300000 + side, static_cast<uint32_t>(round * 100 + side + 77));
      WriteLocal(file, contents[file]);
    }
    // Every other round answers the replace question yes; the others leave the other's file.
    const bool yes = round % 2 == 0;
    std::vector<pid_t> pids;
    for (int side = 0; side < 2; ++side) {
      std::vector<std::string> put = {"put"};
      if (yes) put.push_back("--yes");
      put.push_back(sides[side] + std::to_string(round) + "/同名");
      put.push_back(sides[side] + std::to_string(round) + "/x.bin");
      put.push_back("我的文档/" + dir);
      pids.push_back(side == 0 ? Spawn(put, true, "a") : Spawn(Second(put), false, "b"));
    }
    const Outcome runs[2] = {Finish(pids[0], "a"), Finish(pids[1], "b")};

    const json top = List("我的文档/" + dir);
    EXPECT_EQ(1, CountNamed(top, "同名")) << top.dump();
    EXPECT_EQ(1, CountNamed(top, "x.bin")) << top.dump();
    const json inside = List("我的文档/" + dir + "/同名");
    for (int i = 0; i < kFilesInFolder; ++i) {
      EXPECT_EQ(1, CountNamed(inside, "f" + std::to_string(i) + ".bin")) << inside.dump();
    }
    const std::string back = sides[0] + "-back" + std::to_string(round);
    fs::create_directories(back);
    const Outcome got = Kxdisk({"get", "我的文档/" + dir + "/同名", "我的文档/" + dir + "/x.bin", back});
    ASSERT_EQ(0, got.status) << got.err;
    // Each item holds one side's content, and that side said it uploaded it; a side that says
    // it failed on an item is one whose content is not there (left out, or replaced by the
    // other side while it was still sending).
    auto check = [&](const std::string& relative) {
      const std::string there = ReadLocal(back + "/" + relative);
      bool matched = false;
      for (int side = 0; side < 2; ++side) {
        const std::string local = sides[side] + std::to_string(round) + "/" + relative;
        const bool ok = runs[side].err.find("uploaded " + local + "\n") != std::string::npos;
        const bool failed = runs[side].err.find("put: " + local + ": ") != std::string::npos;
        // Neither when the side found the other's item before it queued its own and left it.
        EXPECT_FALSE(ok && failed) << relative << " side " << side << ": one outcome\n" << runs[side].err;
        if (there != contents[local]) continue;
        matched = true;
        EXPECT_TRUE(ok) << relative << " holds side " << side << "'s content, which it did not report";
      }
      EXPECT_TRUE(matched) << relative << ": " << there.size() << " bytes of neither side";
    };
    check("x.bin");
    for (int i = 0; i < kFilesInFolder; ++i) check("同名/f" + std::to_string(i) + ".bin");
    for (int side = 0; side < 2; ++side) {
      // A failure names its local path ("put: /..."); the summary line names numbers. A side
      // that found all the other's files first and could ask nobody moved nothing: 9.
      const std::string& err = runs[side].err;
      const bool failedLine = err.find("put: /") != std::string::npos;
      const bool uploaded = err.find("kxdisk: uploaded ") != std::string::npos;
      EXPECT_EQ(failedLine ? 1 : uploaded ? 0 : 9, runs[side].status) << err;
    }
    if (HasFailure()) {
      ADD_FAILURE() << "a: " << runs[0].err << "\nb: " << runs[1].err;
      break;
    }
  }
}

}  // namespace
}  // namespace kx::clitest
