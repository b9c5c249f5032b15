// A fresh folder under the system's temporary folder, removed with its contents afterwards.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

namespace kx {

class TempFolder {
 public:
  TempFolder() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    for (unsigned i = 0; path_.empty() && i < 1000; ++i) {
      std::string candidate = std::string(temp) + "kxhost_test_" + std::to_string(GetCurrentProcessId()) + "_" +
                              std::to_string(GetTickCount()) + "_" + std::to_string(i);
      if (CreateDirectoryA(candidate.c_str(), nullptr)) path_ = candidate;
    }
  }
  ~TempFolder() {
    if (path_.empty()) return;
    std::string from = path_ + std::string(1, '\0');  // the list ends with a second zero
    SHFILEOPSTRUCTA op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    SHFileOperationA(&op);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

}  // namespace kx
