/*
 * Shows the program's name, the maker and the site, and makes a plain static control behave as a
 * link. `OnInit` fills the texts and gives the link an underlined copy of its font, `OnMessage`
 * supplies its colour and cursor, and `OnCommand` hands a click to the opener given at
 * construction.
 */
#include "ui/aboutdlg.h"

#include "kx_string_ids.h"
#include "kx_version.h"
#include "platform/strings.h"
#include "res/ui_ids.h"
#include "ui/textfill.h"

namespace kx {

CAboutDlg::CAboutDlg(std::string site, std::function<void(const std::string&)> openLink)
    : Dialog(IDD_ABOUT), site_(std::move(site)), openLink_(std::move(openLink)) {}

CAboutDlg::~CAboutDlg() {
  if (linkFont_) DeleteObject(linkFont_);
}

std::string CAboutDlg::NameText() { return FillString(kIdsAboutName, {KX_VERSION}); }

std::string CAboutDlg::MakerText() { return LoadKxString(kIdsAboutMaker); }

// The address is drawn as a link: underlined, blue, the hand over it.
bool CAboutDlg::OnInit() {
  SetItemText(IDC_ABOUT_NAME, NameText());
  SetItemText(IDC_ABOUT_MAKER, MakerText());
  SetItemText(IDC_ABOUT_LINK, site_);
  LOGFONTA font = {};
  // A control that uses the system font answers null here; the link then simply stays without its
  // underline.
  if (HFONT shown = reinterpret_cast<HFONT>(SendMessageA(Item(IDC_ABOUT_LINK), WM_GETFONT, 0, 0));
      shown && GetObjectA(shown, sizeof font, &font)) {
    font.lfUnderline = TRUE;
    linkFont_ = CreateFontIndirectA(&font);
    if (linkFont_) SendMessageA(Item(IDC_ABOUT_LINK), WM_SETFONT, reinterpret_cast<WPARAM>(linkFont_), FALSE);
  }
  return true;
}

bool CAboutDlg::OnCommand(UINT id, UINT code, HWND control) {
  if (id == IDC_ABOUT_LINK && code == STN_CLICKED) {
    // The click counts as handled even when there is no site or no opener.
    if (openLink_ && !site_.empty()) openLink_(site_);
    return true;
  }
  return Dialog::OnCommand(id, code, control);
}

LRESULT CAboutDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == Item(IDC_ABOUT_LINK)) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, RGB(0, 0, 255));
    SetBkMode(dc, TRANSPARENT);
    // This is a system brush, which must not be deleted.
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
  }
  if (msg == WM_SETCURSOR && reinterpret_cast<HWND>(wParam) == Item(IDC_ABOUT_LINK)) {
    SetCursor(LoadCursor(nullptr, IDC_HAND));
    // TRUE ends the cursor handling; otherwise the default would put another cursor back.
    return TRUE;
  }
  return Dialog::OnMessage(msg, wParam, lParam);
}

}  // namespace kx
