/*
 * Runs the notepad window: a rich edit control under two tool bars, with a caption it draws
 * itself, a tray icon and adjustable opacity. Buttons, menus, shortcuts and the caption lead to
 * OnCommandId. The path, target folder, sequence number and local flag together decide where Save
 * writes and whether it asks before uploading. SavePrompt stands before the steps that replace the
 * text or leave the window. Notes from the disk are only requested here and come back later
 * through OpenDownloaded. The look is loaded in the constructor and applied in OnInit, once there
 * is a window.
 */
#include "notepad/notepaddlg.h"

#include <commdlg.h>
#include <richedit.h>
#include <shellapi.h>
#include <windowsx.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "kx_string_ids.h"
#include "notepad/notepadfiledlg.h"
#include "notepad/notepadsettingsdlg.h"
#include "platform/strings.h"
#include "res/notepad_ids.h"
#include "ui/uimodule.h"

namespace kx {
namespace {

// Numbers shared by the tool bars, menus and shortcuts. OnUpdateCommand enables the whole range
// from kCmdExit to kCmdHideEditBar, so a command added inside it is enabled without more work. The
// two menu numbers at the end lie outside that range.
enum : UINT {
  kCmdExit = 1439,
  kCmdSettings = 1440,
  kCmdSave = 1441,
  kCmdHide = 1462,
  kCmdOpen = 1463,
  kCmdColor = 1465,
  kCmdItalic = 1466,
  kCmdBold = 1467,
  kCmdUnderline = 1468,
  kCmdLink = 1469,
  kCmdLeft = 1474,
  kCmdRight = 1475,
  kCmdCentre = 1476,
  kCmdNumbers = 1477,
  kCmdBullets = 1478,
  kCmdBitmap = 1479,
  kCmdEditEnd = 1480,
  kCmdNew = 1481,
  kCmdCopy = 1482,
  kCmdCut = 1483,
  kCmdPaste = 1484,
  kCmdSystemEnd = 1485,
  kCmdMaximize = 1486,
  kCmdSystemBar = 1497,
  kCmdEditBar = 1498,
  kCmdHideSystemBar = 1499,
  kCmdHideEditBar = 1500,
  kCmdMenuFont = 57696,
  kCmdMenuBitmap = 32842,
};
constexpr UINT kSystemBarId = 501, kEditBarId = 502;
// The start timer fires once, the hover timer runs while the mouse position has to be watched, and
// the save timer repeats at the period chosen in the settings.
constexpr UINT_PTR kTimerStart = 11027, kTimerHover = 11028, kTimerSave = 11029;
constexpr UINT kTrayIconId = 260;
// The caption's right-hand picture is 70 pixels wide and lies under all three buttons, the first
// of which begins 66 pixels from the right edge.
constexpr int kCaptionHeight = 22, kCaptionEnd = 70, kCombosWidth = 118;

// Replaces the first "%s" by joining strings, not by formatting, so a percent sign in a path stays
// plain text. A pattern without "%s" is returned as it is and the argument is dropped.
std::string Format1(UINT id, const std::string& arg) {
  const std::string pattern = LoadKxString(id);
  const size_t at = pattern.find("%s");
  if (at == std::string::npos) return pattern;
  return pattern.substr(0, at) + arg + pattern.substr(at + 2);
}

HBITMAP LoadPicture(UINT id) {
  return static_cast<HBITMAP>(LoadImageA(UiModule(), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

// Magenta pixels become transparent. The list takes its own copy of the pixels, so the strip can
// be deleted at once; if the strip can't be loaded, the list comes back empty.
HIMAGELIST StripImages(UINT id, int count) {
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, count, 0);
  HBITMAP strip = LoadPicture(id);
  if (strip) {
    ImageList_AddMasked(list, strip, RGB(255, 0, 255));
    DeleteObject(strip);
  }
  return list;
}

// Stretches one picture over the area. An area without width or height is skipped, as is a picture
// that failed to load.
void Tile(HDC dc, HBITMAP bitmap, const RECT& r) {
  if (bitmap && r.right > r.left && r.bottom > r.top) DrawStretchedBitmap(dc, bitmap, r);
}

}  // namespace

NotepadLook DefaultNotepadLook() {
  NotepadLook look;
  HDC screen = GetDC(nullptr);
  // Converts 9 points to pixels: at 96 dots per inch this gives -12. The minus sign asks for
  // character height rather than cell height.
  look.font.lfHeight = -MulDiv(9, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  look.font.lfWeight = FW_THIN;
  look.font.lfCharSet = DEFAULT_CHARSET;
  const std::string face = LoadKxString(kIdsNoteFace);
  std::snprintf(look.font.lfFaceName, sizeof look.font.lfFaceName, "%s", face.c_str());
  return look;
}

CNotepadDlg::CNotepadDlg(HWND owner, NotepadServices* services, uint32_t targetDir, const std::string& path,
                         int sequence)
    : Dialog(IDD_NOTEPAD),
      owner_(owner),
      services_(services),
      targetDir_(targetDir),
      initialPath_(path),
      sequence_(sequence) {
  look_ = DefaultNotepadLook();
  LoadSettings();
  // The values of the window's life start afresh in any case.
  look_.copyPath.clear();
  look_.interval = 0;
  look_.encryption = "NO";
  modified_ = false;
}

CNotepadDlg::~CNotepadDlg() {
  // Destroyed while this class is still whole, so that its own OnDestroy runs and takes the tray
  // icon away. Nothing asks about unsaved text on this path.
  if (hwnd()) DestroyWindow(hwnd());
}

// On success the copy path, the interval and the encryption text keep their values, because the
// record has no place for them. Without a usable record the whole look falls back to the defaults
// and the result is false.
bool CNotepadDlg::LoadSettings() {
  NotepadSettingsRecord record;
  static_assert(sizeof(LOGFONTA) == kLogFontSize, "the record holds a LOGFONTA as it is");
  if (!services_ || !services_->ReadSettings(&record)) {
    const NotepadLook defaults = DefaultNotepadLook();
    look_.font = defaults.font;
    look_.textColor = defaults.textColor;
    look_.backColor = defaults.backColor;
    look_.alpha = defaults.alpha;
    look_.opaqueOnHover = defaults.opaqueOnHover;
    look_.copyPath.clear();
    look_.encryption = "NO";
    look_.interval = 0;
    modified_ = false;
    return false;
  }
  std::memcpy(&look_.font, record.font, kLogFontSize);
  // The font bytes come from storage and may lack a terminator; later code reads the face name as
  // a zero-terminated text.
  look_.font.lfFaceName[LF_FACESIZE - 1] = '\0';
  look_.textColor = record.textColor;
  look_.backColor = record.backColor;
  look_.alpha = record.alpha;
  look_.opaqueOnHover = record.opaqueOnHover;
  return true;
}

// Writes the font byte for byte, the counterpart of LoadSettings. The format tag keeps the
// record's default, and the copy path and save interval are not stored.
bool CNotepadDlg::StoreSettings() {
  if (!services_) return false;
  NotepadSettingsRecord record;
  std::memcpy(record.font, &look_.font, kLogFontSize);
  record.textColor = look_.textColor;
  record.backColor = look_.backColor;
  record.alpha = look_.alpha;
  record.opaqueOnHover = look_.opaqueOnHover;
  return services_->WriteSettings(record);
}

bool CNotepadDlg::Open() {
  if (!CreateModeless(owner_)) return false;
  ShowWindow(hwnd(), SW_SHOWNORMAL);
  return true;
}

// The hook, if set, supplies the date in place of the clock. The C library counts years from 1900
// and months from 0, so 124 and 0 become 2024 and 1.
LocalDate CNotepadDlg::Today() const {
  if (today) return today();
  time_t now = time(nullptr);
  const tm local = *localtime(&now);
  return LocalDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Computed anew at each paint, so code that changes the path or the sequence number has to
// invalidate the window for the caption to follow.
std::string CNotepadDlg::Title() const { return NotepadTitle(filePath_, sequence_, Today()); }

// The hook, if set, answers in place of the message box and must return the same codes, such as
// IDYES.
int CNotepadDlg::Ask(UINT textId, const std::string& arg, UINT titleId, UINT type) {
  const std::string text = Format1(textId, arg);
  const std::string title = LoadKxString(titleId);
  if (ask) return ask(text, title, type);
  return MessageBoxA(hwnd(), text.c_str(), title.c_str(), type);
}

bool CNotepadDlg::OnInit() {
  SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  RECT r = {};
  GetWindowRect(hwnd(), &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  // Places the window near the lower right corner. On a 1024 by 768 screen a window of 400 by 300
  // lands at 524, 428.
  SetWindowPos(hwnd(), nullptr, GetSystemMetrics(SM_CXSCREEN) - w - 100, GetSystemMetrics(SM_CYSCREEN) - h - 40, 0,
               0, SWP_NOSIZE | SWP_NOZORDER);
  icon_ = static_cast<HICON>(LoadImageA(UiModule(), MAKEINTRESOURCEA(IDI_NOTEPAD), IMAGE_ICON, 16, 16, 0));
  if (icon_) SendMessageA(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  caption_.reset(LoadPicture(IDB_NOTEPAD_CAPTION));
  captionEnd_.reset(LoadPicture(IDB_NOTEPAD_CAPTION_END));
  barBack_.reset(LoadPicture(IDB_NOTEPAD_BAR_BACK));
  edgeLeft_.reset(LoadPicture(IDB_NOTEPAD_EDGE_LEFT));
  edgeRight_.reset(LoadPicture(IDB_NOTEPAD_EDGE_RIGHT));
  edgeBottom_.reset(LoadPicture(IDB_NOTEPAD_EDGE_BOTTOM));
  LOGFONTA cf = {};
  HDC screen = GetDC(nullptr);
  cf.lfHeight = -MulDiv(9, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  cf.lfWeight = FW_THIN;
  cf.lfCharSet = DEFAULT_CHARSET;
  std::snprintf(cf.lfFaceName, sizeof cf.lfFaceName, "%s", LoadKxString(kIdsNoteFace).c_str());
  captionFont_.reset(CreateFontIndirectA(&cf));
  pen_.reset(CreatePen(PS_SOLID, 1, RGB(18, 35, 179)));
  BuildBars();

  // The layered style has to be set before ApplyAlpha, because the system accepts an opacity only
  // for a layered window.
  SetWindowLongPtrA(hwnd(), GWL_EXSTYLE, GetWindowLongPtrA(hwnd(), GWL_EXSTYLE) | WS_EX_LAYERED);
  ApplyAlpha(look_.alpha);

  RECT client = {};
  GetClientRect(hwnd(), &client);
  // A starting area only; LayOut moves the editor as soon as the bars have been placed.
  const RECT area = {8, 77, client.right - 8, client.bottom - 7};
  std::string temp = services_ ? services_->TempFolder() : std::string();
  if (editor_.CreateEditor(hwnd(), area, temp)) {
    editor_.onShortcut = [this](UINT key) {
      static const struct {
        UINT key;
        UINT command;
      } keys[] = {{'0', kCmdHide}, {'E', kCmdEditBar}, {'N', kCmdNew},
                  {'O', kCmdOpen}, {'S', kCmdSave},    {'T', kCmdSystemBar}};
      for (const auto& k : keys) {
        if (k.key == key) {
          // Posted, not called, so that the command runs after the editor's key handling has
          // returned; several of these commands open a dialog.
          PostMessageA(hwnd(), WM_COMMAND, k.command, 0);
          return true;
        }
      }
      return false;
    };
    ApplyLookToEditor();
    SetFocus(editor_.hwnd());
  }
  LayOut();
  // A note handed over at creation is a download: loaded, then deleted.
  if (!initialPath_.empty()) OpenPath(initialPath_, targetDir_, true);
  // The font list and the tray icon wait half a second, so the window can appear before the fonts
  // are enumerated.
  SetTimer(hwnd(), kTimerStart, 500, nullptr);
  return false;
}

// The colour is set as the control's default format, for text that brings none of its own.
// WM_SETFONT does not hand over ownership, so font_ keeps the handle alive while the control uses
// it.
void CNotepadDlg::ApplyLookToEditor() {
  font_.reset(CreateFontIndirectA(&look_.font));
  SendMessageA(editor_.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
  CHARFORMAT2A format = {};
  format.cbSize = sizeof format;
  format.dwMask = CFM_COLOR;
  format.crTextColor = look_.textColor;
  SendMessageA(editor_.hwnd(), EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  SendMessageA(editor_.hwnd(), EM_SETBKGNDCOLOR, 0, look_.backColor);
}

// Each pair is a command and the index of its picture in the strip. The counts given to
// StripImages must cover the highest index: 0 to 6 for the first bar, 0 to 10 for the second.
// Pairs with command 0 stand between groups, and the end buttons with -1 have no picture.
void CNotepadDlg::BuildBars() {
  systemBar_.Create(hwnd(), kSystemBarId, ToolBar::Edge::Top, this);
  systemBar_.SetImageLists(StripImages(IDB_NOTEPAD_SYSTEM_BAR, 7), nullptr);
  systemBar_.SetButtons({{kCmdNew, 0},
                         {kCmdSave, 1},
                         {kCmdOpen, 2},
                         {0, 0},
                         {kCmdCut, 3},
                         {kCmdCopy, 4},
                         {kCmdPaste, 5},
                         {0, 0},
                         {kCmdSettings, 6},
                         {kCmdSystemEnd, -1}});
  editBar_.Create(hwnd(), kEditBarId, ToolBar::Edge::Top, this);
  editBar_.SetImageLists(StripImages(IDB_NOTEPAD_EDIT_BAR, 11), nullptr);
  editBar_.SetButtons({{kCmdColor, 0},
                       {0, 0},
                       {kCmdBold, 1},
                       {kCmdItalic, 2},
                       {kCmdUnderline, 3},
                       {0, 0},
                       {kCmdNumbers, 4},
                       {kCmdBullets, 5},
                       {0, 0},
                       {kCmdLeft, 6},
                       {kCmdCentre, 7},
                       {kCmdRight, 8},
                       {0, 0},
                       {kCmdLink, 9},
                       {kCmdBitmap, 10},
                       {kCmdEditEnd, -1}});
  // Icon buttons are 18 pixels wide, so that the whole edit bar fits the window's width.
  for (ToolBar* bar : {&systemBar_, &editBar_}) {
    SendMessageA(bar->bar(), TB_SETBUTTONSIZE, 0, MAKELONG(18, 18));
    SendMessageA(bar->bar(), TB_AUTOSIZE, 0, 0);
  }
}

// Any number other than the system bar's means the edit bar. While the notepad itself is hidden
// the answer is false for both, although the shown flags keep their values.
bool CNotepadDlg::IsBarVisible(UINT barId) const {
  const ToolBar& bar = barId == kSystemBarId ? systemBar_ : editBar_;
  return bar.hwnd() && IsWindowVisible(bar.hwnd());
}

// Stacks the shown bars from the top and gives the rest to the editor. It has to be called after
// each change of a shown flag, since the flags alone move nothing.
void CNotepadDlg::LayOut() {
  if (!hwnd()) return;
  RECT client = {};
  GetClientRect(hwnd(), &client);
  const int w = client.right, h = client.bottom;
  int bars = 0;
  // Indexed by the number of bars already placed, so the edit bar moves up to 25 when the system
  // bar is hidden.
  const int tops[2] = {25, 49};
  if (systemBar_.hwnd()) {
    ShowWindow(systemBar_.hwnd(), systemBarShown_ ? SW_SHOWNA : SW_HIDE);
    if (systemBarShown_) {
      MoveWindow(systemBar_.hwnd(), 7, tops[bars], w - 14, 26, TRUE);
      ++bars;
    }
  }
  HWND fontName = Item(IDC_NOTEPAD_FONT_NAME), fontSize = Item(IDC_NOTEPAD_FONT_SIZE);
  if (editBar_.hwnd()) {
    ShowWindow(editBar_.hwnd(), editBarShown_ ? SW_SHOWNA : SW_HIDE);
    ShowWindow(fontName, editBarShown_ ? SW_SHOWNA : SW_HIDE);
    ShowWindow(fontSize, editBarShown_ ? SW_SHOWNA : SW_HIDE);
    if (editBarShown_) {
      // The two combo boxes sit at the bar's left end, the buttons after them.
      const int y = tops[bars];
      // The boxes cover 9 to 81 and 83 to 123, and the buttons start at 125, which is 7 plus
      // kCombosWidth. The height of 200 includes the drop-down list.
      MoveWindow(fontName, 9, y + 3, 72, 200, TRUE);
      MoveWindow(fontSize, 83, y + 3, 40, 200, TRUE);
      MoveWindow(editBar_.hwnd(), 7 + kCombosWidth, y, w - 14 - kCombosWidth, 26, TRUE);
      ++bars;
    }
  }
  if (editor_.hwnd()) {
    // Gives 25 with no bar, 50 with one and 74 with both. The second row starts 24 pixels below
    // the first, hence the one pixel taken off.
    const int top = 25 + 25 * bars - (bars == 2 ? 1 : 0);
    MoveWindow(editor_.hwnd(), 8, top, w - 16, h - 7 - top, TRUE);
  }
  InvalidateRect(hwnd(), nullptr, TRUE);
}

void CNotepadDlg::OnSize(int, int) {
  // A hidden window is not laid out; ToggleHidden does that when it shows the window again.
  if (IsWindowVisible(hwnd())) LayOut();
}

// Buttons count from 1 at the left to 3 at the right, each 16 pixels square with 5 between them.
// In a client area 400 wide their right edges are at 350, 371 and 392.
RECT CNotepadDlg::CaptionButton(int index) const {
  RECT client = {};
  GetClientRect(hwnd(), &client);
  const int right = client.right - 8 - (3 - index) * 21;
  return RECT{right - 16, 3, right, 19};
}

int CNotepadDlg::CaptionButtonAt(POINT p) const {
  for (int i = 1; i <= 3; ++i) {
    const RECT r = CaptionButton(i);
    if (PtInRect(&r, p)) return i;
  }
  return 0;
}

// Tells the system which part of the window lies under the mouse, so that moving and sizing work
// with the self-drawn frame. A maximized window offers no sizing edges.
LRESULT CNotepadDlg::HitTest(POINT screen) const {
  RECT r = {};
  GetWindowRect(hwnd(), &r);
  if (!maximized_) {
    constexpr int zone = 4;
    const bool left = screen.x - r.left <= zone, right = r.right - 1 - screen.x <= zone;
    const bool top = screen.y - r.top <= zone, bottom = r.bottom - 1 - screen.y <= zone;
    // The plain edges leave out the stretches near the corners, so those reach the diagonal tests
    // below. A point 3 pixels from both left and top is a corner; 3 from the left and 100 down is
    // the left edge.
    const bool midV = screen.y > r.top + 5 && screen.y < r.bottom - 5;
    const bool midH = screen.x > r.left + 5 && screen.x < r.right - 5;
    if (midV && left) return HTLEFT;
    if (midV && right) return HTRIGHT;
    if (midH && top) return HTTOP;
    if (midH && bottom) return HTBOTTOM;
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
  }
  POINT client = screen;
  ScreenToClient(hwnd(), &client);
  // The caption lies between the icon and the first button. Those two count as client area, so
  // their clicks arrive as ordinary mouse messages, while the caption's arrive as non-client ones.
  if (client.y >= 3 && client.y <= 20 && client.x >= 5 + 16 + 4 && !CaptionButtonAt(client) &&
      client.x < CaptionButton(1).left) {
    return HTCAPTION;
  }
  return HTCLIENT;
}

void CNotepadDlg::Paint(HDC dc) {
  RECT client = {};
  GetClientRect(hwnd(), &client);
  const int w = client.right, h = client.bottom;
  // The pictures go down first, because the lines, the icon and the title are drawn over them.
  Tile(dc, caption_.get(), RECT{0, 0, w - kCaptionEnd, kCaptionHeight});
  Tile(dc, captionEnd_.get(), RECT{w - kCaptionEnd, 0, w, kCaptionHeight});
  Tile(dc, edgeLeft_.get(), RECT{0, kCaptionHeight, 7, h});
  Tile(dc, edgeRight_.get(), RECT{w - 7, kCaptionHeight, w, h});
  Tile(dc, edgeBottom_.get(), RECT{7, h - 7, w - 7, h});
  Tile(dc, barBack_.get(), RECT{7, kCaptionHeight, w - 7, 76});
  {
    SelectedObject pen(dc, pen_.get());
    // The empty brush makes both rectangles outlines only, so the pictures inside them stay
    // visible.
    SelectedObject brush(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, 0, 0, w, h);
    Rectangle(dc, 6, kCaptionHeight + 2, w - 6, h - 6);
  }
  if (icon_) DrawIconEx(dc, 5, 3, icon_, 16, 16, 0, nullptr, DI_NORMAL);
  {
    SelectedObject font(dc, captionFont_.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(48, 63, 240));
    RECT text = {25, 0, CaptionButton(1).left - 4, kCaptionHeight};
    const std::string title = Title();
    // A long title ends in dots before the first button, and an ampersand in a file name is drawn
    // as it is.
    DrawTextA(dc, title.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  for (int i = 1; i <= 3; ++i) {
    const RECT b = CaptionButton(i);
    // The state is 0 for none, 1 to 3 for the button under the mouse and 4 to 6 for a pressed one:
    // 5 is the middle button held down.
    const bool hot = hotButton_ == i, pressed = hotButton_ == i + 3;
    if (hot || pressed) FillSolid(dc, b, pressed ? RGB(120, 140, 220) : RGB(235, 240, 255));
    FrameSolid(dc, b, RGB(18, 35, 179));
    GdiObject<HPEN> ink(CreatePen(PS_SOLID, 2, RGB(18, 35, 179)));
    // Declared after the pen, so it is destroyed before it and the pen is no longer selected when
    // it is deleted.
    SelectedObject keep(dc, ink.get());
    if (i == 1) {
      MoveToEx(dc, b.left + 4, b.bottom - 5, nullptr);
      LineTo(dc, b.right - 4, b.bottom - 5);
    } else if (i == 2) {
      SelectedObject brush(dc, GetStockObject(NULL_BRUSH));
      Rectangle(dc, b.left + 4, b.top + 4, b.right - 4, b.bottom - 4);
    } else {
      MoveToEx(dc, b.left + 4, b.top + 4, nullptr);
      LineTo(dc, b.right - 4, b.bottom - 4);
      MoveToEx(dc, b.right - 4, b.top + 4, nullptr);
      LineTo(dc, b.left + 4, b.bottom - 4);
    }
  }
}

// The function is looked up at run time, so the program still starts where user32 lacks it; the
// window then simply stays opaque. 255 is fully opaque and 0 invisible.
void CNotepadDlg::ApplyAlpha(BYTE alpha) {
  using SetLayered = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);
  HMODULE user = GetModuleHandleA("user32.dll");
  auto set = user ? reinterpret_cast<SetLayered>(reinterpret_cast<void*>(GetProcAddress(user, "SetLayeredWindowAttributes")))
                  : nullptr;
  if (!set || !hwnd()) return;
  set(hwnd(), 0, alpha, LWA_ALPHA);
}

// Makes the window opaque while the mouse is over it. hoverOpaque_ remembers the last state, so
// the opacity is set only when the mouse enters or leaves and not at each tick of the timer.
void CNotepadDlg::HoverCheck() {
  if (!look_.opaqueOnHover) return;
  POINT p = {};
  GetCursorPos(&p);
  ScreenToClient(hwnd(), &p);
  RECT client = {};
  GetClientRect(hwnd(), &client);
  const bool inside = PtInRect(&client, p) != FALSE;
  if (inside && !hoverOpaque_) {
    ApplyAlpha(255);
    hoverOpaque_ = true;
  } else if (!inside && hoverOpaque_) {
    ApplyAlpha(look_.alpha);
    hoverOpaque_ = false;
  }
}

void CNotepadDlg::OnTimer(UINT_PTR id) {
  switch (id) {
    case kTimerStart:
      // System timers repeat until killed, and this one is meant to run once.
      KillTimer(hwnd(), kTimerStart);
      FillCombos();
      AddTrayIcon();
      break;
    case kTimerHover:
      HoverCheck();
      break;
    case kTimerSave:
      // An interval set back to 0 ends the timer at its next tick instead of saving.
      if (look_.interval > 0) {
        Save();
      } else {
        KillTimer(hwnd(), kTimerSave);
      }
      break;
    default:
      break;
  }
}

// Fills both boxes and picks their first entries. CB_SETCURSEL sends no CBN_SELCHANGE, so the
// selection made here leaves the note's formatting alone.
void CNotepadDlg::FillCombos() {
  HWND names = Item(IDC_NOTEPAD_FONT_NAME), sizes = Item(IDC_NOTEPAD_FONT_SIZE);
  SendMessageA(names, CB_RESETCONTENT, 0, 0);
  HDC dc = GetDC(hwnd());
  EnumFontFamiliesA(
      dc, nullptr,
      [](const LOGFONTA* font, const TEXTMETRICA*, DWORD, LPARAM combo) -> int {
        HWND box = reinterpret_cast<HWND>(combo);
        // Names beginning with "@" are the variants for vertical writing and are left out, as is a
        // name the box already holds.
        if (font->lfFaceName[0] != '@' &&
            SendMessageA(box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(font->lfFaceName)) ==
                CB_ERR) {
          SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(font->lfFaceName));
        }
        return 1;
      },
      reinterpret_cast<LPARAM>(names));
  // "宋体", else the editor's face, else the family the system draws either with (Wine lists the
  // font it substitutes, not the name asked for): the box never shows nothing.
  std::vector<std::string> faces = {LoadKxString(kIdsNoteFace), look_.font.lfFaceName};
  // The bound is fixed beforehand because the loop appends to the same list: only the two names
  // asked for are looked up, not the families found for them.
  for (size_t i = 0, asked = faces.size(); i < asked; ++i) {
    LOGFONTA wanted = look_.font;
    std::snprintf(wanted.lfFaceName, sizeof wanted.lfFaceName, "%s", faces[i].c_str());
    HFONT font = CreateFontIndirectA(&wanted);
    if (!font) continue;
    HGDIOBJ old = SelectObject(dc, font);
    // The first call returns just the size needed, and 0 for a font without outlines, which is
    // then passed over.
    const UINT size = GetOutlineTextMetricsA(dc, 0, nullptr);
    if (size >= sizeof(OUTLINETEXTMETRICA)) {
      std::vector<char> metrics(size);
      auto* otm = reinterpret_cast<OUTLINETEXTMETRICA*>(metrics.data());
      if (GetOutlineTextMetricsA(dc, size, otm)) {
        // The name's place is an offset into the record.
        const auto family = reinterpret_cast<uintptr_t>(otm->otmpFamilyName);
        if (family < size) faces.emplace_back(metrics.data() + family, strnlen(metrics.data() + family, size - family));
      }
    }
    SelectObject(dc, old);
    DeleteObject(font);
  }
  ReleaseDC(hwnd(), dc);
  // The first name the box contains wins, so the order of the list is the order of preference.
  for (const std::string& face : faces) {
    const LRESULT at = SendMessageA(names, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(face.c_str()));
    if (at != CB_ERR) {
      SendMessageA(names, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
      break;
    }
  }
  SendMessageA(sizes, CB_RESETCONTENT, 0, 0);
  for (const char* s : {"10", "12", "14", "18", "24", "36", "48", "60", "72", "84", "96"}) {
    SendMessageA(sizes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  }
  // Entry 1 is "12", which OnFontCombo would turn into 9 points, the size of the default look.
  SendMessageA(sizes, CB_SETCURSEL, 1, 0);
}

// The window and the icon number together identify the icon, so RemoveTrayIcon has to pass the
// same pair. Mouse events on it come back as WM_NOTEPAD_TRAY.
void CNotepadDlg::AddTrayIcon() {
  NOTIFYICONDATAA data = {};
  data.cbSize = sizeof data;
  data.hWnd = hwnd();
  data.uID = kTrayIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = WM_NOTEPAD_TRAY;
  data.hIcon = icon_;
  std::snprintf(data.szTip, sizeof data.szTip, "%s", LoadKxString(kIdsNoteTip).c_str());
  trayAdded_ = Shell_NotifyIconA(NIM_ADD, &data) != FALSE;
}

void CNotepadDlg::RemoveTrayIcon() {
  if (!trayAdded_) return;
  NOTIFYICONDATAA data = {};
  data.cbSize = sizeof data;
  data.hWnd = hwnd();
  data.uID = kTrayIconId;
  Shell_NotifyIconA(NIM_DELETE, &data);
  trayAdded_ = false;
}

void CNotepadDlg::OnDestroy() {
  // The icon leaves the tray first, while its window and its picture both still exist.
  RemoveTrayIcon();
  if (icon_) DestroyIcon(icon_);
  icon_ = nullptr;
}

void CNotepadDlg::ToggleBar(UINT barId) {
  if (barId == kSystemBarId) {
    systemBarShown_ = !systemBarShown_;
  } else {
    editBarShown_ = !editBarShown_;
  }
  LayOut();
}

// Hiding remembers which bars were shown and showing puts them back, so a bar toggled while the
// window is hidden returns to its earlier state. LayOut follows ShowWindow because OnSize ignores
// a hidden window.
void CNotepadDlg::ToggleHidden() {
  if (IsWindowVisible(hwnd())) {
    hiddenSystemBar_ = systemBarShown_;
    hiddenEditBar_ = editBarShown_;
    ShowWindow(hwnd(), SW_HIDE);
  } else {
    systemBarShown_ = hiddenSystemBar_;
    editBarShown_ = hiddenEditBar_;
    ShowWindow(hwnd(), maximized_ ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    LayOut();
  }
}

void CNotepadDlg::ShowIfHidden() {
  if (!IsWindowVisible(hwnd())) ToggleHidden();
}

void CNotepadDlg::ToggleMaximized() {
  maximized_ = !maximized_;
  ShowWindow(hwnd(), maximized_ ? SW_SHOWMAXIMIZED : SW_RESTORE);
  LayOut();
}

// The chosen entry arrives as an ordinary WM_COMMAND, so nothing is read from the menu's return
// value.
void CNotepadDlg::ShowBarMenu(POINT screen) {
  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_STRING | (systemBarShown_ ? MF_CHECKED : 0), kCmdSystemBar,
              LoadKxString(kIdsNoteSystemBar).c_str());
  AppendMenuA(menu, MF_STRING | (editBarShown_ ? MF_CHECKED : 0), kCmdEditBar, LoadKxString(kIdsNoteEditBar).c_str());
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, screen.x, screen.y, 0, hwnd(), nullptr);
  DestroyMenu(menu);
}

void CNotepadDlg::ShowIconMenu(POINT screen) {
  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_STRING, kCmdHide, LoadKxString(kIdsNoteHide).c_str());
  AppendMenuA(menu, MF_STRING, kCmdMaximize, LoadKxString(maximized_ ? kIdsNoteRestore : kIdsNoteMaximize).c_str());
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_STRING, kCmdExit, LoadKxString(kIdsNoteExit).c_str());
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, screen.x, screen.y, 0, hwnd(), nullptr);
  DestroyMenu(menu);
}

void CNotepadDlg::ShowTrayMenu() {
  POINT p = {};
  GetCursorPos(&p);
  HMENU menu = CreatePopupMenu();
  // One command serves both texts, since ToggleHidden goes by the window's present state.
  AppendMenuA(menu, MF_STRING, kCmdHide, LoadKxString(IsWindowVisible(hwnd()) ? kIdsNoteHide : kIdsNoteShow).c_str());
  AppendMenuA(menu, MF_STRING, kCmdExit, LoadKxString(kIdsNoteExit).c_str());
  // Without the window in the foreground, a menu opened from the tray would stay up when the user
  // clicks elsewhere.
  SetForegroundWindow(hwnd());
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, p.x, p.y, 0, hwnd(), nullptr);
  DestroyMenu(menu);
}

// Reads the selection's format, flips the given effect if asked and writes back only the
// attributes in the mask. For bold, a selection reported as bold becomes plain, and one reported
// as plain becomes bold throughout.
void CNotepadDlg::ApplyCharFormat(DWORD mask, DWORD effects, bool flip) {
  CHARFORMAT2A format = {};
  format.cbSize = sizeof format;
  SendMessageA(editor_.hwnd(), EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  format.dwMask = mask;
  if (flip) format.dwEffects ^= effects;
  SendMessageA(editor_.hwnd(), EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

// Kind 1 is bullets and 2 is numbers. Asking for the kind already there turns it off, while asking
// for the other kind switches over.
void CNotepadDlg::ToggleNumbering(WORD kind) {
  PARAFORMAT2 para = {};
  para.cbSize = sizeof para;
  SendMessageA(editor_.hwnd(), EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&para));
  // The control leaves the mask bit out when the selected paragraphs differ, so a mixed selection
  // is turned on as a whole.
  const bool on = (para.dwMask & PFM_NUMBERING) && para.wNumbering == kind;
  PARAFORMAT2 set = {};
  set.cbSize = sizeof set;
  set.dwMask = PFM_STARTINDENT | PFM_OFFSET | PFM_NUMBERING;
  set.wNumbering = on ? 0 : kind;
  set.dxStartIndent = 1;
  set.dxOffset = 3;
  if (!on && kind == 2) {
    // The start and the style mean something only for numbers, so their mask bits stay unset for
    // bullets and for switching off.
    set.dwMask |= PFM_NUMBERINGSTYLE | PFM_NUMBERINGSTART;
    set.wNumberingStart = 1;
    set.wNumberingStyle = 0x100;
  }
  SendMessageA(editor_.hwnd(), EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&set));
}

void CNotepadDlg::SetAlignment(WORD alignment) {
  HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  PARAFORMAT2 para = {};
  para.cbSize = sizeof para;
  para.dwMask = PFM_ALIGNMENT;
  para.wAlignment = alignment;
  SendMessageA(editor_.hwnd(), EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&para));
  SetCursor(old);
}

void CNotepadDlg::PickTextColor() {
  // Static, so the custom colours the user mixes are still there the next time the dialog opens.
  static COLORREF custom[16] = {};
  CHOOSECOLORA choose = {};
  choose.lStructSize = sizeof choose;
  choose.hwndOwner = hwnd();
  choose.lpCustColors = custom;
  choose.Flags = CC_ANYCOLOR;
  if (!ChooseColorA(&choose)) return;
  CHARFORMAT2A format = {};
  format.cbSize = sizeof format;
  format.dwMask = CFM_COLOR;
  format.crTextColor = choose.rgbResult;
  SendMessageA(editor_.hwnd(), EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

void CNotepadDlg::PickFont() {
  CHARFORMAT2A format = {};
  format.cbSize = sizeof format;
  SendMessageA(editor_.hwnd(), EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  LOGFONTA font = look_.font;
  std::snprintf(font.lfFaceName, sizeof font.lfFaceName, "%s", format.szFaceName);
  HDC dc = GetDC(hwnd());
  // The control measures in twips, 1440 to the inch, and the font dialog wants pixels: 180 twips
  // at 96 dots per inch become -12.
  font.lfHeight = -MulDiv(format.yHeight, GetDeviceCaps(dc, LOGPIXELSY), 1440);
  ReleaseDC(hwnd(), dc);
  font.lfWeight = (format.dwEffects & CFE_BOLD) ? FW_BOLD : FW_NORMAL;
  font.lfItalic = (format.dwEffects & CFE_ITALIC) ? TRUE : FALSE;
  CHOOSEFONTA choose = {};
  choose.lStructSize = sizeof choose;
  choose.hwndOwner = hwnd();
  choose.lpLogFont = &font;
  choose.Flags = CF_SCREENFONTS | CF_PRINTERFONTS | CF_NOVECTORFONTS | CF_LIMITSIZE | CF_INITTOLOGFONTSTRUCT;
  // These limits are in points and count only because CF_LIMITSIZE is among the flags.
  choose.nSizeMin = 9;
  choose.nSizeMax = 24;
  if (!ChooseFontA(&choose)) return;
  CHARFORMAT2A set = {};
  set.cbSize = sizeof set;
  set.dwMask = CFM_FACE | CFM_SIZE | CFM_BOLD | CFM_ITALIC;
  std::snprintf(set.szFaceName, sizeof set.szFaceName, "%s", font.lfFaceName);
  // The dialog reports tenths of a point and a twip is a twentieth: 9 points come as 90 and are
  // set as 180.
  set.yHeight = choose.iPointSize * 2;
  set.dwEffects = (font.lfWeight >= FW_BOLD ? CFE_BOLD : 0) | (font.lfItalic ? CFE_ITALIC : 0);
  HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  SendMessageA(editor_.hwnd(), EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&set));
  SetCursor(old);
}

void CNotepadDlg::InsertBitmap() {
  char path[MAX_PATH] = {};
  OPENFILENAMEA open = {};
  open.lStructSize = sizeof open;
  open.hwndOwner = hwnd();
  open.lpstrFilter = "Bitmap Files (*.bmp)\0*.bmp\0";
  open.lpstrFile = path;
  open.nMaxFile = sizeof path;
  open.lpstrDefExt = "bmp";
  open.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetOpenFileNameA(&open)) return;
  // The check returns 0 for a usable file, else the number of the text that tells the user why it
  // is refused.
  const UINT why = CNotepadRichEdit::CheckBitmapFile(path);
  if (why) {
    Ask(why, std::string(), kIdsNotePicture, MB_OK | MB_ICONERROR);
    return;
  }
  if (editor_.InsertBitmapFile(path)) modified_ = true;
}

void CNotepadDlg::OnFontCombo(UINT id) {
  HWND box = Item(static_cast<int>(id));
  const LRESULT index = SendMessageA(box, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return;
  char text[LF_FACESIZE * 2] = {};
  // CB_GETLBTEXT takes no buffer size, so the length is asked first. A text as long as the buffer
  // is refused too, because the terminator needs a place.
  if (SendMessageA(box, CB_GETLBTEXTLEN, index, 0) >= static_cast<LRESULT>(sizeof text)) return;
  SendMessageA(box, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
  CHARFORMAT2A format = {};
  format.cbSize = sizeof format;
  if (id == IDC_NOTEPAD_FONT_NAME) {
    SendMessageA(editor_.hwnd(), EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    format.dwMask = CFM_FACE;
    std::snprintf(format.szFaceName, sizeof format.szFaceName, "%s", text);
  } else {
    format.dwMask = CFM_SIZE;
    // 15 twips are one pixel at 96 dots per inch, so the sizes in the box are pixels of that kind:
    // "12" gives 180 twips, or 9 points.
    format.yHeight = std::atoi(text) * 15;
  }
  SendMessageA(editor_.hwnd(), EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  // Gives the keyboard back to the note, so that typing goes on in the new font.
  SetFocus(editor_.hwnd());
}

void CNotepadDlg::OnLink(const ENLINK& link) {
  // The marked text is itself the target; the notification carries only its character range.
  const std::string target = editor_.TextRange(link.chrg.cpMin, link.chrg.cpMax);
  // A friend's note could otherwise run a program with one click.
  if (!IsSafeLinkTarget(target)) return;
  HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  if (openLink) {
    openLink(target);
  } else {
    ShellExecuteA(hwnd(), "open", target.c_str(), nullptr, nullptr, SW_RESTORE);
  }
  SetCursor(old);
}

bool CNotepadDlg::OnNotify(NMHDR* header, LRESULT* result) {
  if (header->idFrom == IDC_NOTEPAD_EDITOR && header->code == EN_LINK) {
    const auto* link = reinterpret_cast<const ENLINK*>(header);
    // The control reports other mouse events on a link as well, and only the release of the left
    // button opens it. The rest are taken as handled without effect.
    if (link->msg == WM_LBUTTONUP) OnLink(*link);
    *result = 0;
    return true;
  }
  return Dialog::OnNotify(header, result);
}

// The common end of commands from menus, shortcuts, caption and tool bars. False means the number
// is not known here, and OnCommand then passes it on to the base class.
bool CNotepadDlg::OnCommandId(UINT id) {
  switch (id) {
    case kCmdNew: NewNote(); return true;
    case kCmdSave: Save(); return true;
    case kCmdOpen: OpenNote(); return true;
    case kCmdCut: SendMessageA(editor_.hwnd(), WM_CUT, 0, 0); return true;
    case kCmdCopy: SendMessageA(editor_.hwnd(), WM_COPY, 0, 0); return true;
    case kCmdPaste: SendMessageA(editor_.hwnd(), WM_PASTE, 0, 0); return true;
    case kCmdSettings: RunSettings(); return true;
    case kCmdColor: PickTextColor(); return true;
    case kCmdBold: ApplyCharFormat(CFM_BOLD, CFE_BOLD, true); return true;
    case kCmdItalic: ApplyCharFormat(CFM_ITALIC, CFE_ITALIC, true); return true;
    case kCmdUnderline: ApplyCharFormat(CFM_UNDERLINE, CFE_UNDERLINE, true); return true;
    case kCmdNumbers: ToggleNumbering(2); return true;
    case kCmdBullets: ToggleNumbering(1); return true;
    case kCmdLeft: SetAlignment(PFA_LEFT); return true;
    case kCmdCentre: SetAlignment(PFA_CENTER); return true;
    case kCmdRight: SetAlignment(PFA_RIGHT); return true;
    case kCmdLink: {
      CHARRANGE sel = {};
      SendMessageA(editor_.hwnd(), EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
      // Without a selection there is no text to turn into a link.
      if (sel.cpMax <= sel.cpMin) return true;
      HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
      ApplyCharFormat(CFM_LINK, CFE_LINK, true);
      SetCursor(old);
      return true;
    }
    case kCmdBitmap:
    case kCmdMenuBitmap: InsertBitmap(); return true;
    case kCmdMenuFont: PickFont(); return true;
    case kCmdHide: ToggleHidden(); return true;
    case kCmdMaximize: ToggleMaximized(); return true;
    case kCmdExit: Exit(); return true;
    case kCmdSystemBar:
    case kCmdHideSystemBar: ToggleBar(kSystemBarId); return true;
    case kCmdEditBar:
    case kCmdHideEditBar: ToggleBar(kEditBarId); return true;
    case kCmdSystemEnd:
    case kCmdEditEnd: {
      const ToolBar& bar = id == kCmdSystemEnd ? systemBar_ : editBar_;
      const RECT r = bar.ButtonScreenRect(id);
      HMENU menu = CreatePopupMenu();
      // The end button opens a menu with one entry, which hides the bar the button belongs to.
      AppendMenuA(menu, MF_STRING, id == kCmdSystemEnd ? kCmdHideSystemBar : kCmdHideEditBar,
                  LoadKxString(kIdsNoteHide).c_str());
      TrackPopupMenu(menu, TPM_RIGHTBUTTON, r.left, r.bottom, 0, hwnd(), nullptr);
      DestroyMenu(menu);
      return true;
    }
    default:
      return false;
  }
}

bool CNotepadDlg::OnUpdateCommand(CommandState& state) {
  if (state.id >= kCmdExit && state.id <= kCmdHideEditBar) {
    state.known = true;
    state.enabled = true;
    // The menus' check marks come from here when they open: the caption's menu ticks the bars shown.
    if (state.id == kCmdSystemBar) state.checked = systemBarShown_;
    if (state.id == kCmdEditBar) state.checked = editBarShown_;
    return true;
  }
  return false;
}

bool CNotepadDlg::OnCommand(UINT id, UINT code, HWND control) {
  if (id == IDC_NOTEPAD_EDITOR) {
    // Loading and clearing also change the text, so the flag keeps them from counting as the
    // user's edits.
    if (code == EN_CHANGE && !loading_) modified_ = true;
    return true;
  }
  if ((id == IDC_NOTEPAD_FONT_NAME || id == IDC_NOTEPAD_FONT_SIZE) && code == CBN_SELCHANGE) {
    OnFontCombo(id);
    return true;
  }
  if (id == IDOK || id == IDCANCEL) return true;  // Enter and Esc do nothing
  if (OnCommandId(id)) return true;
  return Dialog::OnCommand(id, code, control);
}

LRESULT CNotepadDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd(), &ps);
      Paint(dc);
      EndPaint(hwnd(), &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      RECT client = {};
      GetClientRect(hwnd(), &client);
      // Below full opacity the background shows through the gaps between the controls.
      FillSolid(reinterpret_cast<HDC>(wParam), client, look_.alpha < 255 ? look_.backColor : GetSysColor(COLOR_BTNFACE));
      return 1;
    }
    case WM_NCHITTEST:
      return HitTest(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_NCLBUTTONDBLCLK:
      if (wParam == HTCAPTION) {
        ToggleMaximized();
        return 0;
      }
      break;
    case WM_NCRBUTTONUP:
      if (wParam == HTCAPTION) {
        ShowBarMenu(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
      }
      break;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      const int bars = (systemBarShown_ ? 1 : 0) + (editBarShown_ ? 1 : 0);
      // The least height grows with the bars shown: 32 with none, 57 with one and 82 with both.
      info->ptMinTrackSize.y = 32 + 25 * bars;
      // Comes to 92 pixels, which leaves room for the icon and for the picture under the buttons.
      info->ptMinTrackSize.x = 5 + 16 + kCaptionEnd + 1;
      return 0;
    }
    case WM_MOUSEMOVE: {
      const POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      const int over = CaptionButtonAt(p);
      // A button stays pressed only while the mouse remains on it. Press the middle one and the
      // state is 5; move off and it is 0; come back and it is 2, so letting go there does nothing.
      const int state = (wParam & MK_LBUTTON) && over && hotButton_ == over + 3 ? over + 3 : over;
      if (state != hotButton_) {
        hotButton_ = state;
        RECT band = {0, 0, 0, kCaptionHeight};
        GetClientRect(hwnd(), &band);
        band.bottom = kCaptionHeight;
        InvalidateRect(hwnd(), &band, FALSE);
      }
      if (look_.opaqueOnHover) {
        // Setting the same timer again just restarts it. It is needed because the dialog gets no
        // mouse moves over its child controls or outside the window.
        SetTimer(hwnd(), kTimerHover, 50, nullptr);
        HoverCheck();
      }
      // The system reports leaving once for each request, so it is asked for again with every
      // move.
      TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, hwnd(), 0};
      TrackMouseEvent(&track);
      return 0;
    }
    case WM_MOUSELEAVE:
      if (hotButton_) {
        hotButton_ = 0;
        InvalidateRect(hwnd(), nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONDOWN: {
      const POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      const int over = CaptionButtonAt(p);
      if (over) {
        hotButton_ = over + 3;
        // With the mouse captured, the release reaches this window even when it happens outside.
        SetCapture(hwnd());
        InvalidateRect(hwnd(), nullptr, FALSE);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      const POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      const int over = CaptionButtonAt(p);
      const int pressed = hotButton_ > 3 ? hotButton_ - 3 : 0;
      if (GetCapture() == hwnd()) ReleaseCapture();
      hotButton_ = over;
      InvalidateRect(hwnd(), nullptr, FALSE);
      // A click counts only when pressed and released on the same button. The command is posted,
      // so it runs after this handler has finished.
      if (pressed && pressed == over) {
        static const UINT commands[] = {0, kCmdHide, kCmdMaximize, kCmdExit};
        PostMessageA(hwnd(), WM_COMMAND, commands[over], 0);
      }
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      const POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // Only a double click on the icon, which covers x from 5 to 20, hides the window; one on the
      // caption beside it maximizes.
      if (p.y >= 3 && p.y <= 20 && p.x >= 5 && p.x < 21) ToggleHidden();
      return 0;
    }
    case WM_RBUTTONDOWN: {
      POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (p.y >= 3 && p.y <= 20 && p.x >= 5 && p.x < 21) {
        ClientToScreen(hwnd(), &p);
        ShowIconMenu(p);
      }
      return 0;
    }
    case WM_NOTEPAD_TRAY:
      // The icon's number comes in wParam and the mouse message itself in lParam.
      if (wParam != kTrayIconId) return 0;
      if (lParam == WM_LBUTTONDBLCLK) ToggleHidden();
      if (lParam == WM_RBUTTONDOWN) ShowTrayMenu();
      return 0;
    case WM_CONTROLBAR_NOTIFY:
      // A bar's own number with 1 or 2 leads to a new layout; for the rest wParam is taken as a
      // command number.
      if ((wParam == kSystemBarId || wParam == kEditBarId) && (lParam == 1 || lParam == 2)) {
        LayOut();
      } else {
        OnCommandId(static_cast<UINT>(wParam));
      }
      return 0;
    case WM_NOTEPAD_INSERT_TEXT: {
      HANDLE file = reinterpret_cast<HANDLE>(lParam);
      // Returns 1 when there is no usable file handle, and 0 once the text has been inserted.
      if (!file || file == INVALID_HANDLE_VALUE) return 1;
      editor_.InsertTextFromFile(file);
      modified_ = true;
      return 0;
    }
    case kMsgIdleUpdateCmdUI:
      RunIdleUpdate(hwnd());
      return 0;
    default:
      break;
  }
  return Dialog::OnMessage(msg, wParam, lParam);
}

// ---- notes: load, save, new, open ----

bool CNotepadDlg::LoadFile(const std::string& path) {
  // The extension, compared in lower case, decides how the bytes are read. Until the file has been
  // read the editor is untouched, so a refused or unreadable file leaves the present text in
  // place.
  const std::string ext = LowerExtension(path);
  if (ext != "rtf" && ext != "txt") {
    Ask(kIdsNoteUnknownFormat, path, kIdsErrorTitle, MB_OK | MB_ICONERROR);
    return false;
  }
  // An RTF note is opened for writing too, so a read-only one is refused as the system does.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | (ext == "rtf" ? GENERIC_WRITE : 0), FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Ask(kIdsNoteCannotRead, path, kIdsErrorTitle, MB_OK | MB_ICONERROR);
    return false;
  }
  std::string bytes;
  char chunk[4096];
  DWORD n = 0;
  while (ReadFile(file, chunk, sizeof chunk, &n, nullptr) && n > 0) bytes.append(chunk, n);
  CloseHandle(file);
  if (ext == "txt") {
    // Read as text: CR LF becomes LF.
    std::string lf;
    for (size_t i = 0; i < bytes.size(); ++i) {
      // Drops a CR only when an LF follows: "a", CR, LF, "b", CR, "c" keeps its second CR.
      if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) lf += bytes[i];
    }
    bytes.swap(lf);
  }
  // Set around the change of text, so that EN_CHANGE does not mark a freshly loaded note as
  // modified.
  loading_ = true;
  if (ext == "rtf") {
    editor_.StreamInRtf(bytes);
  } else {
    // The text ends at the first FF byte, a value that occurs in no GBK character. Passing it as a
    // C string ends it at a zero byte as well.
    const size_t stop = bytes.find('\xFF');
    if (stop != std::string::npos) bytes.resize(stop);
    SetWindowTextA(editor_.hwnd(), bytes.c_str());
  }
  loading_ = false;
  return true;
}

bool CNotepadDlg::WriteRtf(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const std::string rtf = editor_.StreamOutRtf();
  const bool ok = std::fwrite(rtf.data(), 1, rtf.size(), f) == rtf.size();
  // The file is closed even after a short write. Closing counts towards the result because
  // buffered bytes may reach the disk only then.
  return std::fclose(f) == 0 && ok;
}

bool CNotepadDlg::OpenPath(const std::string& path, uint32_t folderId, bool deleteAfter) {
  if (path.empty()) {
    modified_ = false;
    return false;
  }
  const bool loaded = LoadFile(path);
  // A downloaded copy is deleted whether or not it could be loaded.
  if (deleteAfter) DeleteFileA(path.c_str());
  modified_ = false;
  if (!loaded) return false;
  // The path is kept even if the file was just deleted: Save writes the note there again before
  // uploading it. After a failed load the former path and folder remain.
  filePath_ = path;
  targetDir_ = folderId;
  InvalidateRect(hwnd(), nullptr, TRUE);
  return true;
}

bool CNotepadDlg::OpenDownloaded(const std::string& path, uint32_t folderId, int marker) {
  // Shown first, so that the question about unsaved text does not come from a hidden window.
  ShowIfHidden();
  if (!SavePrompt()) {
    // The user chose to stay with the present note, so the downloaded copy is no longer needed.
    DeleteFileA(path.c_str());
    return false;
  }
  // A negative number makes Save treat the note as one from a shared folder.
  if (marker == -1) sequence_ = -1;
  return OpenPath(path, folderId, true);
}

// True lets the caller go on: nothing was changed, the save returned true, or the user answered
// no. Cancel and a failed save stop the caller, which must then leave the text as it is.
bool CNotepadDlg::SavePrompt() {
  if (!modified_) return true;
  const int answer = localFile_
                         ? Ask(kIdsNoteSaveFile, filePath_, kIdsTipTitle, MB_YESNOCANCEL | MB_ICONQUESTION)
                         : Ask(kIdsNoteSaveCurrent, std::string(), kIdsTipTitle, MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDYES) return Save();
  return answer == IDNO;
}

std::vector<NoteRow> CNotepadDlg::Rows(bool* folderKnown) {
  std::vector<NoteRow> rows;
  *folderKnown = services_ && services_->ListNotes(&rows);
  return rows;
}

// Works in stages: the extra copy, a new home for a shared note, a name if there is none, an RTF
// path, the writing and the upload. If writing or handing over the upload fails, the result is
// false and the note stays marked as modified.
bool CNotepadDlg::Save() {
  HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  // Restores the cursor on each way out, as the function returns from many places.
  struct Restore {
    HCURSOR c;
    ~Restore() { SetCursor(c); }
  } restore{old};
  // The copy is an extra: if it can't be written the user is told, and the save goes on.
  if (!look_.copyPath.empty() && !WriteRtf(look_.copyPath)) {
    Ask(kIdsNoteCopyFailed, look_.copyPath, kIdsNoteCopyFailedTitle, MB_OK | MB_ICONERROR);
  }
  if (sequence_ < 0) {
    if (Ask(kIdsNoteFriendsNote, std::string(), kIdsTipTitle, MB_YESNO | MB_ICONQUESTION) != IDYES) return true;
    // A note from a shared folder is saved as one of the user's own. Clearing the path sends it
    // through the naming step below, which also replaces the negative number.
    targetDir_ = NOTEPAD_DIR_ID;
    filePath_.clear();
  }
  if (filePath_.empty()) {
    bool known = false;
    const std::vector<NoteRow> rows = Rows(&known);
    std::vector<std::string> names;
    for (const NoteRow& r : rows) names.push_back(r.name);
    // The next free number can be told only from a known list of names; otherwise 0 is used.
    sequence_ = known ? NextNoteSequence(names, Today()) : 0;
    // Offered as the default; the dialog may replace it through the pointer.
    std::string name = DefaultNoteName(Today(), sequence_);
    bool local = false;
    const bool chosen = chooseNote ? chooseNote(false, rows, &name, &local)
                                   : RunNotepadFileDlg(hwnd(), false, rows, services_ ? services_->CurrentUin() : 0,
                                                       &name, &local);
    if (!chosen) return true;
    filePath_ = (services_ ? services_->TempFolder() : std::string(".")) + "\\" + name;
  }
  // The text is written as RTF, so a note opened from a ".txt" needs another path first. The text
  // file itself is not overwritten here.
  if (LowerExtension(filePath_) != "rtf") {
    std::string chosen;
    bool ok = false;
    if (chooseRtfPath) {
      ok = chooseRtfPath(&chosen);
    } else {
      char path[MAX_PATH] = {};
      OPENFILENAMEA save = {};
      save.lStructSize = sizeof save;
      save.hwndOwner = hwnd();
      save.lpstrFilter = "RTF Format (*.rtf)\0*.rtf\0";
      save.lpstrFile = path;
      save.nMaxFile = sizeof path;
      save.lpstrDefExt = "rtf";
      save.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
      ok = GetSaveFileNameA(&save) != FALSE;
      chosen = path;
    }
    if (!ok) return true;
    filePath_ = chosen;
  }
  if (!WriteRtf(filePath_)) {
    Ask(kIdsNoteCannotWrite, filePath_, kIdsNoteSaveFailed, MB_OK | MB_ICONERROR);
    return false;
  }
  if (localFile_) {
    // A local file is uploaded only after a yes, which is remembered so that later and timed saves
    // don't ask again. After a no the file is still saved locally, and the question returns with
    // the next save.
    if (uploadConfirmed_ || Ask(kIdsNoteUploadLocal, filePath_, kIdsTipTitle, MB_YESNO | MB_ICONQUESTION) == IDYES) {
      if (services_) services_->UploadLocalPath(filePath_, targetDir_);
      uploadConfirmed_ = true;
    }
  } else if (!services_ || !services_->UploadFile(filePath_, targetDir_)) {
    return false;
  }
  SendMessageA(editor_.hwnd(), EM_SETMODIFY, FALSE, 0);
  InvalidateRect(hwnd(), nullptr, TRUE);
  modified_ = false;
  return true;
}

// Empties the editor for a note of the user's own. Such a note is not a local file, so Save
// uploads it to the notepad folder without the extra question.
void CNotepadDlg::NewNote() {
  if (!SavePrompt()) return;
  localFile_ = false;
  uploadConfirmed_ = true;
  targetDir_ = NOTEPAD_DIR_ID;
  loading_ = true;
  SetWindowTextA(editor_.hwnd(), "");
  loading_ = false;
  // Called before the path is cleared, because it works from the former number and path.
  sequence_ = SequenceAfterNew(sequence_, filePath_, Today());
  filePath_.clear();
  look_.copyPath.clear();
  modified_ = false;
  InvalidateRect(hwnd(), nullptr, TRUE);
}

void CNotepadDlg::OpenNote() {
  if (!SavePrompt()) return;
  bool known = false;
  const std::vector<NoteRow> rows = Rows(&known);
  std::string name;
  bool local = false;
  const bool chosen = chooseNote ? chooseNote(true, rows, &name, &local)
                                 : RunNotepadFileDlg(hwnd(), true, rows, services_ ? services_->CurrentUin() : 0,
                                                     &name, &local);
  if (!chosen) return;
  localFile_ = local;
  // A file picked from the local disk has to be confirmed before its first upload.
  uploadConfirmed_ = !local;
  LoadSettings();
  if (local) {
    // The user's own file, so it is not deleted after loading.
    OpenPath(name, 1, false);
    InvalidateRect(hwnd(), nullptr, TRUE);
    return;
  }
  for (const NoteRow& r : rows) {
    if (r.name == name) {
      // This only starts the download. The former text stays until the file arrives through
      // OpenDownloaded.
      if (services_) services_->DownloadNote(name);
      return;
    }
  }
}

void CNotepadDlg::Exit() {
  if (!SavePrompt()) return;
  // Posted, so the owner deletes this object only after the present call has returned; until then
  // the window is merely hidden.
  if (owner_) PostMessageA(owner_, WM_NOTEPAD_CLOSED, 0, 0);
  ShowWindow(hwnd(), SW_HIDE);
}

// ---- settings ----

void CNotepadDlg::RunSettings() {
  bool generalChanged = false;
  // The dialog works directly on look_, so what follows only has to carry its values over to the
  // window.
  if (RunNotepadSettingsDlg(hwnd(), &look_, &generalChanged)) ApplySettings(generalChanged);
}

void CNotepadDlg::ApplySettings(bool generalChanged) {
  // The timer follows the interval even when nothing else changed; a period of 0 stops it.
  const uint32_t period = TimedSavePeriod(look_.interval);
  if (period) {
    SetTimer(hwnd(), kTimerSave, period, nullptr);
  } else {
    KillTimer(hwnd(), kTimerSave);
  }
  if (!generalChanged) return;
  font_.reset(CreateFontIndirectA(&look_.font));
  SendMessageA(editor_.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
  CHARFORMAT2A format = {};
  format.cbSize = sizeof format;
  format.dwMask = CFM_COLOR;
  format.crTextColor = look_.textColor;
  // Here the colour goes to the selection, unlike in ApplyLookToEditor, which sets the default
  // format.
  SendMessageA(editor_.hwnd(), EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  SendMessageA(editor_.hwnd(), EM_SETBKGNDCOLOR, 0, look_.backColor);
  ApplyAlpha(look_.alpha);
  if (!look_.opaqueOnHover) {
    KillTimer(hwnd(), kTimerHover);
    // The opacity was set afresh just above, so the hover state has to start again as not opaque.
    hoverOpaque_ = false;
  }
  // The new look already holds for this window; a yes also stores it for notepads opened later.
  if (Ask(kIdsNoteSettingsDone, std::string(), kIdsNoteSettingsTitle, MB_YESNO | MB_ICONQUESTION) == IDYES)
    StoreSettings();
}

}  // namespace kx
