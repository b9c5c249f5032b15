// The about dialog (100): the program's name and version, the maker's line, and the service's
// web site as a link that opens it.
#pragma once

#include <functional>
#include <string>

#include "ui/dialog.h"

namespace kx {

class CAboutDlg : public Dialog {
 public:
  // `openLink` opens the site (the frame's page opener).
  CAboutDlg(std::string site, std::function<void(const std::string&)> openLink);
  ~CAboutDlg() override;

  static std::string NameText();
  static std::string MakerText();

 protected:
  bool OnInit() override;
  bool OnCommand(UINT id, UINT code, HWND control) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  std::string site_;
  std::function<void(const std::string&)> openLink_;
  HFONT linkFont_ = nullptr;
};

}  // namespace kx
