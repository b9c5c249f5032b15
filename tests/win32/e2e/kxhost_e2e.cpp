// kxhost.exe under Wine against a real kxdiskd, driven by scripts and read back from the disk
// window's controls. tests/win32/e2e/run-e2e starts the service and says where it is:
//   KX_DISK_HOST         the service's private loopback address (the module discovers it there)
//   KX_E2E_ACCOUNTS      ADDR:PORT of its accounts service
//   KX_E2E_PASSWORDS     a folder with UIN.txt, each user's password
//   KX_E2E_SHOTS         where screenshots go
//   KX_E2E_WORK          a scratch folder for local files
//   KX_E2E_PROTECTED     "UIN PASSWORD" of a user whose disk is protected, when one could be made
//   KX_E2E_RELAY         the address of a second service on the same data whose connections go
//                        through a relay that the test can tell to cut them (control port 9911)
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/win32/host/kxhostrun.h"

namespace kx {
namespace {

constexpr uint32_t kDemoUser = 10001;
// A bound for a hung run, beyond the sum of a script's own time-outs.
constexpr DWORD kRunLimitMs = 180000;
// The first-open text of the message panel (`kIdsRefreshWait`).
constexpr char kListingWait[] = "正在刷新列表，请稍候...";
constexpr char kTwoUploaded[] = "上传文件成功2个！";
constexpr int kFriendsWidth = 160;  // kxhost's friends list, left of the pane
constexpr int kIdMessagePanel = 1028;
constexpr int kIdAddressBox = 1020;
constexpr int kIdTree = 1033;
constexpr int kIdItemList = 1038;
constexpr int kIdRowText = 1041;
constexpr int kCmdDownload = 22790;
constexpr int kCmdBack = 22793, kCmdForward = 22794, kCmdUp = 22795;
constexpr int kIdReplaceAll = 1209;
constexpr int kIdDiskPasswordEdit = 1425;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The four view modes: their command, which of tree and item list they show, and a name.
struct ViewMode {
  int command;
  const char* treeShown;
  const char* listShown;
  const char* name;
};
const ViewMode kViewModes[] = {
    {22804, "0", "1", "large-icons"},
    {22805, "0", "1", "small-icons"},
    {22806, "0", "1", "list"},
    {22803, "1", "0", "tree"},
};

// A disk host that takes connections on 9910 and never greets: the panel stays at its first
// opening whether or not the engines are in the panes. Its address is a private one of its own.
class SilentDiskHost {
 public:
  SilentDiskHost() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    for (int attempt = 0; attempt < 20 && address_.empty(); ++attempt) {
      SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      if (s == INVALID_SOCKET) break;
      const unsigned tick = GetTickCount() + static_cast<unsigned>(attempt) * 7919u + GetCurrentProcessId();
      const std::string candidate = "127." + std::to_string(tick % 254 + 1) + "." +
                                    std::to_string(tick / 254 % 254 + 1) + "." + std::to_string(tick / 64516 % 253 + 2);
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_port = htons(9910);
      inet_pton(AF_INET, candidate.c_str(), &at.sin_addr);
      // Listening without accepting: the system completes the connection, nobody speaks.
      if (bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && listen(s, 8) == 0) {
        socket_ = s;
        address_ = candidate;
      } else {
        closesocket(s);
      }
    }
  }
  ~SilentDiskHost() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    WSACleanup();
  }
  SilentDiskHost(const SilentDiskHost&) = delete;
  SilentDiskHost& operator=(const SilentDiskHost&) = delete;
  const std::string& address() const { return address_; }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  std::string address_;
};

class E2e : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"KX_DISK_HOST", "KX_E2E_ACCOUNTS", "KX_E2E_PASSWORDS", "KX_E2E_SHOTS", "KX_E2E_WORK"}) {
      ASSERT_FALSE(Env(name).empty()) << name << " is not set: run this through tests/win32/e2e/run-e2e";
    }
  }

  // One kxhost run of `steps` as `uin`; its answers are checked in order. The disk host is the
  // service's unless `diskHost` names another.
  Outcome Run(const std::string& name, const std::vector<ScriptStep>& steps, uint32_t uin = kDemoUser,
              const std::string& diskHost = "") {
    Outcome run = RunUnchecked(name, steps, uin, diskHost);
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find("signed in as " + std::to_string(uin)), std::string::npos) << run.output;
    ExpectAnswers(run.output, steps);
    return run;
  }

  // The same run, its outcome left to the caller.
  Outcome RunUnchecked(const std::string& name, const std::vector<ScriptStep>& steps, uint32_t uin = kDemoUser,
                       const std::string& diskHost = "") {
    const std::string service = Env("KX_DISK_HOST");
    if (!diskHost.empty()) SetEnvironmentVariableA("KX_DISK_HOST", diskHost.c_str());
    const std::string script = Env("KX_E2E_WORK") + "\\" + name + ".kxs";
    std::ofstream(script, std::ios::binary) << ScriptOf(steps);
    const std::string passwords = Env("KX_E2E_PASSWORDS") + "\\" + std::to_string(uin) + ".txt";
    Outcome run = RunKxhost("--uin " + std::to_string(uin) + " --password-file " + Quoted(passwords) + " --accounts " +
                                Env("KX_E2E_ACCOUNTS") + " --script " + Quoted(script) + hostOptions_,
                            kRunLimitMs);
    SetEnvironmentVariableA("KX_DISK_HOST", service.c_str());
    return run;
  }

  // More of kxhost's options for the runs of one test.
  std::string hostOptions_;

  static std::string Shot(const std::string& name) { return Env("KX_E2E_SHOTS") + "\\" + name + ".bmp"; }
  static ScriptStep Screenshot(const std::string& name) { return {"screenshot " + Quoted(Shot(name)), "saved"}; }

  // The width and height a BMP file says it has.
  static void ExpectPictureSize(const std::string& name, int width, int minHeight) {
    std::ifstream in(Shot(name), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 54u) << name;
    int32_t w = 0, h = 0;
    std::memcpy(&w, bytes.data() + 18, 4);
    std::memcpy(&h, bytes.data() + 22, 4);
    EXPECT_EQ(w, width) << name;
    EXPECT_GE(h, minHeight) << name;  // the menu bar comes on top
  }

  // The steps that create and show the panel at the given size.
  static std::vector<ScriptStep> Shown(int width, int height) {
    return {{"create", "0x00000000"},
            {"show 1", "0x00000000"},
            {"size " + std::to_string(width) + " " + std::to_string(height), "done"}};
  }

  static void Append(std::vector<ScriptStep>* steps, const std::vector<ScriptStep>& more) {
    steps->insert(steps->end(), more.begin(), more.end());
  }
};

// What passes before the engines are in the panes, and after: sign-in against the service, the
// panel in the host, the first-open text while the disk host has not answered, the controls the
// view modes show, pictures at both sizes of the host window and of the pane.
using Panel = E2e;

TEST_F(Panel, SignsInShowsThePanelAndSaysTheDiskIsBeingListed) {
  SilentDiskHost silent;
  ASSERT_FALSE(silent.address().empty()) << "no private address for a silent disk host";
  const std::string waitText = "text " + std::to_string(kIdMessagePanel);
  std::vector<ScriptStep> steps = Shown(300, 600);
  Append(&steps,
         {
             {"wait-until " + waitText + " == " + Quoted(kListingWait) + " 10000", "met " + Quoted(kListingWait)},
             {"control-visible " + std::to_string(kIdMessagePanel), "1"},
             {"control-visible " + std::to_string(kIdAddressBox), "1"},
             {"control-visible " + std::to_string(kIdTree), "1"},
             {"control-visible " + std::to_string(kIdItemList), "0"},
             Screenshot("host-300x600"),
             {"size 1024 768", "done"},
             {waitText, Quoted(kListingWait)},
             Screenshot("host-1024x768"),
             // The disk window itself at its default size and at a large one.
             {"size-pane 300 600", "done"},
             Screenshot("frame-300x600"),
             {"size-pane 1024 768", "done"},
             {"default-size", "0x00000000 300x600"},
             Screenshot("frame-1024x768"),
         });
  Run("panel", steps, kDemoUser, silent.address());
  ExpectPictureSize("host-300x600", 300, 600);
  ExpectPictureSize("host-1024x768", 1024, 768);
  // The friends list keeps its width beside the pane.
  ExpectPictureSize("frame-300x600", 300 + kFriendsWidth, 600);
  ExpectPictureSize("frame-1024x768", 1024 + kFriendsWidth, 768);
}

TEST_F(Panel, EachViewModeShowsTheTreeOrTheItemList) {
  std::vector<ScriptStep> steps = Shown(1024, 768);
  for (const auto& mode : kViewModes) {
    Append(&steps, {
                       {"command " + std::to_string(mode.command), "posted"},
                       {"wait-until control-visible " + std::to_string(kIdItemList) + " == " + mode.listShown + " 5000",
                        std::string("met ") + mode.listShown},
                       {"control-visible " + std::to_string(kIdTree), mode.treeShown},
                       Screenshot(std::string("view-") + mode.name),
                   });
  }
  Run("views", steps);
}

// The scenarios that need the engines in the panes: registered in tests/win32/e2e/CMakeLists.txt
// as the ctest kxhost_e2e_panes, disabled until the engines are wired into the panes.
using Panes = E2e;

std::vector<ScriptStep> Listed() {
  return {{"wait-until tree-count >= 2 20000", "met "},
          {"tree-text 0", Quoted("我的网络硬盘")},
          {"control-visible " + std::to_string(kIdMessagePanel), "0"}};
}

// The answer printed on `line` ("[line] ... -> answer").
std::string AnswerOn(const std::string& output, int line) {
  const std::string mark = "[" + std::to_string(line) + "] ";
  size_t at = output.find(mark);
  if (at == std::string::npos) return "";
  at = output.find(" -> ", at);
  const size_t end = output.find_first_of("\r\n", at);
  return at == std::string::npos ? "" : output.substr(at + 4, end == std::string::npos ? end : end - at - 4);
}

TEST_F(Panes, FirstShowListsTheDiskAndASecondShowDrawsItFromTheCache) {
  std::vector<ScriptStep> first = Shown(1024, 768);
  Append(&first, Listed());
  Append(&first, {{"tree-count", ""}, Screenshot("listed-1024x768")});
  const Outcome listed = Run("first-show", first);
  const std::string nodes = AnswerOn(listed.output, static_cast<int>(first.size()) - 1);
  // The same disk stamp: the cache file of the first run draws the tree. That no listing was
  // asked for is not visible from here; the tree must come out the same.
  std::vector<ScriptStep> second = Shown(1024, 768);
  Append(&second, Listed());
  Append(&second, {{"tree-count", nodes}});
  Run("second-show", second);
}

TEST_F(Panes, F5BackForwardAndUpMoveThroughTheTree) {
  std::vector<ScriptStep> steps = Shown(1024, 768);
  Append(&steps, Listed());
  const int firstLine = static_cast<int>(steps.size()) + 1;
  Append(&steps, {
                     {"key Down " + std::to_string(kIdTree), "posted"},
                     {"tree-selected", "\""},  // firstLine + 1: the first folder
                     {"key Down " + std::to_string(kIdTree), "posted"},
                     {"tree-selected", "\""},  // firstLine + 3: the second
                     {"command " + std::to_string(kCmdBack), "posted"},
                     {"wait 300", "done"},
                     {"tree-selected", "\""},  // firstLine + 6: the first again
                     {"command " + std::to_string(kCmdForward), "posted"},
                     {"wait 300", "done"},
                     {"tree-selected", "\""},  // firstLine + 9: the second again
                     {"command " + std::to_string(kCmdUp), "posted"},
                     {"wait 300", "done"},
                     {"tree-selected", "\""},  // firstLine + 12: the parent of the second
                     {"key F5", "posted"},
                     {"wait-until tree-count >= 2 20000", "met "},
                     {"text " + std::to_string(kIdAddressBox), "\""},
                 });
  const Outcome run = Run("navigation", steps);
  const std::string first = AnswerOn(run.output, firstLine + 1), second = AnswerOn(run.output, firstLine + 3);
  EXPECT_NE(first, second) << run.output;
  EXPECT_EQ(AnswerOn(run.output, firstLine + 6), first) << run.output;
  EXPECT_EQ(AnswerOn(run.output, firstLine + 9), second) << run.output;
  EXPECT_NE(AnswerOn(run.output, firstLine + 12), second) << run.output;
}

TEST_F(Panes, TheListModesListTheCurrentFolder) {
  std::vector<ScriptStep> steps = Shown(1024, 768);
  Append(&steps, Listed());
  Append(&steps, {{"key Down " + std::to_string(kIdTree), "posted"}});
  for (const auto& mode : kViewModes) {
    Append(&steps, {{"command " + std::to_string(mode.command), "posted"},
                    {"wait-until control-visible " + std::to_string(kIdItemList) + " == " + mode.listShown + " 5000",
                     std::string("met ") + mode.listShown}});
    if (std::string(mode.listShown) == "1") {
      Append(&steps,
             {{"wait-until list-count >= 1 5000", "met "}, {"item-text " + std::to_string(kIdItemList) + " 0", "\""}});
    }
    Append(&steps, {Screenshot(std::string("listed-") + mode.name)});
  }
  Run("listed-views", steps);
}

// A local folder of two files to upload.
std::string MakeUploadFolder(const std::string& name) {
  const std::string folder = Env("KX_E2E_WORK") + "\\" + name;
  CreateDirectoryA(folder.c_str(), nullptr);
  for (const char* file : {"a.txt", "b.txt"}) std::ofstream(folder + "\\" + file, std::ios::binary) << file << "\r\n";
  return folder;
}

TEST_F(Panes, UploadingAFolderShowsTheStatusRowsAndAReplaceAnsweredAllAsksOnce) {
  const std::string folder = MakeUploadFolder("upload-folder");
  const std::string row = std::to_string(kIdRowText);
  const std::string summary = "text " + row + " == " + Quoted(kTwoUploaded);
  std::vector<ScriptStep> steps = Shown(1024, 768);
  Append(&steps, Listed());
  Append(&steps, {
                     {"answer #139 " + std::to_string(kIdReplaceAll), "armed"},
                     {"upload-notify - host " + Quoted(folder), "0x00000000 cookie #1="},
                     {"wait-until control-visible " + row + " == 1 10000", "met 1"},
                     {"text " + row, "\""},
                     Screenshot("transfer-1024x768"),
                     // A requester hears of a success by its progress reaching 100 %, not by a
                     // result: the batch's end is read from the panel's summary.
                     {"wait-until " + summary + " 30000", "met " + Quoted(kTwoUploaded)},
                     {"answered #139", "0"},
                     {"wait-until control-visible " + row + " == 0 10000", "met 0"},
                     // The same folder again: its two files are there, and "全部(&A)" answers both.
                     {"upload-notify - host " + Quoted(folder), "0x00000000 cookie #2="},
                     {"wait-until answered #139 >= 1 15000", "met 1"},
                     {"wait-until " + summary + " 30000", "met " + Quoted(kTwoUploaded)},
                     {"answered #139", "1"},
                     {"size 300 600", "done"},
                     Screenshot("transfer-300x600"),
                 });
  Run("upload-folder", steps);
}

// The demo user has no picture, so the portrait upload fails with a box that nobody answers: the
// script ends with it instead of hanging, well before its long wait would have ended; and when the
// box is left open, the step under it ends kxhost once it runs past its bound.
TEST_F(Panes, AnUnansweredBoxOrAStuckStepEndsTheScript) {
  struct Case {
    const char* name;
    std::vector<ScriptStep> settings;
    std::vector<std::string> says;
  } cases[] = {
      {"unanswered-box", {{"box-wait 1000", "set"}}, {"an unanswered box", Ansi("上传头像失败！")}},
      {"stuck-step", {{"box-wait 600000", "set"}, {"step-bound 2000", "set"}}, {"did not finish within"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ScriptStep> steps = Shown(1024, 768);
    Append(&steps, Listed());
    Append(&steps, c.settings);
    Append(&steps, {{"portrait", "0x00000000"}, {"wait 8000", "done"}});
    const Outcome run = RunUnchecked(c.name, steps);
    EXPECT_EQ(run.exitCode, 4u) << run.output;
    for (const std::string& text : c.says) EXPECT_NE(run.output.find(text), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("wait 8000 -> done"), std::string::npos) << run.output;
  }
}

// A local file of `mib` MiB, its bytes varying so that nothing along the way can shortcut it.
std::string MakeLargeFile(const std::string& name, int mib) {
  const std::string path = Env("KX_E2E_WORK") + "\\" + name;
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  for (int m = 0; m < mib; ++m) {
    for (size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<char>(m + i / 4096);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  return path;
}

// "answered K/COUNT p50 A p99 B max C ms" and "changes N longest-still M ms" read back.
struct Responsiveness {
  long answered = -1, count = -1, p50 = -1, p99 = -1, max = -1;
};
Responsiveness ReadClicks(const std::string& answer) {
  Responsiveness r;
  std::sscanf(answer.c_str(), "answered %ld/%ld p50 %ld p99 %ld max %ld", &r.answered, &r.count, &r.p50, &r.p99,
              &r.max);
  return r;
}
// "repainted K/COUNT p50 A p99 B max C ms" read back.
Responsiveness ReadRepaints(const std::string& answer) {
  Responsiveness r;
  std::sscanf(answer.c_str(), "repainted %ld/%ld p50 %ld p99 %ld max %ld", &r.answered, &r.count, &r.p50, &r.p99,
              &r.max);
  return r;
}
long ReadChanges(const std::string& answer) {
  long changes = -1;
  std::sscanf(answer.c_str(), "changes %ld", &changes);
  return changes;
}

// While a large file goes up from the window and comes back down, the window answers the mouse
// at once, a covered area is painted again at once and the status row keeps moving: the
// transfer shares the UI thread. The clicks go through the system's mouse input and the
// repaint waits for the system's paint, both served only when no posted message waits.
TEST_F(Panes, TheWindowAnswersClicksAndShowsProgressWhileALargeFileGoesUpAndComesDown) {
  // Large enough, at the speed limit below, that the transfers outlast the clicks and covers on
  // any machine (the level's largest file is 1 GiB); at full loopback speed a fast machine moved
  // it in about two seconds.
  constexpr int kMiB = 1023;
  hostOptions_ = " --bwlimit 96M";
  constexpr int kClicks = 50;
  // Fewer covers than clicks: each waits for the cover to show first.
  constexpr int kCovers = 5;
  // A transfer yields within 20 ms to input and 40 ms to painting: about 90 ms measured here
  // with the machine under load (a repaint alone 35-60 ms). The bound only catches a window that
  // stops answering: a loaded machine has been seen to take a second (the figures are printed).
  constexpr long kAnswerBoundMs = 1000;
  const std::string name = "large-" + std::to_string(GetTickCount()) + ".bin";
  const std::string file = MakeLargeFile(name, kMiB);
  // The download goes where the folder dialog points when it is answered at once: the
  // desktop (a folder chosen in it is not taken under Wine). Removed at the end.
  // (Read from the profile: the shell library loaded here keeps kxhost's output pipe open.)
  ASSERT_FALSE(Env("USERPROFILE").empty());
  const std::string downloaded = Env("USERPROFILE") + "\\Desktop\\" + name;
  DeleteFileA(downloaded.c_str());

  // The upload row's text, and the download row's (the second window of that id).
  const std::string row = std::to_string(kIdRowText), downRow = row + ":2";
  const std::string clicks = "click-tree " + std::to_string(kClicks) + " " + std::to_string(kAnswerBoundMs);
  const std::string covers = "cover-repaint " + std::to_string(kCovers) + " " + std::to_string(kAnswerBoundMs);
  const std::string watch = "watch-text " + row + " 400", watchDown = "watch-text " + downRow + " 400";
  std::vector<ScriptStep> steps = Shown(1024, 768);
  Append(&steps, Listed());
  const int idle = static_cast<int>(steps.size()) + 1;
  Append(&steps, {{covers, "repainted "}, {clicks, "answered "}});
  const int upload = static_cast<int>(steps.size()) + 1;
  Append(&steps, {
                     {"upload - " + Quoted(file), "0x00000000"},
                     {"wait-until control-visible " + row + " == 1 10000", "met 1"},
                     {watch, "changes "},   // upload + 2
                     {clicks, "answered "},  // upload + 3
                     {covers, "repainted "},  // upload + 4
                     {watch, "changes "},   // upload + 5
                     {"text " + row, "\""},  // upload + 6: still under way
                     {"wait-until text " + row + " == " + Quoted("上传文件成功1个！") + " 80000",
                      "met " + Quoted("上传文件成功1个！")},
                     {"wait-until control-visible " + row + " == 0 15000", "met 0"},
                     {"answer " + Quoted("选择文件夹") + " 1", "armed"},
                     {"click-node " + Quoted(name), "clicked"},
                     {"wait-until tree-selected == " + Quoted(name) + " 5000", "met " + Quoted(name)},
                 });
  const int download = static_cast<int>(steps.size()) + 1;
  Append(&steps, {
                     {"command " + std::to_string(kCmdDownload), "posted"},
                     {"wait-until control-visible " + downRow + " == 1 20000", "met 1"},
                     {watchDown, "changes "},  // download + 2
                     {clicks, "answered "},     // download + 3
                     {covers, "repainted "},    // download + 4
                     {watchDown, "changes "},  // download + 5
                     {"text " + downRow, "\""},  // download + 6
                     // The status row during the transfer, its icon and stop buttons, at both sizes.
                     {"size-pane 1024 768", "done"},
                     Screenshot("frame-1024x768-transfer"),
                     {"size-pane 300 600", "done"},
                     Screenshot("frame-300x600-transfer"),
                     {"wait-until text " + downRow + " == " + Quoted("下载文件成功1个！") + " 80000",
                      "met " + Quoted("下载文件成功1个！")},
                     {"answered " + Quoted("选择文件夹"), "1"},
                 });
  const Outcome run = Run("large-transfer", steps);
  // What a repaint and a click cost with nothing going on, to read the figures below against.
  const Responsiveness quiet = ReadRepaints(AnswerOn(run.output, idle));
  const Responsiveness quietClicks = ReadClicks(AnswerOn(run.output, idle + 1));
  std::printf("idle: clicks answered %ld/%ld, p50 %ld ms, p99 %ld ms, max %ld ms; covers repainted %ld/%ld, p50 %ld ms, "
              "p99 %ld ms, max %ld ms\n",
              quietClicks.answered, quietClicks.count, quietClicks.p50, quietClicks.p99, quietClicks.max, quiet.answered,
              quiet.count, quiet.p50, quiet.p99, quiet.max);
  EXPECT_EQ(quiet.answered, kCovers) << run.output;
  for (const auto& [what, first] : {std::pair<const char*, int>{"upload", upload}, {"download", download}}) {
    const Responsiveness r = ReadClicks(AnswerOn(run.output, first + 3));
    const Responsiveness p = ReadRepaints(AnswerOn(run.output, first + 4));
    std::printf("%s: clicks answered %ld/%ld, p50 %ld ms, p99 %ld ms, max %ld ms; covers repainted %ld/%ld, p50 %ld ms, "
                "p99 %ld ms, max %ld ms; status row changes %ld and %ld\n",
                what, r.answered, r.count, r.p50, r.p99, r.max, p.answered, p.count, p.p50, p.p99, p.max,
                ReadChanges(AnswerOn(run.output, first + 2)), ReadChanges(AnswerOn(run.output, first + 5)));
    EXPECT_EQ(r.answered, kClicks) << what << "\n" << run.output;
    EXPECT_LT(r.p99, kAnswerBoundMs) << what;
    EXPECT_EQ(p.answered, kCovers) << what << "\n" << run.output;
    EXPECT_LT(p.p99, kAnswerBoundMs) << what;
    EXPECT_GE(ReadChanges(AnswerOn(run.output, first + 2)), 2) << what;
    EXPECT_GE(ReadChanges(AnswerOn(run.output, first + 5)), 2) << what;
    // Measured during the transfer, not after it.
    const std::string still = AnswerOn(run.output, first + 6);
    EXPECT_TRUE(still.size() > 2 && still.find(Ansi("成功")) == std::string::npos)
        << what << " ended before the clicks did: " << still;
  }
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  EXPECT_TRUE(GetFileAttributesExA(downloaded.c_str(), GetFileExInfoStandard, &attributes)) << downloaded;
  EXPECT_EQ(attributes.nFileSizeLow, static_cast<DWORD>(kMiB) << 20);
  DeleteFileA(downloaded.c_str());
  DeleteFileA(file.c_str());
}

// One line to the relay's control port and its one-line answer; empty when it cannot be asked.
std::string AskRelay(const std::string& line) {
  std::string answer;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return answer;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(9911);
  inet_pton(AF_INET, Env("KX_E2E_RELAY").c_str(), &at.sin_addr);
  const std::string request = line + "\n";
  if (s != INVALID_SOCKET && connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
      send(s, request.data(), static_cast<int>(request.size()), 0) == static_cast<int>(request.size())) {
    char buf[128];
    for (int n; answer.find('\n') == std::string::npos && (n = recv(s, buf, sizeof buf, 0)) > 0;) answer.append(buf, n);
  }
  if (s != INVALID_SOCKET) closesocket(s);
  WSACleanup();
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
  return answer;
}

uint64_t RelayCount(const std::string& what) {
  const std::string answer = AskRelay(what);
  return answer.rfind(what + " ", 0) == 0 ? std::strtoull(answer.c_str() + what.size() + 1, nullptr, 10) : ~0ull;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A replace started from the window whose connection is cut midway: the engine's retry goes on
// from what the service holds (it neither restarts nor loses the old file), and what comes back
// down is the new content, byte for byte.
TEST_F(Panes, AReplaceFromTheWindowCutMidwayGoesOnFromTheServicesCountAndEndsWithTheNewContent) {
  ASSERT_FALSE(Env("KX_E2E_RELAY").empty()) << "run-e2e could not start the relay (kxrelay not built?)";
  constexpr int kOldMiB = 2, kNewMiB = 48;
  constexpr uint64_t kCutAfter = 16ull << 20;
  const std::string name = "replace-cut-" + std::to_string(GetTickCount()) + ".bin";
  const std::string row = std::to_string(kIdRowText);
  const std::string uploaded = "wait-until text " + row + " == " + Quoted("上传文件成功1个！") + " 120000";
  std::string file = MakeLargeFile(name, kOldMiB);
  std::vector<ScriptStep> first = Shown(1024, 768);
  Append(&first, Listed());
  Append(&first, {{"upload - " + Quoted(file), "0x00000000"}, {uploaded, "met "}});
  Run("replace-cut-old", first, kDemoUser, Env("KX_E2E_RELAY"));

  // The new content differs in every block from the old one.
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    for (int m = 0; m < kNewMiB; ++m) {
      for (size_t i = 0; i < block.size(); i += 512) block[i] = static_cast<char>(0x5A ^ (m * 7 + i / 512));
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  const std::string wanted = ReadWhole(file);
  ASSERT_EQ(wanted.size(), static_cast<size_t>(kNewMiB) << 20);
  ASSERT_FALSE(Env("USERPROFILE").empty());
  const std::string downloaded = Env("USERPROFILE") + "\\Desktop\\" + name;
  DeleteFileA(downloaded.c_str());

  const uint64_t cutsBefore = RelayCount("cuts");
  ASSERT_EQ(AskRelay("arm " + std::to_string(kCutAfter)), "armed");
  const uint64_t bytesBefore = RelayCount("bytes");
  std::vector<ScriptStep> second = Shown(1024, 768);
  Append(&second, Listed());
  Append(&second, {
                      {"answer #139 1", "armed"},  // "是": replace it
                      {"upload - " + Quoted(file), "0x00000000"},
                      {"wait-until answered #139 >= 1 20000", "met 1"},
                      {uploaded, "met "},
                      {"wait-until control-visible " + row + " == 0 15000", "met 0"},
                      {"answer " + Quoted("选择文件夹") + " 1", "armed"},
                      {"click-node " + Quoted(name), "clicked"},
                      {"wait-until tree-selected == " + Quoted(name) + " 5000", "met " + Quoted(name)},
                      {"command " + std::to_string(kCmdDownload), "posted"},
                      {"wait-until text " + row + ":2 == " + Quoted("下载文件成功1个！") + " 120000", "met "},
                  });
  const Outcome run = Run("replace-cut-new", second, kDemoUser, Env("KX_E2E_RELAY"));
  EXPECT_EQ(RelayCount("cuts"), cutsBefore + 1) << "the upload was cut midway\n" << run.output;
  // Going on from the service's count sends the new content about once; a restart from 0 would
  // send the 16 MiB before the cut again.
  const uint64_t sent = RelayCount("bytes") - bytesBefore;
  std::printf("replace cut after %llu bytes: %llu bytes sent for %d MiB\n", static_cast<unsigned long long>(kCutAfter),
              static_cast<unsigned long long>(sent), kNewMiB);
  EXPECT_LT(sent, (static_cast<uint64_t>(kNewMiB) << 20) + (kCutAfter / 2)) << "sent " << sent << " bytes";
  EXPECT_TRUE(ReadWhole(downloaded) == wanted) << "the downloaded file differs from the new content";
  DeleteFileA(downloaded.c_str());
  DeleteFileA(file.c_str());
}

TEST_F(Panes, AProtectedDiskAsksForItsPassword) {
  const std::string protectedUser = Env("KX_E2E_PROTECTED");
  ASSERT_FALSE(protectedUser.empty()) << "run-e2e could not protect a disk (kxdisk passwd set failed)";
  const size_t space = protectedUser.find(' ');
  const uint32_t uin = static_cast<uint32_t>(std::strtoul(protectedUser.substr(0, space).c_str(), nullptr, 10));
  const std::string password = protectedUser.substr(space + 1);
  // Armed once the panel exists and before it shows: the first show asks.
  std::vector<ScriptStep> steps = Shown(1024, 768);
  steps.insert(steps.begin() + 1,
               {"answer #232 1 " + std::to_string(kIdDiskPasswordEdit) + " " + Quoted(password), "armed"});
  Append(&steps, {{"wait-until answered #232 >= 1 20000", "met 1"}});
  Append(&steps, Listed());
  Append(&steps, {{"answered #232", "1"}});
  Run("protected", steps, uin);
}

}  // namespace
}  // namespace kx
