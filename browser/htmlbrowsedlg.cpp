#include "browser/htmlbrowsedlg.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <new>

#include "kx_string_ids.h"
#include "platform/strings.h"
#include "plugin/module.h"
#include "res/browser_ids.h"
#include "ui/uimodule.h"

namespace kx {
namespace {

constexpr int kButtonStates = 3;  // normal, hover, pressed side by side

thread_local std::vector<CKxHtmlBrowseDlg*> t_live;
thread_local HHOOK t_hook = nullptr;

HBITMAP LoadPiece(UINT id) {
  return static_cast<HBITMAP>(LoadImageA(UiModule(), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

SIZE PieceSize(UINT id) {
  SIZE size = {0, 0};
  if (HBITMAP b = LoadPiece(id)) {
    BITMAP info = {};
    GetObjectA(b, sizeof info, &info);
    size = {info.bmWidth, info.bmHeight};
    DeleteObject(b);
  }
  return size;
}

// Draws `part` (x from, width; the whole width when 0) of picture `id` stretched over the rectangle.
void DrawPiece(HDC dc, UINT id, int x, int y, int cx, int cy, int partX = 0, int partW = 0) {
  if (cx <= 0 || cy <= 0) return;
  HBITMAP b = LoadPiece(id);
  if (!b) return;
  BITMAP info = {};
  GetObjectA(b, sizeof info, &info);
  HDC src = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(src, b);
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchBlt(dc, x, y, cx, cy, src, partX, 0, partW ? partW : info.bmWidth, info.bmHeight, SRCCOPY);
  SelectObject(src, old);
  DeleteDC(src);
  DeleteObject(b);
}

// The client rectangle less every pixel of the transparent colour, row by row.
HRGN RegionWithout(const DWORD* pixels, int width, int height, COLORREF transparent) {
  const DWORD cut = (GetRValue(transparent) << 16) | (GetGValue(transparent) << 8) | GetBValue(transparent);
  std::vector<RECT> rects;
  for (int y = 0; y < height; ++y) {
    const DWORD* row = pixels + static_cast<size_t>(y) * width;
    int x = 0;
    while (x < width) {
      while (x < width && (row[x] & 0xFFFFFF) == cut) ++x;
      const int start = x;
      while (x < width && (row[x] & 0xFFFFFF) != cut) ++x;
      if (x > start) rects.push_back({start, y, x, y + 1});
    }
  }
  std::vector<BYTE> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  auto* header = reinterpret_cast<RGNDATA*>(data.data());
  header->rdh.dwSize = sizeof(RGNDATAHEADER);
  header->rdh.iType = RDH_RECTANGLES;
  header->rdh.nCount = static_cast<DWORD>(rects.size());
  header->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
  header->rdh.rcBound = {0, 0, width, height};
  if (!rects.empty()) std::copy(rects.begin(), rects.end(), reinterpret_cast<RECT*>(header->Buffer));
  return ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), header);
}

RECT ToRect(const BrowseRect& r) { return {r.left, r.top, r.right, r.bottom}; }

INT_PTR ShellOpenDocument(HWND owner, const std::string& url) {
  return reinterpret_cast<INT_PTR>(ShellExecuteA(owner, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
}

// The scheme's own handler, asked by class: still one document, never a command line.
INT_PTR ShellOpenByScheme(HWND owner, const std::string& url) {
  const std::string scheme = url.substr(0, url.find(':'));
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_CLASSNAME | SEE_MASK_FLAG_NO_UI;
  info.hwnd = owner;
  info.lpVerb = "open";
  info.lpFile = url.c_str();
  info.lpClass = scheme.c_str();
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExA(&info) ? 33 : reinterpret_cast<INT_PTR>(info.hInstApp);
}

}  // namespace

LRESULT CALLBACK BrowseMessageHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && wParam == PM_REMOVE && lParam) {
    MSG* msg = reinterpret_cast<MSG*>(lParam);
    try {
      const std::vector<CKxHtmlBrowseDlg*> live = t_live;
      for (CKxHtmlBrowseDlg* dlg : live) {
        HWND own = dlg->hwnd();
        if (!own || !msg->hwnd || (msg->hwnd != own && !IsChild(own, msg->hwnd))) continue;
        if (dlg->PreTranslate(msg)) msg->message = WM_NULL;
        break;
      }
    } catch (...) {
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

CKxHtmlBrowseDlg::CKxHtmlBrowseDlg() : CKxHtmlBrowseDlg(nullptr, 1) {}

CKxHtmlBrowseDlg::CKxHtmlBrowseDlg(HWND parent, int autoDelete)
    : Dialog(IDD_HTML_BROWSE), parent_(parent), autoDelete_(autoDelete != 0) {
  layout_.view = {5, 24, 405, 348};
  open_ = ShellOpenDocument;
  fallback_ = ShellOpenByScheme;
}

CKxHtmlBrowseDlg::~CKxHtmlBrowseDlg() {
  // The owner deletes: the window's end must not delete the object again.
  autoDelete_ = false;
  if (hwnd()) DestroyWindow(hwnd());
  Track(false);
  if (skin_) DeleteObject(skin_);
  skin_ = nullptr;
}

void* CKxHtmlBrowseDlg::operator new(size_t size) { return ::operator new(size); }
void* CKxHtmlBrowseDlg::operator new(size_t size, const std::nothrow_t&) noexcept {
  return ::operator new(size, std::nothrow);
}
void CKxHtmlBrowseDlg::operator delete(void* p) { ::operator delete(p); }
size_t CKxHtmlBrowseDlg::ObjectSize() { return sizeof(CKxHtmlBrowseDlg); }

const std::vector<CKxHtmlBrowseDlg*>& CKxHtmlBrowseDlg::Live() { return t_live; }

void CKxHtmlBrowseDlg::SetShellOpen(ShellOpen open, ShellOpen fallback) {
  open_ = std::move(open);
  fallback_ = std::move(fallback);
}

int CKxHtmlBrowseDlg::Create(int mode, HWND parent) {
  if (hwnd()) return 0;
  noView_ = mode == 1;
  if (!CreateModeless(parent)) return 0;
  SetViewSize(400, 324);
  return 1;
}

void CKxHtmlBrowseDlg::Track(bool add) {
  auto at = std::find(t_live.begin(), t_live.end(), this);
  // A window of the module and the hook keep the module loaded: unloading under them would
  // leave both pointing at code that is gone.
  if (add && at == t_live.end()) {
    t_live.push_back(this);
    ModuleLock();
  }
  if (!add && at != t_live.end()) {
    t_live.erase(at);
    ModuleUnlock();
  }
  // What the host's loop hands the dialog first: the hook stands in for its pre-translation.
  if (!t_live.empty() && !t_hook) {
    t_hook = SetWindowsHookExA(WH_GETMESSAGE, BrowseMessageHook, nullptr, GetCurrentThreadId());
  } else if (t_live.empty() && t_hook) {
    UnhookWindowsHookEx(t_hook);
    t_hook = nullptr;
  }
}

bool CKxHtmlBrowseDlg::OnInit() {
  Track(true);
  hand_ = LoadCursorA(UiModule(), MAKEINTRESOURCEA(IDC_BROWSE_HAND));
  if (!noView_) {
    view_ = std::make_unique<CKxHtmlBrowseView>();
    view_->SetOpenWithTT(1);
    if (factory_) view_->SetControlFactory(factory_);
    if (view_->CreateView(hwnd(), ToRect(layout_.view), IDC_BROWSE_VIEW)) {
      view_->Navigate(navigateUrl_);
    } else {
      // The page cannot show, but the window still closes, moves and says why.
      view_.reset();
      viewFailed_ = true;
      ShowNotice();
    }
  }
  return true;
}

void CKxHtmlBrowseDlg::ShowNotice() {
  const RECT r = ToRect(layout_.view);
  notice_ = CreateWindowExA(0, "Static", LoadKxString(kIdsWebViewFailed).c_str(),
                            WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, r.left, r.top,
                            r.right - r.left, r.bottom - r.top, hwnd(),
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_BROWSE_NOTICE)), UiModule(), nullptr);
  if (notice_) SendMessageA(notice_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
}

void CKxHtmlBrowseDlg::SetViewSize(int width, int height) {
  layout_ = LayoutForView(width, height);
  if (!hwnd()) return;
  SetWindowPos(hwnd(), nullptr, 0, 0, layout_.width, layout_.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const int x = (GetSystemMetrics(SM_CXSCREEN) - layout_.width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - layout_.height) / 2;
  SetWindowPos(hwnd(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  const RECT v = ToRect(layout_.view);
  for (HWND child : {view_ ? view_->hwnd() : nullptr, notice_}) {
    if (child) MoveWindow(child, v.left, v.top, v.right - v.left, v.bottom - v.top, TRUE);
  }
  RebuildSkin();
}

void CKxHtmlBrowseDlg::RebuildSkin() {
  if (!hwnd()) return;
  RECT client = {};
  GetClientRect(hwnd(), &client);
  const int w = client.right;
  const int h = client.bottom;
  if (w <= 0 || h <= 0) return;
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top-down, so that rows read in order
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP skin = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  if (!skin || !dc) {
    if (skin) DeleteObject(skin);
    if (dc) DeleteDC(dc);
    return;
  }
  HGDIOBJ old = SelectObject(dc, skin);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));

  const int cap = BrowseLayout::kCaptionHeight;
  const int band = BrowseLayout::kBottomBand;
  const int side = BrowseLayout::kSideMargin;
  const int inner = BrowseLayout::kInnerMargin;
  const SIZE capLeft = PieceSize(IDB_BROWSE_CAPTION_LEFT);
  const SIZE capRight = PieceSize(IDB_BROWSE_CAPTION_RIGHT);
  const SIZE bandLeft = PieceSize(IDB_BROWSE_BAND_LEFT);
  const SIZE bandRight = PieceSize(IDB_BROWSE_BAND_RIGHT);
  DrawPiece(dc, IDB_BROWSE_CAPTION_LEFT, 0, 0, capLeft.cx, cap);
  DrawPiece(dc, IDB_BROWSE_CAPTION_RIGHT, w - capRight.cx, 0, capRight.cx, cap);
  DrawPiece(dc, IDB_BROWSE_CAPTION_MID, capLeft.cx, 0, w - capLeft.cx - capRight.cx, cap);
  DrawPiece(dc, IDB_BROWSE_BAND_LEFT, 0, h - band, bandLeft.cx, band);
  DrawPiece(dc, IDB_BROWSE_BAND_RIGHT, w - bandRight.cx, h - band, bandRight.cx, band);
  DrawPiece(dc, IDB_BROWSE_BAND_MID, bandLeft.cx, h - band, w - bandLeft.cx - bandRight.cx, band);
  DrawPiece(dc, IDB_BROWSE_LEFT, 0, cap, side, h - cap - band);
  DrawPiece(dc, IDB_BROWSE_RIGHT, w - side, cap, side, h - cap - band);
  DrawPiece(dc, IDB_BROWSE_ABOVE, side, cap, w - 2 * side, inner);
  DrawPiece(dc, IDB_BROWSE_BELOW, side, h - band - inner, w - 2 * side, inner);
  DrawButton(dc, kMinimize, 0);
  DrawButton(dc, kClose, 0);

  // The region before the title: text pixels never cut holes.
  GdiFlush();
  if (HRGN region = RegionWithout(static_cast<const DWORD*>(bits), w, h, kTransparent)) {
    if (!SetWindowRgn(hwnd(), region, TRUE)) DeleteObject(region);  // the window owns it once set
  }
  captionText_ = {capLeft.cx, 0, w - capRight.cx, cap};
  DrawTitle(dc);
  SelectObject(dc, old);
  DeleteDC(dc);
  if (skin_) DeleteObject(skin_);
  skin_ = skin;
  InvalidateRect(hwnd(), nullptr, TRUE);
}

void CKxHtmlBrowseDlg::DrawTitle(HDC dc) {
  LOGFONTA lf = {};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  lf.lfWeight = FW_BOLD;
  HFONT bold = CreateFontIndirectA(&lf);
  HGDIOBJ oldFont = SelectObject(dc, bold ? static_cast<HGDIOBJ>(bold) : GetStockObject(DEFAULT_GUI_FONT));
  SetTextColor(dc, kTitleColor);
  SetBkMode(dc, TRANSPARENT);
  RECT r = captionText_;
  DrawTextA(dc, title_.c_str(), static_cast<int>(title_.size()), &r, DT_SINGLELINE | DT_VCENTER);
  SelectObject(dc, oldFont);
  if (bold) DeleteObject(bold);
  if (hwnd()) InvalidateRect(hwnd(), &captionText_, TRUE);
}

void CKxHtmlBrowseDlg::DrawButton(HDC dc, int which, int state) {
  const BrowseRect& r = which == kClose ? layout_.close : layout_.minimize;
  const int size = BrowseLayout::kButtonSize;
  const UINT id = which == kClose ? IDB_BROWSE_CLOSE : IDB_BROWSE_MINIMIZE;
  const SIZE strip = PieceSize(id);
  // A picture without the three states shows the same one in each.
  const int part = strip.cx >= size * kButtonStates ? state * size : 0;
  DrawPiece(dc, id, r.left, r.top, r.right - r.left, r.bottom - r.top, part,
            strip.cx >= size * kButtonStates ? size : 0);
}

void CKxHtmlBrowseDlg::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd(), &ps);
  if (skin_) {
    for (int which : {kMinimize, kClose}) {
      const int state = pressed_ == which ? 2 : hover_ == which ? 1 : 0;
      if (state) DrawButton(dc, which, state);
    }
  }
  EndPaint(hwnd(), &ps);
}

void CKxHtmlBrowseDlg::SetTitle(const char* title) {
  title_ = title ? title : "";
  if (!hwnd()) return;
  SetWindowTextA(hwnd(), title_.c_str());
  RebuildSkin();
}

void CKxHtmlBrowseDlg::SetNavigateURL(const char* url) { navigateUrl_ = url ? url : ""; }

void CKxHtmlBrowseDlg::Navigate(const char* url) {
  if (noView_ || !view_ || !url) return;
  view_->Navigate(url);
}

std::string CKxHtmlBrowseDlg::AdTempPath() {
  char folder[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathA(sizeof folder, folder);
  if (n == 0 || n > MAX_PATH) return std::string();
  return std::string(folder) + "ADTemp.htm";
}

void CKxHtmlBrowseDlg::Open(const char* html) {
  const std::string text = html ? html : "";
  int width = 0;
  int height = 0;
  if (ReadPageSize(text, &width, &height)) SetViewSize(width, height);
  if (noView_ || !view_) return;
  const std::string path = AdTempPath();
  if (path.empty()) return;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  const bool whole =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  CloseHandle(file);
  // Half a page is no page.
  if (!whole) return;
  view_->Navigate("file://" + path);
}

void CKxHtmlBrowseDlg::SetHypeLink(const char* link) {
  if (noView_ || !view_) return;
  hyperlink_ = link ? link : "";
  view_->SetHypeLink(hyperlink_.c_str());
}

void CKxHtmlBrowseDlg::SetCookies(const char* const* cookies, int count) {
  cookies_.clear();
  for (int i = 0; cookies && i < count; ++i) {
    if (cookies[i]) cookies_.emplace_back(cookies[i]);
  }
}

void CKxHtmlBrowseDlg::ApplyCookies() {
  if (!view_) return;
  for (const std::string& cookie : cookies_) view_->SetDocumentCookie(cookie);
}

bool CKxHtmlBrowseDlg::PreTranslate(MSG* msg) {
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) return true;
  if (msg->message != WM_LBUTTONDOWN && msg->message != WM_LBUTTONDBLCLK) return false;
  POINT p = {GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
  MapWindowPoints(msg->hwnd, hwnd(), &p, 1);
  if (!layout_.view.Contains(p.x, p.y)) return false;
  SendMessageA(hwnd(), WM_BROWSE_LINK_CLICKED, 0, 0);
  if (hyperlink_.empty()) return false;
  OpenHyperlink();
  return true;
}

void CKxHtmlBrowseDlg::OpenHyperlink() {
  // Only a web address goes to the shell, and only as the one document to open.
  if (!IsWebAddress(hyperlink_)) return;
  const INT_PTR result = open_ ? open_(hwnd(), hyperlink_) : 0;
  if (result <= 32 && fallback_) fallback_(hwnd(), hyperlink_);
}

int CKxHtmlBrowseDlg::ButtonAt(POINT p) const {
  if (layout_.close.Contains(p.x, p.y)) return kClose;
  if (layout_.minimize.Contains(p.x, p.y)) return kMinimize;
  return kNone;
}

void CKxHtmlBrowseDlg::OnMouseMove(POINT p) {
  lastMouse_ = p;
  const int over = ButtonAt(p);
  if (over != hover_) {
    for (const BrowseRect& r : {layout_.minimize, layout_.close}) {
      const RECT rect = ToRect(r);
      InvalidateRect(hwnd(), &rect, FALSE);
    }
    hover_ = over;
  }
  if (over) {
    if (GetCapture() != hwnd()) SetCapture(hwnd());
    HCURSOR previous = SetCursor(hand_ ? hand_ : LoadCursorA(nullptr, MAKEINTRESOURCEA(32649)));
    if (!savedCursor_) savedCursor_ = previous;
  } else {
    if (savedCursor_) SetCursor(savedCursor_);
    savedCursor_ = nullptr;
    if (!pressed_ && GetCapture() == hwnd()) ReleaseCapture();
  }
}

void CKxHtmlBrowseDlg::OnButtonDown(POINT p) {
  pressed_ = ButtonAt(p);
  if (!pressed_) return;
  if (GetCapture() != hwnd()) SetCapture(hwnd());
  const RECT r = ToRect(pressed_ == kClose ? layout_.close : layout_.minimize);
  InvalidateRect(hwnd(), &r, FALSE);
}

void CKxHtmlBrowseDlg::OnButtonUp(POINT p) {
  const int was = pressed_;
  if (!was) return;
  pressed_ = kNone;
  const int over = ButtonAt(p);
  hover_ = over;
  for (const BrowseRect& r : {layout_.minimize, layout_.close}) {
    const RECT rect = ToRect(r);
    InvalidateRect(hwnd(), &rect, FALSE);
  }
  if (!over && GetCapture() == hwnd()) ReleaseCapture();
  if (over != was) return;
  if (was == kClose) {
    // Posted: closing may free this object.
    PostMessageA(hwnd(), WM_CLOSE, 0, 0);
  } else {
    ShowWindow(hwnd(), SW_MINIMIZE);
  }
}

LRESULT CKxHtmlBrowseDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_ERASEBKGND:
      if (!skin_) break;
      {
        HDC src = CreateCompatibleDC(reinterpret_cast<HDC>(wParam));
        HGDIOBJ old = SelectObject(src, skin_);
        BITMAP info = {};
        GetObjectA(skin_, sizeof info, &info);
        BitBlt(reinterpret_cast<HDC>(wParam), 0, 0, info.bmWidth, info.bmHeight, src, 0, 0, SRCCOPY);
        SelectObject(src, old);
        DeleteDC(src);
      }
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == notice_ && notice_) {
        SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
      }
      break;
    case WM_NCHITTEST: {
      POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ScreenToClient(hwnd(), &p);
      if (p.y >= 0 && p.y < BrowseLayout::kCaptionHeight && ButtonAt(p) == kNone) return HTCAPTION;
      break;
    }
    case WM_SETCURSOR:
      if (hover_ && hand_) {
        SetCursor(hand_);
        return TRUE;
      }
      break;
    case WM_MOUSEMOVE:
      OnMouseMove({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      OnButtonDown({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    case WM_LBUTTONUP:
      OnButtonUp({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    case WM_SIZE:
      if (view_ && view_->hwnd()) {
        const RECT v = ToRect(layout_.view);
        MoveWindow(view_->hwnd(), v.left, v.top, v.right - v.left, v.bottom - v.top, TRUE);
      }
      return 0;
    case WM_CLOSE:
    case WM_BROWSE_CLOSED:
      DestroyWindow(hwnd());
      return 0;
    case WM_BROWSE_NAVIGATE_COMPLETE:
      ApplyCookies();
      return 0;
    case WM_BROWSE_DOCUMENT_COMPLETE:
    case WM_BROWSE_BEFORE_NAVIGATE:
    case WM_BROWSE_LINK_CLICKED:
      return 0;
    default:
      break;
  }
  return Dialog::OnMessage(msg, wParam, lParam);
}

void CKxHtmlBrowseDlg::OnDestroy() {
  Track(false);
  if (GetCapture() == hwnd()) ReleaseCapture();
  view_.reset();
  notice_ = nullptr;
}

void CKxHtmlBrowseDlg::OnFinalMessage() {
  if (autoDelete_) delete this;
}

CKxHtmlBrowseDlg* ShowWebPopup(const std::string& url, const std::string& title, int width, int height) {
  auto* dlg = new (std::nothrow) CKxHtmlBrowseDlg(nullptr, 1);
  if (!dlg) return nullptr;
  if (!dlg->Create(0, nullptr)) {
    delete dlg;
    return nullptr;
  }
  dlg->SetViewSize(width, height);
  dlg->Navigate(url.c_str());
  dlg->SetTitle(title.c_str());
  // SetViewSize has centred it on the desktop.
  SetWindowPos(dlg->hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  BringWindowToTop(dlg->hwnd());
  return dlg;
}

}  // namespace kx
