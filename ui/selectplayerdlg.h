// The online-play program chooser (dialog 193): a program path, typed or browsed for, that
// must name an existing file, and the tick "以后不要再提示我".
#pragma once

#include <string>

#include "ui/dialog.h"

namespace kx {

class CSelectPlayerDlg : public Dialog {
 public:
  explicit CSelectPlayerDlg(std::string path);

  const std::string& path() const { return path_; }
  // The negation of the tick.
  bool askAgain() const { return askAgain_; }

 protected:
  bool OnInit() override;
  bool OnCommand(UINT id, UINT code, HWND control) override;
  void OnOK() override;

 private:
  void Browse();
  std::string path_;
  bool askAgain_ = false;
};

}  // namespace kx
