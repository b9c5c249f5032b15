// kxhost.exe as a process: signs in against an in-test accounts service and creates the
// test COM class both ways.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "host/win32/comloader.h"
#include "tests/win32/host/fakeaccounts.h"
#include "tests/win32/host/kxhostrun.h"
#include "tests/win32/host/tempfolder.h"
#include "tests/win32/host/testcom/testcom.h"

namespace kx {
namespace {

// Gives each test a password file, a running accounts service and the test class unregistered.
// kxhost runs as a separate process, so the tests judge it by its exit code, its printed output
// and the files it leaves.
class KxhostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    passwordFile = folder / "password.txt";
    // The line break after the password checks along the way that kxhost does not send it as part
    // of the password.
    std::ofstream(passwordFile, std::ios::binary) << kTestPassword << "\r\n";
    ASSERT_EQ(dll.Load(TestBinFolder() + "kxtestcom.dll"), S_OK);
    // kxhost may register the class during a test, so registration is cleared here and again in
    // TearDown.
    ASSERT_EQ(RegisterDll(dll, true), S_OK);
  }
  void TearDown() override { EXPECT_EQ(RegisterDll(dll, true), S_OK); }

  // The path is quoted because a temporary folder may have spaces in its name.
  std::string SignInArgs(const std::string& passwordPath) const {
    return "--uin 10001 --password-file \"" + passwordPath + "\" --accounts " + accounts.Address();
  }
  // Looks for the hex text of the signatures as the service sent it, besides the password.
  static void ExpectNoSecret(const std::string& output) {
    EXPECT_EQ(output.find(kTestPassword), std::string::npos) << output;
    EXPECT_EQ(output.find(kTestSignatureHex), std::string::npos) << output;
    EXPECT_EQ(output.find(kTestValueAddedHex), std::string::npos) << output;
  }

  TempFolder folder;
  std::string passwordFile;
  // Starts listening when the fixture is constructed, before SetUp runs, and each test gets a port
  // of its own.
  HttpResponder accounts{FakeAccounts};
  LoadedDll dll;
};

TEST_F(KxhostTest, SignsInAndCreatesTheClassBothWays) {
  struct Case {
    const char* extra;
    const char* how;
  } cases[] = {{"", "through DllGetClassObject"}, {" --register", "through CoCreateInstance"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // The DLL is given by its bare name, which LoadedDll would refuse, so kxhost has to turn it
    // into a full path itself.
    Outcome run = RunKxhost(SignInArgs(passwordFile) + " --class-dll kxtestcom.dll --clsid " + kKxTestClsidText +
                            c.extra + " --exit");
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find("signed in as 10001 with 1 friends"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(std::string("created ") + kKxTestClsidText), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.how), std::string::npos) << run.output;
    ExpectNoSecret(run.output);
  }
}

// The exit code tells the stage that failed: 1 for the command line, 2 for the sign-in, 3 for
// loading the DLL or creating the class. The row with --password passes the real password, so the
// output check proves that it is not echoed even when refused.
TEST_F(KxhostTest, FailuresEndWithTheirOwnCodeAndKeepSecretsOut) {
  std::string wrong = folder / "wrong.txt";
  std::ofstream(wrong, std::ios::binary) << "not-the-password";
  struct Case {
    std::string args;
    DWORD code;
    const char* says;
  } cases[] = {
      {SignInArgs(wrong) + " --exit", 2, "sign-in as 10001 failed"},
      {std::string("--uin 10001 --password ") + kTestPassword, 1, "not accepted"},
      {SignInArgs(passwordFile) + " --class-dll missing.dll --clsid " + kKxTestClsidText + " --exit", 3, "cannot load"},
      {SignInArgs(passwordFile) + " --class-dll kxtestcom.dll --clsid {F9CE4FDB-DE27-4A8C-B25B-000000000000} --exit", 3,
       "DllGetClassObject of"},
      {"--accounts " + accounts.Address() + " --exit", 1, "no user number"},
  };
  for (const auto& c : cases) {
    Outcome run = RunKxhost(c.args);
    EXPECT_EQ(run.exitCode, c.code) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    ExpectNoSecret(run.output);
  }
}

// Without --class-dll and --clsid, kxhost must choose the disk plug-in itself, create it and show
// its panel. Both results are printed as HRESULTs, and 0x00000000 is S_OK.
TEST_F(KxhostTest, ShowsTheDiskPluginByDefault) {
  Outcome run = RunKxhost(SignInArgs(passwordFile) + " --exit");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_NE(run.output.find("created {E6D3A26B-38B5-4724-895A-E35BD216F6C5}"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("KxNetDisk.dll through DllGetClassObject"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("a module joined the message loop"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("panel created 0x00000000, shown 0x00000000"), std::string::npos) << run.output;
}

// The plug-in's contract from kxhost through its interfaces only: each script line and the
// answer kxhost prints for it.
TEST_F(KxhostTest, ScriptDrivesThePanelThroughItsInterfaces) {
  // The order matters, since each step builds on the state left by the ones before. Before create,
  // the window calls answer E_FAIL (0x80004005), while caption, default-size and icon already
  // work. The full caption is six characters of two bytes each, hence 12, and a limit of 4 cuts it
  // to two. The second upload-notify makes cookie #1 invalid, and #2 can be given back once. A
  // second portrait answers E_ABORT (0x80004004), and refresh 0 E_INVALIDARG (0x80070057).
  const std::vector<ScriptStep> steps = {
      {"caption 4", "0x00000000 bytes=4 then=untouched"},
      {"caption 100", "0x00000000 bytes=12 then=untouched"},  // 网络硬盘面板 in GBK
      {"default-size", "0x00000000 300x600"},
      {"handle", "0x80004005 null"},
      {"visible", "0x80004005"},
      {"upload-notify - host C:\\a.txt", "0x80004005"},
      {"refresh 3", "0x80004005"},
      {"icon", "0x00000000 16x16 icon"},
      {"create", "0x00000000"},
      {"handle", "0x00000000 window"},
      {"default-size", "0x00000000 300x600"},
      {"upload - (none)", "0x80004005"},
      {"upload-notify - none C:\\a.txt", "0x80004005"},
      {"upload-notify -6 host C:\\chat\\a.db", "0x00000000 cookie #1="},
      {"upload-notify -6 host C:\\chat\\b.db", "0x00000000 cookie #2="},
      {"unadvise #1", "0x80004005"},
      {"unadvise #2", "0x00000000"},
      {"unadvise #2", "0x80004005"},
      {"portrait", "0x00000000"},
      {"portrait", "0x80004004"},
      {"refresh 0", "0x80070057"},
      {"refresh 3", "0x00000000"},
      {"visible", "0x00000000 0"},
      {"show 1", "0x00000000"},
      {"visible", "0x00000000 1"},
      {"show 0", "0x00000000"},
      {"visible", "0x00000000 0"},
  };
  std::string script = folder / "contract.kxs";
  std::ofstream(script, std::ios::binary) << "# the contract, step by step\r\n" << ScriptOf(steps);
  Outcome run = RunKxhost(SignInArgs(passwordFile) + " --script \"" + script + "\"");
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  ExpectAnswers(run.output, steps, 2);
  ExpectNoSecret(run.output);
}

TEST_F(KxhostTest, ScriptScreenshotShowsThePanelInTheHostWindow) {
  std::string script = folder / "shot.kxs";
  std::string picture = folder / "panel.bmp";
  // The panel has to be created and shown before it can be sized and captured. The picture's path
  // is quoted for the same reason as the password file's.
  std::ofstream(script, std::ios::binary) << "create\nshow 1\nsize 560 400\nscreenshot \"" << picture << "\"\n";
  Outcome run = RunKxhost(SignInArgs(passwordFile) + " --script \"" + script + "\"");
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  std::ifstream in(picture, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A BMP file starts with a 14-byte file header and a 40-byte info header, so more than 54 bytes
  // means that there is pixel data too.
  ASSERT_GT(bytes.size(), 54u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  // Width and height are 32-bit numbers at offsets 18 and 22. They are copied out because those
  // places in the string need not be aligned for an int32_t.
  int32_t width = 0, height = 0;
  std::memcpy(&width, bytes.data() + 18, 4);
  std::memcpy(&height, bytes.data() + 22, 4);
  // The picture may be larger than the requested 560 by 400 but not smaller. A bitmap stored
  // top-down has a negative height and would fail here.
  EXPECT_GE(width, 560);
  EXPECT_GE(height, 400);
}

TEST_F(KxhostTest, AMalformedScriptIsRefusedWithItsLine) {
  std::string script = folder / "bad.kxs";
  std::ofstream(script, std::ios::binary) << "create\n\nshow\n";
  Outcome run = RunKxhost(SignInArgs(passwordFile) + " --script \"" + script + "\"");
  EXPECT_EQ(run.exitCode, 4u) << run.output;
  EXPECT_NE(run.output.find("line 3: wrong number of arguments for show"), std::string::npos) << run.output;
  Outcome missing = RunKxhost(SignInArgs(passwordFile) + " --script \"" + (folder / "none.kxs") + "\"");
  // A script that cannot be read ends with the same code 4 as a malformed one; the printed text
  // tells them apart.
  EXPECT_EQ(missing.exitCode, 4u) << missing.output;
  EXPECT_NE(missing.output.find("cannot read the script"), std::string::npos) << missing.output;
}

// A read-back or driver that cannot be run stops the script with its line, as a malformed one.
TEST_F(KxhostTest, APanelCommandThatCannotRunStopsTheScriptWithItsLine) {
  struct Case {
    const char* script;
    const char* says;
  } cases[] = {
      {"tree-count\n", "line 1: no panel window (create it first)"},
      {"create\nkey F13\n", "line 2: unknown key F13"},
      {"create\nwait-until tree-count >= many 100\n", "line 2: texts compare only with == and !="},
      {"create\nwait-until colour 1 == 1 100\n", "line 2: colour is not something to wait for"},
      {"create\nanswer #9999 1\n", "line 2: no dialog template #9999 with a caption"},
      {"create\ncommand 0\n", "line 2: 0 is not a command id"},
      {"create\ntext\n", "line 2: wrong number of arguments for text"},
  };
  for (const auto& c : cases) {
    std::string script = folder / "panel.kxs";
    // Opening the stream truncates the file, so nothing of the previous row's script remains, and
    // it is closed before kxhost reads it.
    std::ofstream(script, std::ios::binary) << c.script;
    Outcome run = RunKxhost(SignInArgs(passwordFile) + " --script \"" + script + "\"");
    EXPECT_EQ(run.exitCode, 4u) << c.script << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace kx
