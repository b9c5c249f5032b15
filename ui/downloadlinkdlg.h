// The download-link dialog (285): a file's link, fully selected and formatted as a link, which
// the user copies or opens. Only a web link is ever handed to the shell.
#pragma once

#include <functional>
#include <string>

#include "ui/dialog.h"

namespace kx {

// An "http:" or "https:" link (scheme in any case): the only text the dialog opens.
bool IsWebLink(const std::string& text);

class CDownloadLinkDlg : public Dialog {
 public:
  explicit CDownloadLinkDlg(std::string link);
  ~CDownloadLinkDlg() override;

  // What opens a web link; the shell's default verb unless a test replaces it.
  std::function<void(const std::string&)> open;
  // Opens the link when it is a web link; false when it is not (nothing runs then).
  bool OpenLink();
  // Puts the link on the clipboard as plain text.
  bool CopyLink();
  // Whether a click at `pt` (client coordinates of the box) lands near a character.
  bool NearText(POINT pt) const;

 protected:
  bool OnInit() override;
  bool OnCommand(UINT id, UINT code, HWND control) override;
  bool OnNotify(NMHDR* header, LRESULT* result) override;
  void OnOK() override {}  // Enter does not close

 private:
  std::string link_;
};

}  // namespace kx
