/*
 * Lets the user edit the notepad's look on two tabbed pages, which write each accepted change
 * straight into one shared NotepadLook. The outer dialog creates both pages as its children, shows
 * one at a time, and passes them its ask hook so that warnings can be answered without a message
 * box. On the general page, the slider, the percent box and the defaults button all end in one
 * routine that updates alpha, both controls, the changed flag and the preview. The number boxes
 * are taken when they lose the focus, so confirming first moves the focus away and only then
 * checks and closes.
 */
#include "notepad/notepadsettingsdlg.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstdio>
#include <cstdlib>

#include "kx_string_ids.h"
#include "notepad/notepaddlg.h"
#include "notepad/notepadrules.h"
#include "platform/strings.h"
#include "res/notepad_ids.h"

namespace kx {
namespace {

// An empty std::function tests false, so the real message box appears only when no hook is set;
// the hook does not receive the owner window.
int AskWith(const std::function<int(const std::string&, const std::string&, UINT)>& ask, HWND owner,
            const std::string& text, const std::string& title, UINT type) {
  if (ask) return ask(text, title, type);
  return MessageBoxA(owner, text.c_str(), title.c_str(), type);
}

bool PickColor(HWND owner, COLORREF* color) {
  // Static because the picker writes the user's custom colours back here; text and background
  // picks share them until the process ends.
  static COLORREF custom[16] = {};
  CHOOSECOLORA choose = {};
  choose.lStructSize = sizeof choose;
  choose.hwndOwner = owner;
  choose.rgbResult = *color;
  choose.lpCustColors = custom;
  choose.Flags = CC_ANYCOLOR | CC_RGBINIT;
  if (!ChooseColorA(&choose)) return false;
  *color = choose.rgbResult;
  return true;
}

}  // namespace

// ---- general page ----

CNotepadGeneralPage::CNotepadGeneralPage(NotepadLook* look, bool* changed)
    : Dialog(IDD_NOTEPAD_GENERAL), look_(look), changed_(changed) {}

// The flag is only ever raised here, never lowered, so it stays true even when a later change
// restores the old value. The preview is redrawn through WM_DRAWITEM once the area is invalid.
void CNotepadGeneralPage::Changed() {
  *changed_ = true;
  InvalidateRect(Item(IDC_NPG_PREVIEW_AREA), nullptr, TRUE);
}

bool CNotepadGeneralPage::OnInit() {
  HWND slider = Item(IDC_NPG_SLIDER);
  SendMessageA(slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 90));
  SendMessageA(slider, TBM_SETLINESIZE, 0, 2);
  SendMessageA(slider, TBM_SETPAGESIZE, 0, 10);
  SendMessageA(slider, TBM_SETBUDDY, FALSE, reinterpret_cast<LPARAM>(Item(IDC_NPG_PERCENT)));
  CheckDlgButton(hwnd(), IDC_NPG_HOVER, look_->opaqueOnHover ? BST_CHECKED : BST_UNCHECKED);
  // Derived from alpha with truncation, so a stored value can read back one lower: 50 gives alpha
  // 255 - 127 = 128, and 128 gives 127 * 100 / 255 = 49.
  percent_ = PercentOfAlpha(look_->alpha);
  updating_ = true;
  SendMessageA(slider, TBM_SETPOS, TRUE, percent_);
  SetItemText(IDC_NPG_PERCENT, std::to_string(percent_));
  updating_ = false;
  return true;
}

// Does no clamping itself: callers pass 0 to 90, from the slider's range, from ClampPercent or as
// the constant 0. TBM_SETPOS sends no WM_HSCROLL back, so this does not call itself again.
void CNotepadGeneralPage::MoveSlider(int percent) {
  percent_ = percent;
  look_->alpha = AlphaOfPercent(percent);
  updating_ = true;
  SendMessageA(Item(IDC_NPG_SLIDER), TBM_SETPOS, TRUE, percent);
  SetItemText(IDC_NPG_PERCENT, std::to_string(percent));
  updating_ = false;
  Changed();
}

void CNotepadGeneralPage::TypePercent(const std::string& text) {
  char* end = nullptr;
  const long typed = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a number: "50x" stops at the "x" and is refused. Empty text needs its
  // own test, because there the end pointer already stands on the terminating zero. A refusal
  // leaves alpha and the slider as they were.
  if (text.empty() || !end || *end) {
    AskWith(ask, hwnd(), LoadKxString(kIdsNoteNotANumber), LoadKxString(kIdsWarningTitle), MB_OK | MB_ICONWARNING);
    return;
  }
  bool tooHigh = false;
  // Cutting to -1000..1000 keeps the cast to int in range without changing the outcome, as both
  // bounds lie outside 0..90: 5000 becomes 1000, then 90 with the warning.
  const int percent = ClampPercent(typed > 1000 ? 1000 : (typed < -1000 ? -1000 : static_cast<int>(typed)), &tooHigh);
  if (tooHigh)
    AskWith(ask, hwnd(), LoadKxString(kIdsNoteTooClear), LoadKxString(kIdsWarningTitle), MB_OK | MB_ICONWARNING);
  MoveSlider(percent);
}

bool CNotepadGeneralPage::OnCommand(UINT id, UINT code, HWND control) {
  switch (id) {
    case IDC_NPG_FONT: {
      // The picker works on a copy, so cancelling leaves the look's font untouched.
      LOGFONTA font = look_->font;
      CHOOSEFONTA choose = {};
      choose.lStructSize = sizeof choose;
      choose.hwndOwner = hwnd();
      choose.lpLogFont = &font;
      choose.rgbColors = look_->textColor;
      choose.Flags = CF_SCREENFONTS | CF_EFFECTS;
      if (ChooseFontA(&choose)) {
        look_->font = font;
        look_->textColor = choose.rgbColors;
        Changed();
      }
      return true;
    }
    case IDC_NPG_TEXT_COLOR:
      if (PickColor(hwnd(), &look_->textColor)) Changed();
      return true;
    case IDC_NPG_BACK_COLOR:
      if (PickColor(hwnd(), &look_->backColor)) Changed();
      return true;
    case IDC_NPG_HOVER:
      look_->opaqueOnHover = IsDlgButtonChecked(hwnd(), IDC_NPG_HOVER) == BST_CHECKED;
      Changed();
      return true;
    case IDC_NPG_PERCENT:
      // Taken when the box is left, so that typing "9" on the way to "95" does not warn.
      if (code == EN_KILLFOCUS && !updating_) TypePercent(ItemText(IDC_NPG_PERCENT));
      return true;
    case IDC_NPG_DEFAULTS: {
      const NotepadLook defaults = DefaultNotepadLook();
      look_->font = defaults.font;
      look_->textColor = 0;
      look_->backColor = 0xFFFFFF;
      look_->opaqueOnHover = false;
      // CheckDlgButton sends no click notification, which is why opaqueOnHover is set separately.
      CheckDlgButton(hwnd(), IDC_NPG_HOVER, BST_UNCHECKED);
      // Gives alpha 255, fully opaque, and its call to Changed() covers the whole reset.
      MoveSlider(0);
      return true;
    }
    default:
      return Dialog::OnCommand(id, code, control);
  }
}

// The preview fills the group box's inside, less 10 pixels left and right, 20 top, 10 bottom.
void CNotepadGeneralPage::DrawPreview(HDC dc) {
  RECT r = {};
  GetClientRect(Item(IDC_NPG_PREVIEW_AREA), &r);
  FillSolid(dc, r, look_->backColor);
  // Declared before `keep`, so it is destroyed after it; a font must not be deleted while it is
  // selected into a device context.
  GdiObject<HFONT> font(CreateFontIndirectA(&look_->font));
  SelectedObject keep(dc, font.get());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, look_->textColor);
  const std::string text = LoadKxString(kIdsNotePreview);
  DrawTextA(dc, text.c_str(), -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
}

LRESULT CNotepadGeneralPage::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_HSCROLL && reinterpret_cast<HWND>(lParam) == Item(IDC_NPG_SLIDER)) {
    // The position is asked from the control because WM_HSCROLL carries it in wParam only for
    // thumb drags, not for arrow keys or page clicks.
    MoveSlider(static_cast<int>(SendMessageA(Item(IDC_NPG_SLIDER), TBM_GETPOS, 0, 0)));
    return 0;
  }
  if (msg == WM_DRAWITEM && wParam == IDC_NPG_PREVIEW_AREA) {
    DrawPreview(reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hDC);
    return TRUE;
  }
  return Dialog::OnMessage(msg, wParam, lParam);
}

// ---- advanced page ----

CNotepadAdvancedPage::CNotepadAdvancedPage(NotepadLook* look) : Dialog(IDD_NOTEPAD_ADVANCED), look_(look) {}

bool CNotepadAdvancedPage::OnInit() {
  // Setting the path text raises EN_CHANGE at once; the flag keeps OnCommand from taking that as
  // the user's typing.
  updating_ = true;
  const bool copy = !look_->copyPath.empty();
  CheckDlgButton(hwnd(), IDC_NPA_COPY, copy ? BST_CHECKED : BST_UNCHECKED);
  SetItemText(IDC_NPA_COPY_PATH, look_->copyPath);
  EnableItem(IDC_NPA_COPY_PATH, copy);
  EnableItem(IDC_NPA_COPY_BROWSE, copy);
  const bool timed = look_->interval > 0;
  // With the timed save off, shownInterval_ keeps its default and the disabled box shows "10".
  if (timed) shownInterval_ = look_->interval;
  CheckDlgButton(hwnd(), IDC_NPA_TIMED, timed ? BST_CHECKED : BST_UNCHECKED);
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(shownInterval_));
  SetItemText(IDC_NPA_INTERVAL, text);
  EnableItem(IDC_NPA_INTERVAL, timed);
  EnableItem(IDC_NPA_ENCRYPT, false);
  // Records a tick made while this dialog is open, not the initial state of the box, so a copy
  // path that was already set does not count.
  copyTicked_ = false;
  updating_ = false;
  return true;
}

bool CNotepadAdvancedPage::OnCommand(UINT id, UINT code, HWND control) {
  switch (id) {
    case IDC_NPA_COPY: {
      copyTicked_ = IsDlgButtonChecked(hwnd(), IDC_NPA_COPY) == BST_CHECKED;
      EnableItem(IDC_NPA_COPY_PATH, copyTicked_);
      EnableItem(IDC_NPA_COPY_BROWSE, copyTicked_);
      // Unticking clears the stored path but not the box's text, so ticking again brings the same
      // path back.
      look_->copyPath = copyTicked_ ? ItemText(IDC_NPA_COPY_PATH) : std::string();
      return true;
    }
    case IDC_NPA_COPY_PATH:
      if (code == EN_CHANGE && !updating_) look_->copyPath = ItemText(IDC_NPA_COPY_PATH);
      return true;
    case IDC_NPA_COPY_BROWSE: {
      char path[MAX_PATH] = {};
      OPENFILENAMEA save = {};
      save.lStructSize = sizeof save;
      save.hwndOwner = hwnd();
      // The literal's own terminator follows the written \0 and forms the double zero that ends a
      // filter list.
      save.lpstrFilter = "RTF Format (*.rtf)\0*.rtf\0";
      save.lpstrFile = path;
      save.nMaxFile = sizeof path;
      save.lpstrDefExt = "rtf";
      save.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
      if (GetSaveFileNameA(&save)) {
        SetItemText(IDC_NPA_COPY_PATH, path);
        look_->copyPath = path;
      }
      return true;
    }
    case IDC_NPA_TIMED: {
      const bool on = IsDlgButtonChecked(hwnd(), IDC_NPA_TIMED) == BST_CHECKED;
      EnableItem(IDC_NPA_INTERVAL, on);
      // Zero means off. The last accepted interval survives in shownInterval_, so switching off
      // and on again restores it.
      look_->interval = on ? shownInterval_ : 0;
      return true;
    }
    case IDC_NPA_INTERVAL:
      // Waits for the focus to leave, since typing "15" passes through "1", which is out of range.
      if (code == EN_KILLFOCUS && !updating_) {
        const std::string text = ItemText(IDC_NPA_INTERVAL);
        char* end = nullptr;
        const float value = std::strtof(text.c_str(), &end);
        // A refused entry such as "4" stays visible in the box, while shownInterval_ and the look
        // keep the last accepted value.
        if (text.empty() || !end || *end || !IsValidSaveInterval(value)) {
          AskWith(ask, hwnd(), LoadKxString(kIdsNoteIntervalRange), LoadKxString(kIdsWarningTitle),
                  MB_OK | MB_ICONWARNING);
          return true;
        }
        shownInterval_ = value;
        if (IsDlgButtonChecked(hwnd(), IDC_NPA_TIMED) == BST_CHECKED) look_->interval = value;
      }
      return true;
    case IDC_NPA_ENCRYPT:
      look_->encryption = IsDlgButtonChecked(hwnd(), IDC_NPA_ENCRYPT) == BST_CHECKED ? "YES" : "NO";
      return true;
    default:
      return Dialog::OnCommand(id, code, control);
  }
}

// ---- the dialog ----

CNotepadSettingsDlg::CNotepadSettingsDlg(NotepadLook* look, bool* generalChanged)
    : Dialog(IDD_NOTEPAD_SETTINGS),
      look_(look),
      generalChanged_(generalChanged),
      general_(look, generalChanged),
      advanced_(look) {}

bool CNotepadSettingsDlg::OnInit() {
  HWND tabs = Item(IDC_NPS_TABS);
  const std::string names[2] = {LoadKxString(kIdsNoteGeneral), LoadKxString(kIdsNoteAdvanced)};
  for (int i = 0; i < 2; ++i) {
    TCITEMA item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<char*>(names[i].c_str());
    SendMessageA(tabs, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
  }
  // The hook is copied here, so it must be set on the dialog before it is initialised; a later
  // change does not reach the pages.
  general_.ask = ask;
  advanced_.ask = ask;
  general_.CreateModeless(hwnd());
  advanced_.CreateModeless(hwnd());
  // Must follow both CreateModeless calls, as it positions one page window and hides the other.
  SelectPage(0);
  return true;
}

// Index 0 shows the general page and any other value the advanced one. TCM_SETCURSEL does not send
// TCN_SELCHANGE, so calling this from OnNotify does not loop.
void CNotepadSettingsDlg::SelectPage(int index) {
  HWND tabs = Item(IDC_NPS_TABS);
  SendMessageA(tabs, TCM_SETCURSEL, index, 0);
  RECT area = ItemRect(IDC_NPS_TABS);
  // TCM_ADJUSTRECT turns the tab control's rectangle into its inner display area; the result is
  // mapped back because the pages are positioned in the dialog's coordinates.
  MapWindowPoints(hwnd(), tabs, reinterpret_cast<POINT*>(&area), 2);
  SendMessageA(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  MapWindowPoints(tabs, hwnd(), reinterpret_cast<POINT*>(&area), 2);
  Dialog* shown = index == 0 ? static_cast<Dialog*>(&general_) : &advanced_;
  Dialog* hidden = index == 0 ? static_cast<Dialog*>(&advanced_) : &general_;
  RECT page = {};
  GetWindowRect(shown->hwnd(), &page);
  const int w = page.right - page.left, h = page.bottom - page.top;
  // Centres the page at its own size: an area from 10 to 410 and a width of 360 give x = (420 -
  // 360) / 2 = 30.
  SetWindowPos(shown->hwnd(), HWND_TOP, (area.left + area.right - w) / 2, (area.top + area.bottom - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_SHOWWINDOW);
  ShowWindow(hidden->hwnd(), SW_HIDE);
}

bool CNotepadSettingsDlg::OnNotify(NMHDR* header, LRESULT* result) {
  if (header->idFrom == IDC_NPS_TABS && header->code == TCN_SELCHANGE) {
    SelectPage(static_cast<int>(SendMessageA(Item(IDC_NPS_TABS), TCM_GETCURSEL, 0, 0)));
    *result = 0;
    return true;
  }
  return Dialog::OnNotify(header, result);
}

// SetFocus delivers EN_KILLFOCUS before it returns, so a pending percentage or interval has been
// accepted or refused by the time the path is checked.
void CNotepadSettingsDlg::OnOK() {
  // The boxes are read as they are left; OK may come straight from one of them.
  SetFocus(Item(IDOK));
  // Asks only if the copy box was ticked in this session and no path was given. Yes keeps the
  // dialog open; any other answer closes it with the path empty, which the advanced page shows as
  // unticked next time.
  if (advanced_.copyTicked() && look_->copyPath.empty()) {
    if (AskWith(ask, hwnd(), LoadKxString(kIdsNoteNoCopyPath), LoadKxString(kIdsNoteNoCopyTitle),
                MB_YESNO | MB_ICONQUESTION) == IDYES) {
      return;
    }
  }
  EndDialog(IDOK);
}

// A false result does not undo anything: the pages have already written to `look`, and
// `generalChanged` may be true. A caller that wants the old values after a cancel must keep its
// own copy.
bool RunNotepadSettingsDlg(HWND owner, NotepadLook* look, bool* generalChanged) {
  *generalChanged = false;
  CNotepadSettingsDlg dialog(look, generalChanged);
  return dialog.DoModal(owner) == IDOK;
}

}  // namespace kx
