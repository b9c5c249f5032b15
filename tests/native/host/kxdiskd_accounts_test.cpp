// The accounts client against a real kxdiskd, started on its own loopback address with a
// temporary data folder and stopped by its pid.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kxdata.h"
#include "platform/posix/messageloop.h"
#include "platform/posix/nativehost.h"
#include "platform/textcodec.h"
#include "tests/native/host/cscmd_recorder.h"

extern char** environ;

namespace kx {
namespace {

namespace fs = std::filesystem;

const char kPassword[] = "Pa55-for-tests";

std::string ServerBinary() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : (self.parent_path() / "kxdiskd").string();
}

// Runs to completion with output into `log`; the exit status.
int Spawn(const std::vector<std::string>& args, const std::string& log, pid_t* background = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  if (background) {
    *background = pid;
    return 0;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class KxdiskdAccountsTest : public testing::Test {
 protected:
  void SetUp() override {
    binary = ServerBinary();
    if (binary.empty() || access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << "kxdiskd is not built in this tree";
    char pattern[] = "/tmp/kxdiskd_accountsXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    root = pattern;
    data = root + "/data";
    log = root + "/server.log";
    fs::create_directories(data);
    std::string passwordFile = root + "/password";
    { std::ofstream(passwordFile) << kPassword; }
    chmod(passwordFile.c_str(), 0600);

    struct User {
      const char* uin;
      const char* nickname;
    } users[] = {{"10001", "小明"}, {"10002", "小红"}, {"10003", "老王"}};
    for (const User& u : users) {
      ASSERT_EQ(0, Spawn({binary, "useradd", "--data", data, "--uin", u.uin, "--password-file", passwordFile,
                          "--nickname", u.nickname, "--level", "1"},
                         log))
          << Log();
    }
    ASSERT_EQ(0, Spawn({binary, "friend", "--data", data, "--uin", "10001", "--with", "10002"}, log)) << Log();

    // An address of this test's own, so that parallel runs never meet on a port.
    address = "127.71." + std::to_string(getpid() % 250 + 1) + "." + std::to_string(getpid() / 250 % 250 + 1);
    std::string ready = root + "/ready";
    ASSERT_EQ(0, Spawn({binary, "--data", data, "--listen", address + ":9910", "--http", address + ":9980",
                        "--ready-file", ready},
                       log, &server));
    bool exited = false;
    MessageLoop::Instance().RunUntil(
        [&] { return fs::exists(ready) || (exited = waitpid(server, nullptr, WNOHANG) == server); }, 20000);
    if (exited) server = 0;  // reaped already; its pid must not be signalled
    ASSERT_TRUE(fs::exists(ready)) << Log();

    NativeHostOptions options;
    options.accounts.host = address;
    options.accounts.port = 9980;
    host = std::make_unique<NativeHost>(options);
  }

  void TearDown() override {
    host.reset();
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
    if (!root.empty()) fs::remove_all(root);
  }

  std::string Log() const {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string binary, root, data, log, address;
  pid_t server = 0;
  std::unique_ptr<NativeHost> host;
};

TEST_F(KxdiskdAccountsTest, SignInFillsTheRecordsAndSignaturesReachOnlyFriends) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::string error;
  SignInResult result = host->SignIn(10001, kPassword, &error);

  IKxCore* core = host->Core();
  ComPtr<IKxData> user, temp;
  std::string nickname, signature, valueAdded;
  if (GetCurrentUserData(core, user.Put())) ReadText(user.Get(), kKeyStrNickname, &nickname);
  if (GetCurrentSysTempData(core, temp.Put())) {
    ReadBytes(temp.Get(), kKeySz24byteSignature, &signature);
    ReadBytes(temp.Get(), kKeySz32byteValueAddedSignature, &valueAdded);
  }

  ComPtr<IKxCsCmdService> service;
  core->QueryService(kIidIKxCsCmdService, reinterpret_cast<IUnknown**>(service.Put()));
  CsCmdRecorder friendSink, strangerSink;
  HRESULT sentToFriend = E_FAIL, sentToStranger = E_FAIL;
  if (service) {
    sentToFriend = service->SendCommand(CsCmdRecorder::FriendIdentifyRequest({10002}).Get(), &friendSink);
    sentToStranger = service->SendCommand(CsCmdRecorder::FriendIdentifyRequest({10003}).Get(), &strangerSink);
  }
  bool answered = MessageLoop::Instance().RunUntil([&] { return friendSink.calls && strangerSink.calls; }, 20000);
  std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  ASSERT_EQ(S_OK, sentToFriend);
  ASSERT_EQ(S_OK, sentToStranger);

  ASSERT_EQ(SignInResult::kOk, result) << error;
  EXPECT_EQ(10001u, GetCurrentUin(core));
  EXPECT_EQ(Gbk("小明"), nickname);
  EXPECT_EQ(kSignatureSize, signature.size());
  EXPECT_EQ(kValueAddedSignatureSize, valueAdded.size());
  ComPtr<IKxData> friendRecord, stranger;
  ASSERT_TRUE(GetFriendKxData(core, 10002, friendRecord.Put()));
  std::string friendName;
  ReadText(friendRecord.Get(), kKeyName, &friendName);
  EXPECT_EQ(Gbk("小红"), friendName);
  EXPECT_FALSE(GetFriendKxData(core, 10003, stranger.Put()));

  ASSERT_TRUE(answered);
  ASSERT_TRUE(static_cast<bool>(friendSink.reply));
  std::string identify;
  EXPECT_TRUE(ReadBytes(friendSink.reply.Get(), kKeySzKxSpaceFriendIdentify, &identify));
  EXPECT_FALSE(identify.empty());
  EXPECT_FALSE(static_cast<bool>(strangerSink.reply));
  EXPECT_TRUE(static_cast<bool>(strangerSink.failedRequest));

  // Neither this process nor the server shows a secret.
  std::string everything = output + Log();
  for (const std::string& secret : {std::string(kPassword), Hex(signature), Hex(valueAdded), identify}) {
    EXPECT_EQ(std::string::npos, everything.find(secret)) << "a secret appears in the output";
  }
}

TEST_F(KxdiskdAccountsTest, WrongPasswordIsRefused) {
  std::string error;
  EXPECT_EQ(SignInResult::kBadCredentials, host->SignIn(10001, "not-the-password", &error));
  EXPECT_EQ(0u, GetCurrentUin(host->Core()));
}

}  // namespace
}  // namespace kx
