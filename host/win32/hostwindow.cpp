/*
 * Builds the host window with its friends list, pane and status bar, and connects the plug-in's
 * panel to the pane. CreatePanel needs Create for the parent pane and Attach for the interfaces,
 * so both come first. Messages pass from WindowProc to OnMessage, which lays out the children or
 * turns menu choices into calls on the disk service. Layout alone positions the children and the
 * panel, and a null hwnd_ means that the window is gone.
 */
#include "host/win32/hostwindow.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstdio>
#include <cstring>

namespace kx {

namespace {

const char kHostClass[] = "KxHostWindow";
const char kPaneClass[] = "KxHostPane";

// The three refresh ids must stay consecutive and in folder order: OnCommand subtracts the first
// and adds 1, so 113 gives folder 3.
enum Command : UINT {
  kCmdUploadNotify = 101,
  kCmdUploadQuiet = 102,
  kCmdRefreshOwnRoot = 111,
  kCmdRefreshDocuments = 112,
  kCmdRefreshPictures = 113,
  kCmdPortrait = 120,
  kCmdExit = 199,
  kCmdShowPanel = 201,
  kCmdHidePanel = 202,
};

HMENU BuildMenu() {
  HMENU disk = CreatePopupMenu();
  AppendMenuA(disk, MF_STRING, kCmdUploadNotify, "&Upload files with progress...");
  AppendMenuA(disk, MF_STRING, kCmdUploadQuiet, "Upload files &without notice...");
  HMENU refresh = CreatePopupMenu();
  AppendMenuA(refresh, MF_STRING, kCmdRefreshOwnRoot, "Folder &1 (own disk)");
  AppendMenuA(refresh, MF_STRING, kCmdRefreshDocuments, "Folder &2");
  AppendMenuA(refresh, MF_STRING, kCmdRefreshPictures, "Folder &3");
  AppendMenuA(disk, MF_POPUP, reinterpret_cast<UINT_PTR>(refresh), "&Refresh folder");
  AppendMenuA(disk, MF_STRING, kCmdPortrait, "&Portrait upload");
  AppendMenuA(disk, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(disk, MF_STRING, kCmdExit, "E&xit");
  HMENU panel = CreatePopupMenu();
  AppendMenuA(panel, MF_STRING, kCmdShowPanel, "&Show");
  AppendMenuA(panel, MF_STRING, kCmdHidePanel, "&Hide");
  HMENU bar = CreateMenu();
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(disk), "&Disk");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(panel), "&Panel");
  return bar;
}

// Looks each class up before registering it, so that a second host window in the same process does
// not fail on a name already taken.
bool RegisterClasses(HINSTANCE instance) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  if (!GetClassInfoExA(instance, kHostClass, &wc)) {
    wc = WNDCLASSEXA{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;  // replaced per window, so the object arrives first
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kHostClass;
    if (!RegisterClassExA(&wc)) return false;
  }
  wc = WNDCLASSEXA{};
  wc.cbSize = sizeof wc;
  if (!GetClassInfoExA(instance, kPaneClass, &wc)) {
    wc = WNDCLASSEXA{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = instance;
    wc.hbrBackground = GetSysColorBrush(COLOR_APPWORKSPACE);
    wc.lpszClassName = kPaneClass;
    if (!RegisterClassExA(&wc)) return false;
  }
  return true;
}

}  // namespace

// The sink's callback holds this object's address, one reason the class must not be copied: a
// copied callback would still report to the original window.
HostWindow::HostWindow(HostCore* core, ModuleMessageSource* source)
    : core_(core), source_(source), sink_([this](const std::string& line) { Report(line); }) {}

HostWindow::~HostWindow() { Destroy(); }

bool HostWindow::Create(uint32_t uin) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES};
  InitCommonControlsEx(&icc);
  if (!RegisterClasses(instance)) return false;
  char title[64];
  std::snprintf(title, sizeof title, "kxhost - %lu", static_cast<unsigned long>(uin));
  // Messages sent during this call go to DefWindowProcA, so no WM_SIZE reaches Layout before the
  // children exist. WindowProc takes over below, after the object pointer is stored, and so finds
  // it from its first message on.
  hwnd_ = CreateWindowExA(0, kHostClass, title, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                          kFriendsWidth + 300 + 16, 600 + 80, nullptr, BuildMenu(), instance, nullptr);
  if (hwnd_ == nullptr) return false;
  SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrA(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostWindow::WindowProc));

  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  friends_ = CreateWindowExA(WS_EX_CLIENTEDGE, "LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT,
                             0, 0, 1, 1, hwnd_, nullptr, instance, nullptr);
  SendMessageA(friends_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // The friends are read once, so sign-in has to have filled the core's list before Create; later
  // changes do not show.
  for (const auto& group : core_->Friends()) {
    SendMessageA(friends_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(("[" + group.name + "]").c_str()));
    for (const auto& f : group.friends) {
      std::string line = "  " + f.nickname + " (" + std::to_string(f.uin) + ")";
      SendMessageA(friends_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
  }
  pane_ = CreateWindowExA(0, kPaneClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1, 1, hwnd_, nullptr,
                          instance, nullptr);
  status_ = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, hwnd_, nullptr,
                            instance, nullptr);
  Layout();
  return pane_ != nullptr && status_ != nullptr;
}

// The links between window and object are cut before DestroyWindow, so the messages it sends take
// WindowProc's path without an object, which still posts the quit message. The interfaces are
// released only afterwards, so the plug-in's object is still held while its frame is destroyed.
// When the window is already gone, nothing happens here and the interfaces wait for Detach or the
// destructor.
void HostWindow::Destroy() {
  if (hwnd_ == nullptr) return;
  HWND hwnd = hwnd_;
  hwnd_ = nullptr;
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
  DestroyWindow(hwnd);  // the panel's frame, a child of the pane, goes with it
  Detach();
}

// Returns false when either panel interface is missing, though the references already taken stay
// until the next Detach. The core and the control id are set here so that they are in place before
// CreatePanel calls Create.
bool HostWindow::Attach(IUnknown* object) {
  Detach();
  if (object == nullptr) return false;
  object->AddRef();
  object_ = ComPtr<IUnknown>(object);
  object->QueryInterface(kIidIDiskPanel, panel_.PutVoid());
  object->QueryInterface(kIidIDiskPanelWindow, window_.PutVoid());
  if (!panel_ || !window_) return false;
  panel_->SetCore(core_);
  panel_->SetControlId(kPanelControlId);
  return true;
}

void HostWindow::Detach() {
  panel_.Reset();
  window_.Reset();
  object_.Reset();
  // Keeps Layout from calling Move on a later object whose panel has not been created yet.
  panelCreated_ = false;
}

// The object is asked only when the core gives no service; a registered service that lacks the
// interface yields null without a second try. Callers test for null and answer E_NOINTERFACE.
ComPtr<IDiskService> HostWindow::Service() const {
  ComPtr<IDiskService> service;
  ComPtr<IUnknown> registered;
  if (core_->QueryService(kIidIDiskService, registered.Put()) == S_OK && registered) {
    registered->QueryInterface(kIidIDiskService, service.PutVoid());
  } else if (object_) {
    object_->QueryInterface(kIidIDiskService, service.PutVoid());
  }
  return service;
}

HRESULT HostWindow::CreatePanel(bool alternateEdition) {
  if (!panel_) return E_UNEXPECTED;
  HRESULT hr = panel_->Create(pane_, alternateEdition ? TRUE : FALSE);
  if (SUCCEEDED(hr)) {
    panelCreated_ = true;
    Layout();
  }
  return hr;
}

HRESULT HostWindow::ShowPanel(bool show) {
  if (!window_) return E_UNEXPECTED;
  HRESULT hr = window_->Show(show ? TRUE : FALSE);
  Layout();
  return hr;
}

// Takes the size of the client area, so the frame, the caption and a menu line are added to it;
// TRUE says that the window has a menu.
void HostWindow::ResizeClient(int width, int height) {
  RECT rc{0, 0, width, height};
  AdjustWindowRectEx(&rc, static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)), TRUE,
                     static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_EXSTYLE)));
  SetWindowPos(hwnd_, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top, SWP_NOMOVE | SWP_NOZORDER);
}

// With a client width of 460 and a pane of 300, asking for a pane of 400 gives 400 + 460 - 300 =
// 560; Layout then takes off the list's 160 and leaves 400.
void HostWindow::ResizePane(int width, int height) {
  RECT client{}, pane{};
  GetClientRect(hwnd_, &client);
  GetClientRect(pane_, &pane);
  // What the friends list and the status bar take stays as it is.
  ResizeClient(width + client.right - pane.right, height + client.bottom - pane.bottom);
}

// The status bar places itself on WM_SIZE, so it is told first and measured afterwards. Sizes stop
// at zero in a small window: a client width of 100 less 160 for the list gives a pane of 0, not
// -60. The panel is a child of the pane, hence its position 0, 0.
void HostWindow::Layout() {
  if (hwnd_ == nullptr) return;
  RECT rc;
  GetClientRect(hwnd_, &rc);
  SendMessageA(status_, WM_SIZE, 0, 0);
  RECT bar{};
  GetWindowRect(status_, &bar);
  const int statusHeight = bar.bottom - bar.top;
  const int height = rc.bottom - statusHeight > 0 ? rc.bottom - statusHeight : 0;
  const int paneWidth = rc.right - kFriendsWidth > 0 ? rc.right - kFriendsWidth : 0;
  MoveWindow(friends_, 0, 0, kFriendsWidth, height, TRUE);
  MoveWindow(pane_, kFriendsWidth, 0, paneWidth, height, TRUE);
  if (panelCreated_ && window_) window_->Move(0, 0, paneWidth, height);
}

void HostWindow::Report(const std::string& line) {
  std::printf("kxhost: %s\n", line.c_str());
  std::fflush(stdout);
  if (status_) SendMessageA(status_, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(line.c_str()));
}

// The array holds pointers into the strings of paths, so it is good only for the length of this
// call. The sink is a member of this window, so notifications need the window object to be alive.
HRESULT HostWindow::UploadWithProgress(const std::vector<std::string>& paths, const int* kind, DWORD* cookie) {
  ComPtr<IDiskService> service = Service();
  if (!service) return E_NOINTERFACE;
  std::vector<const char*> items;
  for (const auto& p : paths) items.push_back(p.c_str());
  StringArray array{items.data(), static_cast<int32_t>(items.size())};
  return service->UploadFilesNotify(&array, kind, &sink_, cookie);
}

HRESULT HostWindow::UploadQuietly(const std::vector<std::string>& paths, const int* kind) {
  ComPtr<IDiskService> service = Service();
  if (!service) return E_NOINTERFACE;
  std::vector<const char*> items;
  for (const auto& p : paths) items.push_back(p.c_str());
  StringArray array{items.data(), static_cast<int32_t>(items.size())};
  return service->UploadFiles(&array, kind);
}

HRESULT HostWindow::Refresh(DWORD folderId) {
  ComPtr<IDiskService> service = Service();
  if (!service) return E_NOINTERFACE;
  return service->RefreshFolder(folderId);
}

// Returns an empty list when the user cancels or the dialog fails, for instance because the
// selection does not fit the buffer.
std::vector<std::string> HostWindow::AskForFiles() {
  std::vector<char> buffer(32768, '\0');
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = hwnd_;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  std::vector<std::string> paths;
  if (!GetOpenFileNameA(&ofn)) return paths;
  // One file: its full path. Several: the folder, then each name, each ending in a zero.
  std::string first(buffer.data());
  // For two files the buffer holds C:\docs, a.txt and b.txt, each closed by a zero, with one more
  // zero at the end; p starts at a.txt and the loop yields C:\docs\a.txt and C:\docs\b.txt. For a
  // single file p meets the last zero at once.
  const char* p = buffer.data() + first.size() + 1;
  if (*p == '\0') {
    paths.push_back(first);
    return paths;
  }
  for (; *p; p += std::strlen(p) + 1) paths.push_back(first + "\\" + p);
  return paths;
}

void HostWindow::OnCommand(UINT id) {
  char line[96];
  switch (id) {
    case kCmdUploadNotify:
    case kCmdUploadQuiet: {
      std::vector<std::string> paths = AskForFiles();
      if (paths.empty()) return;
      DWORD cookie = 0;
      HRESULT hr = id == kCmdUploadNotify ? UploadWithProgress(paths, nullptr, &cookie) : UploadQuietly(paths, nullptr);
      std::snprintf(line, sizeof line, "upload of %u files -> 0x%08lX cookie=%lu", static_cast<unsigned>(paths.size()),
                    static_cast<unsigned long>(hr), static_cast<unsigned long>(cookie));
      Report(line);
      return;
    }
    case kCmdRefreshOwnRoot:
    case kCmdRefreshDocuments:
    case kCmdRefreshPictures: {
      DWORD folder = id - kCmdRefreshOwnRoot + 1;
      HRESULT hr = Refresh(folder);
      std::snprintf(line, sizeof line, "refresh %lu -> 0x%08lX", static_cast<unsigned long>(folder),
                    static_cast<unsigned long>(hr));
      Report(line);
      return;
    }
    case kCmdPortrait: {
      ComPtr<IDiskService> service = Service();
      HRESULT hr = service ? service->RequestPortraitUpload(0) : E_NOINTERFACE;
      std::snprintf(line, sizeof line, "portrait -> 0x%08lX", static_cast<unsigned long>(hr));
      Report(line);
      return;
    }
    case kCmdShowPanel:
    case kCmdHidePanel:
      ShowPanel(id == kCmdShowPanel);
      return;
    case kCmdExit:
      DestroyWindow(hwnd_);
      return;
    default:
      return;
  }
}

// The system calls this, and an exception must not cross into its code, so anything thrown falls
// back to the default handling.
LRESULT CALLBACK HostWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (self == nullptr) {
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(hwnd, msg, wp, lp);
  }
  try {
    return self->OnMessage(msg, wp, lp);
  } catch (...) {
    return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

LRESULT HostWindow::OnMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE:
      Layout();
      return 0;
    case WM_COMMAND:
      // Menu choices have a zero high word and no window handle; notifications from controls carry
      // the control's handle in lp and are ignored.
      if (HIWORD(wp) == 0 && lp == 0) OnCommand(LOWORD(wp));
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    // The last message the window gets. With hwnd_ cleared, Layout and Destroy return at once from
    // now on; the local copy is there because the default handling still needs the handle.
    case WM_NCDESTROY: {
      // Closed by the user: the object stays, without a window.
      HWND hwnd = hwnd_;
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      return DefWindowProcA(hwnd, msg, wp, lp);
    }
    default:
      return DefWindowProcA(hwnd_, msg, wp, lp);
  }
}

}  // namespace kx
