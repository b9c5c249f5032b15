// The disk password's settings (dialog 233): set or change it, or remove the protection. The
// checks that need no service happen here; what passes is handed over once for the engine's
// password task.
#pragma once

#include <functional>
#include <string>

#include "ui/dialog.h"

namespace kx {

class CPasswordSettingsDlg : public Dialog {
 public:
  // `hasPassword`: the disk is protected now; `check` compares a typed text with the current
  // password.
  CPasswordSettingsDlg(bool hasPassword, std::function<bool(const std::string&)> check);
  ~CPasswordSettingsDlg() override;

  // After OK: the new password, or "TOLV" for a removal; handed over once.
  std::string TakeNewPassword();

  // Error boxes (text, caption); the system's box by default, tests answer them.
  std::function<void(const std::string& text, const std::string& caption)> errorBox;

 protected:
  bool OnInit() override;
  void OnOK() override;
  void OnCancel() override;
  bool OnCommand(UINT id, UINT code, HWND control) override;

 private:
  void Arrange(bool removal);
  std::string TakeEdit(int id);
  void ClearEdit(int id);
  void Fail(UINT text, UINT caption);

  bool hasPassword_;
  std::function<bool(const std::string&)> check_;
  std::string newPassword_;
};

}  // namespace kx
