#include "plugin/module.h"

#include <windows.h>
#include <winsock2.h>

#include <atomic>
#include <string>

#include "kx_string_ids.h"
#include "platform/strings.h"
#include "plugin/diskframe.h"
#include "plugin/moduleapp.h"
#include "plugin/processcount.h"
#include "plugin/shellext.h"

namespace kx {

namespace {

constexpr char kWatchWindowTitle[] = "{19FBF878-E4FE-409c-B80A-9091A8A73016}_KxWatchWndName";
constexpr char kDragFormatName[] = "KxDisk_Tree_DragDrop10";

HINSTANCE g_instance = nullptr;
std::atomic<long> g_locks{0};

// Start-up state, touched only by the thread that loads and unloads the module.
enum class StartState { kNotStarted, kStarted, kFailed };
// A failed start is remembered: later calls return false without trying again until ModuleShutdown
// resets the state.
StartState g_start = StartState::kNotStarted;
char g_appNameBuffer[256] = {0};
const char* g_savedAppName = nullptr;
const char* g_appName = nullptr;
bool g_sockets = false;
UINT g_dragFormat = 0;
ProcessCounter g_processes;

DiskFrame* g_mainFrame = nullptr;
std::shared_ptr<const AliveToken> g_mainFrameAlive;

// The process id travels in dwData with no data block. SendMessageA waits until the window has
// handled it; with no such window nothing is sent.
void TellWatchWindow() {
  HWND watch = FindWindowA(nullptr, kWatchWindowTitle);
  if (watch == nullptr) return;
  COPYDATASTRUCT data{};
  data.dwData = GetCurrentProcessId();
  data.cbData = 0;
  data.lpData = nullptr;
  SendMessageA(watch, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

}  // namespace

void SetModuleInstance(HINSTANCE instance) { g_instance = instance; }
// The address of this function picks the module. The lookup takes no reference, so the cached
// handle does not keep the module loaded.
HINSTANCE ModuleInstance() {
  if (g_instance == nullptr) {
    // Linked into a program (the tests) rather than loaded as the DLL: the binary holding
    // this code.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ModuleInstance), &g_instance);
  }
  return g_instance;
}

std::wstring ModuleFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(g_instance, &path[0], static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    // A truncated path returns the full buffer size, so only a smaller n proves that the path is
    // whole. The buffer doubles from 260 through 520 and 1040 up to 33280, where a path that still
    // does not fit gives an empty result.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return std::wstring();
    path.resize(path.size() * 2);
  }
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

void ModuleLock() { ++g_locks; }
void ModuleUnlock() { --g_locks; }
long ModuleLockCount() { return g_locks.load(); }

const char* ModuleAppName() { return g_appName ? g_appName : ""; }

void SetModuleMainWindow(DiskFrame* frame) {
  g_mainFrame = frame;
  g_mainFrameAlive = frame ? frame->Liveness() : nullptr;
}

DiskFrame* ModuleMainWindow() {
  // The frame is freed with its window and nothing clears g_mainFrame then, so the token must be
  // asked before the pointer is handed out.
  if (g_mainFrame == nullptr || !g_mainFrameAlive || !g_mainFrameAlive->IsAlive()) return nullptr;
  return g_mainFrame;
}

UINT ModuleDragFormat() { return g_dragFormat; }

bool ModuleStarted() { return g_start == StartState::kStarted; }

bool EnsureModuleStarted() {
  if (g_start != StartState::kNotStarted) return g_start == StartState::kStarted;
  // Set before any work, so the early return below leaves the start failed, and a call that
  // arrives while the message box pumps messages gets false instead of starting a second time.
  g_start = StartState::kFailed;

  std::string name = LoadKxString(kIdsAppName);
  // Keeps at most 255 bytes, leaving room for the zero that copy does not write: a 300-byte name
  // loses its last 45.
  size_t n = name.size() < sizeof g_appNameBuffer - 1 ? name.size() : sizeof g_appNameBuffer - 1;
  name.copy(g_appNameBuffer, n);
  g_appNameBuffer[n] = '\0';
  g_savedAppName = g_appName;
  g_appName = g_appNameBuffer;

  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
    std::string prompt = LoadKxString(kIdsSocketsFailed);
    MessageBoxA(nullptr, prompt.c_str(), ModuleAppName(), MB_OK);
    return false;
  }
  g_sockets = true;

  // The class factory of an in-process module is reached through DllGetClassObject; there is
  // no running-object registration to make for it.
  g_dragFormat = RegisterClipboardFormatA(kDragFormatName);
  CallShellExtension(ModuleFolder(), "DllRegisterServer2");
  // Counted only once nothing can fail any more; ModuleShutdown counts out only after a completed
  // start, which keeps the two balanced.
  g_processes.CountIn();
  g_start = StartState::kStarted;
  return true;
}

void ModuleShutdown(bool processEnding) {
  if (g_start == StartState::kNotStarted) return;
  // Read before the reset on the next line, which would otherwise hide whether there is a full
  // start to undo.
  const bool wasStarted = g_start == StartState::kStarted;
  g_start = StartState::kNotStarted;
  g_appName = g_savedAppName;
  g_savedAppName = nullptr;
  if (!wasStarted) {
    if (g_sockets) WSACleanup();
    g_sockets = false;
    return;
  }
  if (!processEnding) DisconnectModuleSink();
  // The count must drop before the last process can be recognised: with two processes counted, the
  // first to leave gets 1 and keeps the extension registered, the second gets 0 and unregisters
  // it.
  long left = g_processes.CountOut();
  TellWatchWindow();
  if (left == 0) CallShellExtension(ModuleFolder(), "DllUnregisterServer");
  if (g_sockets) WSACleanup();
  g_sockets = false;
}

}  // namespace kx
