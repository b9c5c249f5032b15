/*
 * Shows one link in a rich edit box and offers to copy or open it. Both actions work on the string
 * kept from construction, not on what the box holds. OpenLink is reached from its button or from a
 * mouse press that the box reports through OnNotify and NearText accepts. Those reports arrive
 * only because OnInit asks the box for mouse events.
 */
#include "ui/downloadlinkdlg.h"

#include <richedit.h>
#include <shellapi.h>

#include <cstdlib>
#include <cstring>

#include "platform/trace.h"
#include "res/ui_ids.h"
#include "util/text.h"

namespace kx {
namespace {

constexpr int kClickReach = 12;  // pixels around a character that still count as the link

// The static handle loads the library once and keeps it loaded, since the rich edit window class
// has to outlive the dialogs that use it.
bool LoadRichEdit() {
  static HMODULE module = LoadLibraryExA("riched20.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module != nullptr;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.size() > n && CompareNoCase(text.substr(0, n), prefix) == 0;
}

}  // namespace

bool IsWebLink(const std::string& text) {
  return StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://");
}

CDownloadLinkDlg::CDownloadLinkDlg(std::string link) : Dialog(IDD_DOWNLOAD_LINK), link_(std::move(link)) {
  // Loading registers the window class, which must exist before a dialog containing the control
  // can be created.
  if (!LoadRichEdit()) Trace("CDownloadLinkDlg: riched20.dll not loaded");
  open = [](const std::string& url) {
    ShellExecuteA(nullptr, nullptr, url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  };
}

CDownloadLinkDlg::~CDownloadLinkDlg() = default;

bool CDownloadLinkDlg::OnInit() {
  HWND box = Item(IDC_LINK_TEXT);
  SetWindowTextA(box, link_.c_str());
  CHARFORMAT2A format = {};
  format.cbSize = sizeof format;
  format.dwMask = CFM_LINK;
  format.dwEffects = CFE_LINK;
  SendMessageA(box, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
  // Without this mask the box sends no EN_MSGFILTER for the mouse, and clicks on the link would do
  // nothing.
  SendMessageA(box, EM_SETEVENTMASK, 0, ENM_MOUSEEVENTS);
  SendMessageA(box, EM_SETSEL, 0, -1);
  SetFocus(box);
  return false;
}

bool CDownloadLinkDlg::OpenLink() {
  if (!IsWebLink(link_)) return false;
  if (open) open(link_);
  return true;
}

bool CDownloadLinkDlg::CopyLink() {
  if (!OpenClipboard(hwnd())) return false;
  EmptyClipboard();
  bool done = false;
  // CF_TEXT data must end in a zero, hence the extra byte, and the clipboard takes movable memory.
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, link_.size() + 1)) {
    if (void* p = GlobalLock(memory)) {
      std::memcpy(p, link_.c_str(), link_.size() + 1);
      GlobalUnlock(memory);
      done = SetClipboardData(CF_TEXT, memory) != nullptr;
    }
    if (!done) GlobalFree(memory);  // the clipboard owns it only on success
  }
  CloseClipboard();
  return done;
}

// Measures each axis separately from the position reported for every character. With a character
// at (40, 5), a click at (52, 17) counts and one at (53, 5) does not. An empty box gives false.
bool CDownloadLinkDlg::NearText(POINT pt) const {
  HWND box = Item(IDC_LINK_TEXT);
  const int n = GetWindowTextLengthA(box);
  for (int i = 0; i < n; ++i) {
    POINTL at = {};
    SendMessageA(box, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), i);
    if (std::abs(at.x - pt.x) <= kClickReach && std::abs(at.y - pt.y) <= kClickReach) return true;
  }
  return false;
}

bool CDownloadLinkDlg::OnCommand(UINT id, UINT code, HWND control) {
  if (code == BN_CLICKED) {
    switch (id) {
      case IDC_LINK_COPY:
        CopyLink();
        return true;
      case IDC_LINK_OPEN:
        OpenLink();
        return true;
      case IDC_LINK_EXIT:
        EndDialog(IDCANCEL);
        return true;
      default:
        break;
    }
  }
  return Dialog::OnCommand(id, code, control);
}

bool CDownloadLinkDlg::OnNotify(NMHDR* header, LRESULT* result) {
  if (header->idFrom == IDC_LINK_TEXT && header->code == EN_MSGFILTER) {
    const auto* filter = reinterpret_cast<const MSGFILTER*>(header);
    if (filter->msg == WM_LBUTTONDOWN) {
      // The coordinates are signed 16-bit values; without the casts -1 would read as 65535.
      const POINT pt = {static_cast<short>(LOWORD(filter->lParam)), static_cast<short>(HIWORD(filter->lParam))};
      if (NearText(pt)) OpenLink();
    }
    *result = 0;
    return true;
  }
  return Dialog::OnNotify(header, result);
}

}  // namespace kx
