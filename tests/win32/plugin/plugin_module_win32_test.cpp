// Start-up and shutdown seen from other processes: the machine-wide process count, the
// shell extension loaded from the module's own folder only, and the watch window's notice.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/processcount.h"
#include "tests/win32/host/tempfolder.h"
#include "tests/win32/plugin/pluginfixture.h"

namespace kx {
namespace {

// The helper process with its stdin and stdout on pipes.
class LoadHelper {
 public:
  // Starts the helper with one pipe for each direction. A failed start is not reported here:
  // ReadLine then returns an empty string, and the test stops at its check for "loaded".
  LoadHelper(const std::string& dllPath, const std::string& workFolder) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr;
    if (!CreatePipe(&childIn, &toChild_, &inherit, 0)) return;
    if (!CreatePipe(&fromChild_, &childOut, &inherit, 0)) return;
    // Both pipes were made inheritable for the child's sake. The test's own ends must not be, or
    // the helper would hold a copy of the far end of its own pipes and closing them here would not
    // end them.
    SetHandleInformation(toChild_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(fromChild_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = childIn;
    si.hStdOutput = childOut;
    si.hStdError = childOut;
    std::string exe = TestBinFolder() + "plugin_loadhelper.exe";
    // Both paths are quoted because a space in either would split the argument, and the helper
    // insists on exactly one.
    std::string command = "\"" + exe + "\" \"" + dllPath + "\"";
    // Handle inheritance must be on for the redirected streams to reach the child. workFolder
    // becomes its current folder, which is what lets a test place a DLL there.
    if (CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, workFolder.c_str(),
                       &si, &pi_)) {
      CloseHandle(pi_.hThread);
      pi_.hThread = nullptr;
    }
    // The child has its own copies by now. If childOut stayed open here, ReadFile would wait
    // forever after the helper died, since the pipe would still have a writer.
    CloseHandle(childIn);
    CloseHandle(childOut);
  }
  LoadHelper(const LoadHelper&) = delete;
  LoadHelper& operator=(const LoadHelper&) = delete;
  // A helper still running after a failed test is killed, so that it does not keep the copied DLL
  // in use. TerminateProcess does not run the DLL's detach code.
  ~LoadHelper() {
    if (pi_.hProcess) {
      if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 9);
      CloseHandle(pi_.hProcess);
    }
    if (toChild_) CloseHandle(toChild_);
    if (fromChild_) CloseHandle(fromChild_);
  }

  // Still valid after the process has ended, which the log checks rely on.
  DWORD Pid() const { return pi_.dwProcessId; }
  // Reads until a whole line came; what the helper said.
  std::string ReadLine() {
    std::string line;
    char c = 0;
    DWORD got = 0;
    // Reading byte by byte leaves the next line in the pipe. There is no timeout; the loop also
    // ends when the helper exits and the pipe breaks. The helper's text-mode output ends lines
    // with CR LF, hence the dropped CR.
    while (ReadFile(fromChild_, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
      if (c != '\r') line.push_back(c);
    }
    return line;
  }
  // Tells it to unload and runs this thread's messages until it has exited (the watch
  // window of this thread is sent a message meanwhile).
  DWORD Unload(bool endProcessInstead = false) {
    RequestUnload(endProcessInstead);
    return WaitForExit();
  }
  // Separate from the wait so that several helpers can be told to unload before any of them is
  // waited for.
  void RequestUnload(bool endProcessInstead = false) {
    DWORD written = 0;
    // "exit" makes the helper end with the DLL still loaded; an empty line makes it call
    // FreeLibrary first. Its exit code is 0 both ways.
    const char* line = endProcessInstead ? "exit\n" : "\n";
    WriteFile(toChild_, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
  }
  DWORD WaitForExit() {
    for (;;) {
      // Wakes for the process or for messages. The 30 seconds start anew after each batch of
      // messages, and a timeout returns a code that no test accepts.
      DWORD r = MsgWaitForMultipleObjects(1, &pi_.hProcess, FALSE, 30000, QS_ALLINPUT);
      if (r == WAIT_OBJECT_0) break;
      if (r != WAIT_OBJECT_0 + 1) return 0xFFFFFFFF;
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(pi_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION pi_{};
  HANDLE toChild_ = nullptr;
  HANDLE fromChild_ = nullptr;
};

// A file that does not exist reads as an empty string, so "no log written" can be compared like
// any other content.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test runs a copy of the module in a fresh folder, so it decides alone what lies beside the
// DLL. Helpers report through two channels: the shared process count and the log that the test
// extension writes.
class ModuleProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.Path().empty());
    dllPath = folder / "KxNetDisk.dll";
    ASSERT_TRUE(CopyFileA((TestBinFolder() + "KxNetDisk.dll").c_str(), dllPath.c_str(), FALSE));
    // The messenger's library it imports lies beside it, as in the messenger's folder.
    ASSERT_TRUE(CopyFileA((TestBinFolder() + "Velkit.dll").c_str(), (folder / "Velkit.dll").c_str(), FALSE));
    logPath = folder / "tovrel.log";
    // A child copies the environment when it is created, so this must be set before the first
    // helper starts.
    SetEnvironmentVariableA("KX_TOVREL_LOG", logPath.c_str());
    // Held open by the test so that a count of 0 can still be read.
    mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, kProcessCountName);
    ASSERT_NE(mapping, nullptr);
    // CreateFileMappingA also succeeds by opening a section that already exists, so a count left
    // by another process has to be ruled out here.
    ASSERT_EQ(ReadProcessCount(), 0) << "another process has the module loaded";
  }
  void TearDown() override {
    SetEnvironmentVariableA("KX_TOVREL_LOG", nullptr);
    if (mapping) CloseHandle(mapping);
  }
  void AddShellExtension(const std::string& where) {
    ASSERT_TRUE(
        CopyFileA((TestBinFolder() + "shellext-test\\Tovrel.dll").c_str(), (where + "\\Tovrel.dll").c_str(), FALSE));
  }

  TempFolder folder;
  std::string dllPath, logPath;
  HANDLE mapping = nullptr;
};

TEST_F(ModuleProcessTest, TwoProcessesCountUpAndDownAndOnlyTheLastUnregisters) {
  AddShellExtension(folder.Path());
  LoadHelper first(dllPath, folder.Path());
  ASSERT_EQ(first.ReadLine(), "loaded");
  EXPECT_EQ(ReadProcessCount(), 1);
  LoadHelper second(dllPath, folder.Path());
  ASSERT_EQ(second.ReadLine(), "loaded");
  EXPECT_EQ(ReadProcessCount(), 2);
  const std::string one = std::to_string(first.Pid()), two = std::to_string(second.Pid());
  // Every load asks the extension to register, not only the first.
  EXPECT_EQ(ReadAll(logPath), "register " + one + "\nregister " + two + "\n");

  EXPECT_EQ(first.Unload(), 0u);
  EXPECT_EQ(ReadProcessCount(), 1);
  // Searching for "unregister" is safe from the "register" lines, which do not contain it. The
  // first unload only takes the count from 2 to 1, so nothing is unregistered yet.
  EXPECT_EQ(ReadAll(logPath).find("unregister"), std::string::npos);
  EXPECT_EQ(second.Unload(), 0u);
  EXPECT_EQ(ReadProcessCount(), 0);
  EXPECT_EQ(ReadAll(logPath), "register " + one + "\nregister " + two + "\nunregister " + two + "\n");
}

TEST_F(ModuleProcessTest, ProcessesLoadingAndUnloadingTogetherLoseNoCount) {
  AddShellExtension(folder.Path());
  constexpr int kProcesses = 6;
  std::vector<std::unique_ptr<LoadHelper>> helpers;
  // All six are started before any is read, so their loads overlap and compete for the count.
  for (int i = 0; i < kProcesses; ++i) helpers.push_back(std::make_unique<LoadHelper>(dllPath, folder.Path()));
  for (auto& h : helpers) ASSERT_EQ(h->ReadLine(), "loaded");
  EXPECT_EQ(ReadProcessCount(), kProcesses);
  for (auto& h : helpers) h->RequestUnload();
  for (auto& h : helpers) EXPECT_EQ(h->WaitForExit(), 0u);
  EXPECT_EQ(ReadProcessCount(), 0);
  const std::string log = ReadAll(logPath);
  size_t unregisters = 0;
  // Just one process may see the count reach 0, whichever it is, so the number of lines is checked
  // and not the process id.
  for (size_t at = log.find("unregister"); at != std::string::npos; at = log.find("unregister", at + 1)) ++unregisters;
  EXPECT_EQ(unregisters, 1u) << log;
}

TEST_F(ModuleProcessTest, AProcessEndingWithTheModuleLoadedStillCountsOut) {
  AddShellExtension(folder.Path());
  LoadHelper helper(dllPath, folder.Path());
  ASSERT_EQ(helper.ReadLine(), "loaded");
  EXPECT_EQ(ReadProcessCount(), 1);
  // Windows still notifies a loaded DLL when its process calls ExitProcess, and the module has to
  // count itself out and unregister there too.
  EXPECT_EQ(helper.Unload(true), 0u);
  EXPECT_EQ(ReadProcessCount(), 0);
  const std::string pid = std::to_string(helper.Pid());
  EXPECT_EQ(ReadAll(logPath), "register " + pid + "\nunregister " + pid + "\n");
}

TEST_F(ModuleProcessTest, AShellExtensionPlantedInTheCurrentFolderIsNeverLoaded) {
  TempFolder current;
  AddShellExtension(current.Path());
  // The helper runs with the planted DLL in its current folder, a place that a load by bare name
  // can search. The module's own folder holds no extension, so the log must stay empty.
  LoadHelper helper(dllPath, current.Path());
  ASSERT_EQ(helper.ReadLine(), "loaded");
  EXPECT_EQ(ReadProcessCount(), 1);
  EXPECT_EQ(helper.Unload(), 0u);  // no extension beside the module: loading and unloading go on
  EXPECT_EQ(ReadProcessCount(), 0);
  EXPECT_EQ(ReadAll(logPath), "");
}

// The starting values are all unlike the expected ones, 99 and a non-null pointer, so zeros and
// null seen later must have come from the message.
struct CopyDataSeen {
  int count = 0;
  ULONG_PTR data = 0;
  DWORD bytes = 99;
  const void* pointer = &bytes;
  WPARAM wParam = 99;
};
CopyDataSeen g_seen;

// The sender's structure is valid only during the call, so its fields are copied. This runs on the
// test's own thread while it waits in WaitForExit, so the shared record needs no lock.
LRESULT CALLBACK WatchProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    ++g_seen.count;
    g_seen.data = cds->dwData;
    g_seen.bytes = cds->cbData;
    g_seen.pointer = cds->lpData;
    g_seen.wParam = wp;
    return TRUE;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

TEST_F(ModuleProcessTest, TheWatchWindowHearsWhichProcessUnloads) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = WatchProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "KxTestWatchWindow";
  RegisterClassA(&wc);
  // The window class is the test's own, so the module can recognise the window only by its title.
  HWND watch = CreateWindowExA(0, wc.lpszClassName, "{19FBF878-E4FE-409c-B80A-9091A8A73016}_KxWatchWndName",
                               WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(watch, nullptr);
  g_seen = CopyDataSeen{};
  {
    LoadHelper helper(dllPath, folder.Path());
    ASSERT_EQ(helper.ReadLine(), "loaded");
    // Loading sends no notice. Unloading sends exactly one, with the process id in dwData and no
    // data block.
    EXPECT_EQ(g_seen.count, 0);
    EXPECT_EQ(helper.Unload(), 0u);
    EXPECT_EQ(g_seen.count, 1);
    EXPECT_EQ(g_seen.data, helper.Pid());
  }
  EXPECT_EQ(g_seen.bytes, 0u);
  EXPECT_EQ(g_seen.pointer, nullptr);
  EXPECT_EQ(g_seen.wParam, 0u);
  DestroyWindow(watch);
}

}  // namespace
}  // namespace kx
