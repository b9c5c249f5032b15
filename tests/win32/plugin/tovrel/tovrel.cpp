// A stand-in for the companion shell extension: appends "register <pid>" or
// "unregister <pid>" to the file named by KX_TOVREL_LOG, so tests can see who called it.
#include <windows.h>

#include <cstdio>

namespace {

void Record(const char* what) {
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("KX_TOVREL_LOG", path, sizeof path);
  if (n == 0 || n >= sizeof path) return;
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  char line[64];
  int len = std::snprintf(line, sizeof line, "%s %lu\n", what, static_cast<unsigned long>(GetCurrentProcessId()));
  DWORD written = 0;
  if (len > 0) WriteFile(file, line, static_cast<DWORD>(len), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer2() {
  Record("register");
  return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  Record("unregister");
  return S_OK;
}
