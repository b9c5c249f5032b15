// kxhost.exe: the messenger stand-in. Signs in, offers the messenger's services through
// its core, shows the disk plug-in in a small messenger window (or creates another COM class
// when asked), and runs the UI thread's loop with the module taking part in it.
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/accounts.h"
#include "host/win32/comloader.h"
#include "host/win32/hostargs.h"
#include "host/win32/hostscript.h"
#include "host/win32/hostservices.h"
#include "host/win32/hostwindow.h"
#include "host/win32/panelsinks.h"
#include "platform/diskapi.h"
#include "util/wipe.h"

namespace {

DWORD g_mainThread = 0;

// Windows runs this on a thread of its own, where PostQuitMessage would reach the wrong queue, so
// the quit message is posted to the UI thread by its id. TRUE marks Ctrl+C as handled, which keeps
// the default handler from ending the process before the loop can return.
BOOL WINAPI OnConsoleControl(DWORD) {
  PostThreadMessageA(g_mainThread, WM_QUIT, 0, 0);
  return TRUE;
}

// A GUI program has no console: --console attaches to the caller's (or makes one) for the
// prompts and messages, unless the standard handles already lead somewhere (pipes, files).
void KeepConsole() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && !AllocConsole()) return;
  FILE* ignored = nullptr;
  // Attaching a console does not redirect the C runtime's streams, so each is opened again on the
  // console.
  freopen_s(&ignored, "CONIN$", "r", stdin);
  freopen_s(&ignored, "CONOUT$", "w", stdout);
  freopen_s(&ignored, "CONOUT$", "w", stderr);
}

// Started without any standard handle (from the desktop), a failure would go unseen.
void TellUserWithoutConsole(const std::string& text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err != nullptr && err != INVALID_HANDLE_VALUE) return;
  MessageBoxA(nullptr, text.c_str(), "kxhost", MB_OK | MB_ICONERROR);
}

// Feeds the answer through ParseHostArgs as if it had been given with --uin, so a typed number
// meets the same checks as one on the command line. The caller's value is written only on success.
bool AskForUin(uint32_t* uin) {
  std::string line;
  if (!kx::PromptLine("User number: ", false, &line)) return false;
  std::vector<std::string> args = {"--uin", line};
  kx::HostArgs parsed;
  std::string error;
  if (!kx::ParseHostArgs(args, &parsed, &error)) return false;
  *uin = parsed.uin;
  return true;
}

// Creates the class and keeps the object; prints how it was made.
int CreateClass(const kx::HostArgs& args, kx::LoadedDll* dll, kx::ComPtr<kx::IUnknown>* object) {
  kx::Clsid clsid;
  if (!kx::ParseGuid(args.clsid.c_str(), &clsid)) {
    std::fprintf(stderr, "kxhost: %s is not a CLSID\n", args.clsid.c_str());
    return 1;
  }
  std::string path = kx::FullPathOf(args.classDll);
  HRESULT hr = dll->Load(path);
  if (FAILED(hr)) {
    std::fprintf(stderr, "kxhost: cannot load %s (0x%08lX)\n", path.c_str(), static_cast<unsigned long>(hr));
    return 3;
  }
  const char* how = "DllGetClassObject";
  // Registration has to come first on this path, since CoCreateInstance finds the class through
  // the registry; the other path asks the loaded DLL directly. Either way the DLL stays loaded in
  // the caller's LoadedDll, which must outlive the object.
  if (args.registerClass) {
    how = "CoCreateInstance";
    hr = kx::RegisterDll(*dll);
    if (SUCCEEDED(hr)) hr = kx::CreateRegistered(clsid, kx::kIidIUnknown, object->PutVoid());
  } else {
    hr = kx::CreateFromDll(*dll, clsid, kx::kIidIUnknown, object->PutVoid());
  }
  if (FAILED(hr)) {
    std::fprintf(stderr, "kxhost: %s of %s failed (0x%08lX)\n", how, args.clsid.c_str(),
                 static_cast<unsigned long>(hr));
    return 3;
  }
  std::printf("kxhost: created %s from %s through %s\n", args.clsid.c_str(), path.c_str(), how);
  return 0;
}

// Shows the panel in the host window and runs the loop, or the script. 0, or 4 when the
// window or the script could not be run.
int RunPanel(const kx::HostArgs& args, uint32_t uin, kx::HostCore* core, kx::ModuleMessageSource* source,
             kx::IUnknown* object) {
  // The script is read and parsed in full before any window is made, so a malformed line ends the
  // run before a single command has run.
  std::vector<kx::ScriptCommand> commands;
  std::string error;
  if (!args.script.empty()) {
    std::ifstream in(args.script, std::ios::binary);
    std::stringstream text;
    // An empty file sets the fail bit on text, not on in, so it passes the check below as a script
    // without commands.
    if (in.is_open()) text << in.rdbuf();
    if (!in.is_open() || in.bad()) {
      std::fprintf(stderr, "kxhost: cannot read the script %s\n", args.script.c_str());
      return 4;
    }
    if (!kx::ParseScript(text.str(), &commands, &error)) {
      std::fprintf(stderr, "kxhost: %s: %s\n", args.script.c_str(), error.c_str());
      return 4;
    }
  }
  kx::HostWindow window(core, source);
  if (!window.Create(uin) || !window.Attach(object)) {
    std::fprintf(stderr, "kxhost: the host window could not be made\n");
    return 4;
  }
  ShowWindow(window.Handle(), SW_SHOW);
  UpdateWindow(window.Handle());
  int status = 0;
  if (!args.script.empty()) {
    if (!kx::RunScript(commands, &window, &error)) {
      std::fprintf(stderr, "kxhost: %s: %s\n", args.script.c_str(), error.c_str());
      status = 4;
    }
  } else {
    HRESULT created = window.CreatePanel(false);
    // When Create fails, Show is not called and the failure code is repeated as the second number.
    // The failure appears only in the reported line; the status stays 0.
    HRESULT shown = SUCCEEDED(created) ? window.ShowPanel(true) : created;
    char line[64];
    std::snprintf(line, sizeof line, "panel created 0x%08lX, shown 0x%08lX", static_cast<unsigned long>(created),
                  static_cast<unsigned long>(shown));
    window.Report(line);
    if (!args.exitAfterStart) {
      // Set before the handler is installed, because Ctrl+C may arrive right after that.
      g_mainThread = GetCurrentThreadId();
      SetConsoleCtrlHandler(OnConsoleControl, TRUE);
      kx::RunMessages(source, INFINITE);
    }
  }
  window.Destroy();
  return status;
}

int Run(const kx::HostArgs& args) {
  kx::WinHostOptions options = kx::WinHostOptionsFromEnvironment();
  if (!args.accounts.empty() && !kx::ParseAccountsAddress(args.accounts, &options.accounts)) {
    std::fprintf(stderr, "kxhost: --accounts takes HOST:PORT\n");
    return 1;
  }
  uint32_t uin = args.uin;
  if (uin == 0 && !AskForUin(&uin)) {
    std::fprintf(stderr, "kxhost: no user number\n");
    return 1;
  }
  std::string password, error;
  if (!args.passwordFile.empty()) {
    if (!kx::ReadPasswordFile(args.passwordFile, &password, &error)) {
      std::fprintf(stderr, "kxhost: %s\n", error.c_str());
      return 1;
    }
  } else if (!kx::PromptLine("Password: ", true, &password) || password.empty()) {
    std::fprintf(stderr, "kxhost: no password\n");
    return 1;
  }

  kx::ComPtr<kx::HostCore> core(new kx::HostCore());
  core->SetSpeedLimits(args.uploadLimit, args.downloadLimit);
  HRESULT hr = kx::RegisterWinServices(core.Get(), options);
  if (FAILED(hr)) {
    kx::WipeSecret(&password);
    std::fprintf(stderr, "kxhost: the host services could not be set up (0x%08lX)\n", static_cast<unsigned long>(hr));
    core->Shutdown();
    return 1;
  }
  auto http = kx::CreateWinHttpClient(options.accounts);
  kx::SignInResult signedIn = kx::SignIn(*http, uin, password, core.Get(), &error);
  kx::WipeSecret(&password);
  if (signedIn != kx::SignInResult::kOk) {
    std::fprintf(stderr, "kxhost: sign-in as %lu failed: %s\n", static_cast<unsigned long>(uin), error.c_str());
    core->Shutdown();
    return 2;
  }
  size_t friends = 0;
  for (const auto& group : core->Friends()) friends += group.friends.size();
  std::printf("kxhost: signed in as %lu with %u friends\n", static_cast<unsigned long>(uin),
              static_cast<unsigned>(friends));
  std::fflush(stdout);

  int status = 0;
  {
    // Destroyed in reverse order: the DLL is freed last, when nothing of it is held any more,
    // and the message source outlives the module's connection to it.
    kx::ComPtr<kx::ModuleMessageSource> source(new kx::ModuleMessageSource());
    kx::LoadedDll dll;
    kx::ComPtr<kx::IUnknown> object;
    kx::HostArgs classArgs = args;
    if (classArgs.classDll.empty()) {
      classArgs.classDll = kx::ExeFolder() + "KxNetDisk.dll";
      classArgs.clsid = kx::kClsidKxNetDiskApplicationText;
    }
    status = CreateClass(classArgs, &dll, &object);
    std::fflush(stdout);
    if (status == 0) {
      source->OnConnect([] {
        std::printf("kxhost: a module joined the message loop\n");
        std::fflush(stdout);
      });
      if (auto registerSink = dll.Export<kx::RegisterDllSinkFn>("RegisterDLLSink")) registerSink(source.Get());
      kx::ComPtr<kx::IDiskPanel> panel;
      object->QueryInterface(kx::kIidIDiskPanel, panel.PutVoid());
      if (panel) {
        status = RunPanel(args, uin, core.Get(), source.Get(), object.Get());
      } else if (!args.exitAfterStart) {
        kx::RunMessages(source.Get(), INFINITE);
      }
    }
    object.Reset();
    source->Disconnect();
    core->Shutdown();  // releases the disk service the panel registered
  }
  core->Shutdown();
  return status;
}

}  // namespace

// The console is set up before the help text is printed, so that --help has somewhere to write.
// OLE is closed only after Run has returned, when the COM pointers in its locals are gone.
int main(int argc, char** argv) {
  std::vector<std::string> list(argv + 1, argv + argc);
  kx::HostArgs args;
  std::string error;
  if (!kx::ParseHostArgs(list, &args, &error)) {
    std::fprintf(stderr, "kxhost: %s\n%s", error.c_str(), kx::HostUsage());
    TellUserWithoutConsole(error);
    return 1;
  }
  if (args.console) KeepConsole();
  if (args.help) {
    std::fputs(kx::HostUsage(), stdout);
    return 0;
  }
  if (FAILED(OleInitialize(nullptr))) {
    std::fprintf(stderr, "kxhost: OLE could not be initialised\n");
    return 1;
  }
  int status = Run(args);
  if (status != 0) TellUserWithoutConsole("kxhost could not start (exit code " + std::to_string(status) + ")");
  OleUninitialize();
  return status;
}
