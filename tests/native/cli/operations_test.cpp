// The seam for the engine: each transfer and edit reaches DiskOperations once, with its
// paths in GBK and its answers as given, and only after the local checks passed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/app.h"
#include "platform/textcodec.h"

namespace kx::cli {
namespace {

// Takes the engine's place: each call stores a copy of its request and returns a fixed status,
// without touching the disk access or the console. Because they are copies, the tests can inspect
// the requests after Run has returned.
class RecordingOperations final : public DiskOperations {
 public:
  int Put(const PutRequest& r, DiskAccess&, Console&) override {
    put.push_back(r);
    return kExitOk;
  }
  int Get(const GetRequest& r, DiskAccess&, Console&) override {
    get.push_back(r);
    return kExitOk;
  }
  // One entry is added per call, even for an empty list, so the size of resumed counts calls and
  // not items.
  int Resume(const std::vector<RemotePath>& items, DiskAccess&, Console&) override {
    resumed.push_back(items);
    return kExitOk;
  }
  int Edit(const EditRequest& r, DiskAccess&, Console&) override {
    edits.push_back(r);
    return r.command == Command::kMv ? kExitFailed : kExitOk;  // a failed move, passed through
  }
  int Password(const PasswordRequest& r, DiskAccess&, Console&) override {
    passwords.push_back(r);
    return kExitOk;
  }
  // Each call adds exactly one entry somewhere, so an unchanged sum proves that a command line
  // never reached the engine.
  size_t Calls() const { return put.size() + get.size() + resumed.size() + edits.size() + passwords.size(); }

  std::vector<PutRequest> put;
  std::vector<GetRequest> get;
  std::vector<std::vector<RemotePath>> resumed;
  std::vector<EditRequest> edits;
  std::vector<PasswordRequest> passwords;
};

// Every test gets a fresh temporary folder holding a.txt and a fresh recorder. Within one test the
// recorder is kept from run to run, so its counts add up.
class KxdiskOperations : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kxdisk_opsXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    top = pattern;
    // The unnamed stream is destroyed at the end of the statement, which closes the file before a
    // command can look at it.
    std::ofstream(top + "/a.txt") << "a";
  }
  void TearDown() override { std::filesystem::remove_all(top); }

  // Passes a whole command line through RunKxdisk and returns its status. The --data option goes
  // in front so that the data folder lies under top and is removed with it. Each run replaces
  // errors, so a check sees the last run's messages only.
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--data", top + "/data"});
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Console console(out, err, false, false);
    const int status = RunKxdisk(args, nullptr, console, ops);
    // Must come before fclose, since a tmpfile is deleted when it is closed.
    errors = Read(err);
    std::fclose(out);
    std::fclose(err);
    return status;
  }
  // The position stands at the end after writing, so without the rewind nothing would be read. The
  // loop appends by length, as the buffer has no terminating zero.
  static std::string Read(std::FILE* f) {
    std::string text;
    std::rewind(f);
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    return text;
  }

  std::string top;
  std::string errors;
  RecordingOperations ops;
};

TEST_F(KxdiskOperations, EachCommandHandsOverOneRequestInGbk) {
  ASSERT_EQ(0, Run({"put", "--yes", top + "/a.txt", top, "我的文档/新"})) << errors;
  ASSERT_EQ(1u, ops.put.size());
  EXPECT_EQ((std::vector<std::string>{top + "/a.txt", top}), ops.put[0].localPaths);
  // The remote path is split at the slash and each name is converted to GBK by itself.
  EXPECT_EQ((std::vector<std::string>{Gbk("我的文档"), Gbk("新")}), ops.put[0].targetDir.names);
  EXPECT_EQ(ReplacePolicy::kYes, ops.put[0].replace);

  ASSERT_EQ(0, Run({"get", "10000:/共享资料/欢迎.txt", "b", top})) << errors;
  ASSERT_EQ(1u, ops.get.size());
  ASSERT_EQ(2u, ops.get[0].remotePaths.size());
  // The number before the colon becomes friendUin and does not appear among the names.
  EXPECT_EQ(10000u, ops.get[0].remotePaths[0].friendUin);
  EXPECT_EQ(Gbk("欢迎.txt"), ops.get[0].remotePaths[0].names.back());
  EXPECT_EQ(top, ops.get[0].localDir);
  // Without --yes the policy is to ask, unlike the put above.
  EXPECT_EQ(ReplacePolicy::kAsk, ops.get[0].replace);

  EXPECT_EQ(0, Run({"resume"}));
  ASSERT_EQ(1u, ops.resumed.size());
  EXPECT_TRUE(ops.resumed[0].empty()) << "none named: all";

  EXPECT_EQ(1, Run({"mv", "a", "b/c", "目标"})) << "the engine's status is the program's";
  EXPECT_EQ(0, Run({"rename", "a", "新名字"}));
  EXPECT_EQ(0, Run({"remark", "a/b", "备注 文字"}));
  ASSERT_EQ(3u, ops.edits.size());
  EXPECT_EQ(Command::kMv, ops.edits[0].command);
  // Two sources and the target make three items; mv has no separate field for its target.
  ASSERT_EQ(3u, ops.edits[0].items.size());
  EXPECT_EQ(Gbk("目标"), ops.edits[0].items.back().names[0]) << "the target folder last";
  EXPECT_EQ(Command::kRename, ops.edits[1].command);
  // The new name travels in text, so only the item to rename is listed here.
  EXPECT_EQ(1u, ops.edits[1].items.size());
  EXPECT_EQ(Gbk("新名字"), ops.edits[1].text);
  EXPECT_EQ(Gbk("备注 文字"), ops.edits[2].text);

  // The request carries the paths of the password files as typed, not what the files hold.
  EXPECT_EQ(0, Run({"passwd", "change", "--password-file", "/p", "--new-password-file", "/n"}));
  ASSERT_EQ(1u, ops.passwords.size());
  EXPECT_EQ(PasswdAction::kChange, ops.passwords[0].action);
  EXPECT_EQ("/p", ops.passwords[0].passwordFile);
  EXPECT_EQ("/n", ops.passwords[0].newPasswordFile);
}

// Status 2 marks a malformed command line; a local path of the wrong kind gives 1, and a missing
// one kExitNoFile.
TEST_F(KxdiskOperations, LocalProblemsAndUsageErrorsStopBeforeTheEngine) {
  // One missing path stops the whole command, although a.txt could be read.
  EXPECT_EQ(kExitNoFile, Run({"put", top + "/a.txt", top + "/missing", "/"})) << "a local file not found";
  EXPECT_NE(std::string::npos, errors.find("kxdisk: put: cannot read " + top + "/missing")) << errors;
  // /dev/null exists but is a device, so this passes a mere existence check and must fail on its
  // kind.
  EXPECT_EQ(1, Run({"put", "/dev/null", "/"}));
  EXPECT_NE(std::string::npos, errors.find("neither a file nor a folder")) << errors;
  EXPECT_EQ(1, Run({"get", "a", top + "/a.txt"}));
  EXPECT_NE(std::string::npos, errors.find("get: not a folder")) << errors;
  EXPECT_EQ(2, Run({"rm"}));
  EXPECT_NE(std::string::npos, errors.find("try \"kxdisk rm --help\"")) << errors;
  EXPECT_EQ(2, Run({"mv", "a", "10002:/b"}));
  EXPECT_EQ(2, Run({"--retries", "many", "get", "a", top}));
  // An option is also read after the command's arguments, and 101 is out of range there.
  EXPECT_EQ(2, Run({"get", "a", top, "--retries", "101"}));
  // Checked once at the end, this covers all the runs above.
  EXPECT_EQ(0u, ops.Calls());
}

TEST_F(KxdiskOperations, GetMakesAMissingLocalFolderAndRefusesAFileInItsWay) {
  EXPECT_EQ(0, Run({"get", "a", top + "/new/deeper"}));
  struct stat st {};
  ASSERT_EQ(0, stat((top + "/new/deeper").c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_EQ(1u, ops.Calls());
  // a.txt is a file, so no folder can be made below it. The count stays at 1, from the first get.
  EXPECT_EQ(1, Run({"get", "a", top + "/a.txt/below"}));
  EXPECT_NE(std::string::npos, errors.find("get: not a folder: " + top + "/a.txt/below")) << errors;
  EXPECT_EQ(1u, ops.Calls());
}

TEST(KxdiskUnavailable, EveryOperationSaysSoWithStatus1) {
  auto unavailable = MakeUnavailableOperations();
  std::FILE* err = std::tmpfile();
  Console console(stdout, err, true, false);
  // A disk that must not be used: Open reports a test failure, and the two functions returning
  // references abort because they have no object to give.
  struct NoDisk final : DiskAccess {
    int Open() override {
      ADD_FAILURE() << "nothing is opened for an answer that needs no disk";
      return kExitFailed;
    }
    IKxCore* Core() override { return nullptr; }
    CKxDiskDataManager& Model() override { std::abort(); }
    DiskPasswordStore& Passwords() override { std::abort(); }
    bool DiskPassword(std::string*) override { return false; }
    int ListFriend(uint32_t, std::string*) override { return kExitFailed; }
    const GlobalOptions& Options() const override { return options; }
    GlobalOptions options;
  } disk;
  EXPECT_EQ(kExitFailed, unavailable->Put(PutRequest{}, disk, console));
  EXPECT_EQ(kExitFailed, unavailable->Get(GetRequest{}, disk, console));
  EXPECT_EQ(kExitFailed, unavailable->Resume({}, disk, console));
  // Edit serves several commands, and the message has to name the one requested, here rm.
  EditRequest rm;
  rm.command = Command::kRm;
  EXPECT_EQ(kExitFailed, unavailable->Edit(rm, disk, console));
  EXPECT_EQ(kExitFailed, unavailable->Password(PasswordRequest{}, disk, console));
  std::rewind(err);
  char text[1024] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, err);
  std::fclose(err);
  const std::string all(text, n);
  for (const char* name : {"put", "get", "resume", "rm", "passwd"}) {
    EXPECT_NE(std::string::npos, all.find(std::string("kxdisk: ") + name + ": not available yet")) << all;
  }
}

}  // namespace
}  // namespace kx::cli
