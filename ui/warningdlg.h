// The modeless warning (dialog 333): one text, a button that closes it. Its creator keeps at
// most one and hears when the user closed it.
#pragma once

#include <functional>
#include <string>

#include "ui/dialog.h"

namespace kx {

class CWarningDlg : public Dialog {
 public:
  explicit CWarningDlg(std::function<void()> closedByUser);
  ~CWarningDlg() override;

  // Shows the dialog with `text`, or puts `text` in place of the one shown.
  bool Show(HWND owner, const std::string& text);
  std::string Text() const;

 protected:
  bool OnCommand(UINT id, UINT code, HWND control) override;
  void OnCancel() override;

 private:
  void Close();
  std::function<void()> closedByUser_;
};

}  // namespace kx
