// The disk password entry at log-in (dialog 232).
#pragma once

#include <functional>
#include <string>

#include "ui/dialog.h"

namespace kx {

class CDiskPasswordDlg : public Dialog {
 public:
  // `findPassword` runs for "找回密码" (it opens the account help page).
  explicit CDiskPasswordDlg(std::function<void()> findPassword);
  ~CDiskPasswordDlg() override;

  // The text typed before "确定", handed over once; the dialog keeps no copy.
  std::string TakePassword();

 protected:
  bool OnInit() override;
  void OnOK() override;
  void OnCancel() override;
  bool OnCommand(UINT id, UINT code, HWND control) override;

 private:
  void ClearEdit();

  std::function<void()> findPassword_;
  std::string password_;
};

}  // namespace kx
