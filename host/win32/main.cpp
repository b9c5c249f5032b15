// kxhost.exe: the messenger stand-in. Signs in, offers the messenger's services through
// its core, creates a COM class from a DLL when asked, and runs the UI thread's loop.
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/accounts.h"
#include "host/win32/comloader.h"
#include "host/win32/hostargs.h"
#include "host/win32/hostservices.h"
#include "util/wipe.h"

namespace {

DWORD g_mainThread = 0;

BOOL WINAPI OnConsoleControl(DWORD) {
  PostThreadMessageA(g_mainThread, WM_QUIT, 0, 0);
  return TRUE;
}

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
    kx::LoadedDll dll;  // outlives the object made from it
    kx::ComPtr<kx::IUnknown> object;
    if (!args.classDll.empty()) status = CreateClass(args, &dll, &object);
    std::fflush(stdout);
    if (status == 0 && !args.exitAfterStart) {
      g_mainThread = GetCurrentThreadId();
      SetConsoleCtrlHandler(OnConsoleControl, TRUE);
      MSG msg;
      while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
    object.Reset();
  }
  core->Shutdown();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> list(argv + 1, argv + argc);
  kx::HostArgs args;
  std::string error;
  if (!kx::ParseHostArgs(list, &args, &error)) {
    std::fprintf(stderr, "kxhost: %s\n%s", error.c_str(), kx::HostUsage());
    return 1;
  }
  if (args.help) {
    std::fputs(kx::HostUsage(), stdout);
    return 0;
  }
  if (FAILED(OleInitialize(nullptr))) {
    std::fprintf(stderr, "kxhost: OLE could not be initialised\n");
    return 1;
  }
  int status = Run(args);
  OleUninitialize();
  return status;
}
