// plugin_loadhelper.exe DLL: a second process that loads the module as a host does (by full
// path, then its class object), says "loaded", and unloads it when a line arrives on stdin;
// the line "exit" ends the process with the module still loaded.
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: plugin_loadhelper FULL-PATH-OF-DLL\n");
    return 1;
  }
  HMODULE dll = LoadLibraryExA(argv[1], nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (dll == nullptr) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 2;
  }
  using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);
  auto get = reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
  // {E6D3A26B-38B5-4724-895A-E35BD216F6C5} and IClassFactory.
  const GUID clsid = {0xE6D3A26B, 0x38B5, 0x4724, {0x89, 0x5A, 0xE3, 0x5B, 0xD2, 0x16, 0xF6, 0xC5}};
  const GUID factoryIid = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  IUnknown* factory = nullptr;
  if (get == nullptr || FAILED(get(clsid, factoryIid, reinterpret_cast<void**>(&factory))) || factory == nullptr) {
    std::fprintf(stderr, "no class object\n");
    return 3;
  }
  factory->Release();
  std::printf("loaded\n");
  std::fflush(stdout);
  char line[16];
  if (std::fgets(line, sizeof line, stdin) != nullptr && std::strncmp(line, "exit", 4) == 0) ExitProcess(0);
  FreeLibrary(dll);
  std::printf("unloaded\n");
  std::fflush(stdout);
  return 0;
}
