/*
 * Implements the disk frame as a plain child window that owns its object: CreateIn ties the two
 * together and the window's destruction deletes the object. The window paints a border and a
 * caption, while upload, portrait and refresh requests go into a queue. Adding a request or the
 * first showing leads to ProcessRequests, which notes that the opening is wanted.
 */
#include "plugin/panelframe.h"

#include <new>

#include "platform/strings.h"
#include "plugin/module.h"

namespace kx {

namespace {

const char kFrameClass[] = "KxNetDiskFrame";

bool RegisterFrameClass() {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  // The class outlives a single frame, so a later frame finds it registered and reuses it.
  if (GetClassInfoExA(ModuleInstance(), kFrameClass, &wc)) return true;
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  // Messages sent during creation go to the default procedure, as the window has no object yet. If
  // creation fails, the object is therefore not deleted and stays with the caller.
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = ModuleInstance();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kFrameClass;
  return RegisterClassExA(&wc) != 0;
}

}  // namespace

DiskFrame* NewDiskFrame(IKxCore* core) { return new (std::nothrow) PanelFrame(core); }

bool PanelFrame::CreateIn(HWND parent, UINT controlId) {
  if (hwnd_ != nullptr || !RegisterFrameClass()) return false;
  HWND hwnd = CreateWindowExA(0, kFrameClass, "", WS_CHILD | WS_CLIPCHILDREN, 0, 0, 1, 1, parent,
                              reinterpret_cast<HMENU>(static_cast<UINT_PTR>(controlId)), ModuleInstance(), nullptr);
  if (hwnd == nullptr) return false;
  hwnd_ = hwnd;
  // The object pointer goes in before the procedure that reads it, so WindowProc finds its object
  // from its first message on.
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PanelFrame::WindowProc));
  return true;
}

// Like the class library's frame, the object goes with its window.
LRESULT CALLBACK PanelFrame::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<PanelFrame*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_PAINT:
      if (self) {
        self->Paint();
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      // Reports the background as erased, because Paint fills the whole client area itself;
      // erasing first would only flicker.
      return 1;
    case WM_NCDESTROY:
      // The pointer is cleared before the delete, so nothing can reach the object through the
      // window afterwards. From here on only the local hwnd is used, not self.
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      delete self;
      break;
    default:
      break;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

void PanelFrame::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT rc;
  GetClientRect(hwnd_, &rc);
  FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
  HBRUSH border = CreateSolidBrush(RGB(0x7F, 0x9D, 0xB9));
  FrameRect(dc, &rc, border);
  // This brush was created here and must be deleted; the system colour brush used for the fill
  // belongs to the system and must not be.
  DeleteObject(border);
  std::string caption = LoadKxString(57740);
  RECT text = rc;
  // Leaves 8 pixels on each side: a 300 by 600 client area gives text from (8, 8) to (292, 592).
  InflateRect(&text, -8, -8);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  DrawTextA(dc, caption.c_str(), static_cast<int>(caption.size()), &text, DT_LEFT | DT_TOP | DT_SINGLELINE);
  SelectObject(dc, old);
  EndPaint(hwnd_, &ps);
}

void PanelFrame::ShowFrame(bool show, bool firstShow) {
  ShowWindow(hwnd_, show ? SW_SHOW : SW_HIDE);
  // With an empty queue the first showing asks for no opening.
  if (show && firstShow) ProcessRequests();
}

void PanelFrame::AddUploadRequest(const std::vector<std::string>& paths, const int32_t* kind, uint32_t cookie) {
  if (requests_.AddUploadRequest(paths, kind, cookie)) ProcessRequests();
}

bool PanelFrame::AddPortraitRequest() {
  if (!requests_.AddPortraitRequest()) return false;
  ProcessRequests();
  return true;
}

void PanelFrame::AddRefreshRequest(uint32_t folderId) {
  requests_.AddRefreshRequest(folderId);
  ProcessRequests();
}

// The disk is never open here: everything stays queued, and the opening is asked for once.
// Handing requests to the engines comes with the disk window.
bool PanelFrame::ProcessRequests() {
  // Returns false only for an empty queue. Nothing is taken out here, so repeated calls with the
  // same requests just set the flag again.
  if (requests_.Empty()) return false;
  openingAsked_ = true;
  return true;
}

}  // namespace kx
