/*
 * Shows the shortcuts of a folder in a top-level window filled by a list box. OpenOrganizer
 * settles the folder, creates the window if there is none, refills the list and brings the window
 * forward, so a repeated call shows the folder as it is now. WindowProc finds its object through
 * the window's user data and clears the handles when the window is destroyed, which lets the next
 * call create a new one.
 */
#include "host/win32/favorites.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <algorithm>
#include <new>
#include <vector>

#include "host/win32/widetext.h"
#include "platform/comobject.h"

namespace kx {

namespace {

constexpr int kListId = 100;

// Finds the module from the function's own address, which works in a program and in a DLL alike.
// The reference count is left alone, so there is nothing to free.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// "name<TAB>address" for every .url file directly in the folder, by name.
std::vector<std::wstring> ListShortcuts(const std::wstring& folder) {
  std::vector<std::wstring> out;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW((folder + L"\\*.url").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::wstring name = found.cFileName;
    wchar_t url[2084] = L"";
    // A .url file has the INI format. Without a URL entry the address stays empty and the line
    // ends at the tab.
    GetPrivateProfileStringW(L"InternetShortcut", L"URL", L"", url, 2084, (folder + L"\\" + name).c_str());
    // Cuts the four characters of ".url": "News.url" gives "News".
    out.push_back(name.substr(0, name.size() - 4) + L"\t" + url);
  } while (FindNextFileW(h, &found));
  FindClose(h);
  std::sort(out.begin(), out.end());
  return out;
}

class HostFavorites final : public ComObject<IHostFavorites> {
 public:
  explicit HostFavorites(std::wstring folder) : folder_(std::move(folder)) {}

  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIHostFavorites, object);
  }

  HRESULT KX_STDCALL OpenOrganizer() override {
    std::wstring folder = folder_;
    // The shell's folder is looked up at each call and not stored, so folder_ stays empty.
    if (folder.empty()) {
      wchar_t path[MAX_PATH];
      if (FAILED(SHGetFolderPathW(nullptr, CSIDL_FAVORITES | CSIDL_FLAG_CREATE, nullptr, 0, path))) return E_FAIL;
      folder = path;
    }
    if (window_ == nullptr && !CreateOrganizer()) return E_FAIL;
    Fill(folder);
    ShowWindow(window_, SW_SHOWNORMAL);
    SetForegroundWindow(window_);
    return S_OK;
  }

 private:
  ~HostFavorites() override {
    // WM_NCDESTROY arrives during this call, while the members WindowProc clears still exist.
    if (window_ != nullptr) DestroyWindow(window_);
  }

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The creation parameter is the `this` given to CreateWindowExW. Messages sent before this one
    // find no object, hence the null checks below.
    if (msg == WM_NCCREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<HostFavorites*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
      case WM_SIZE:
        // The first WM_SIZE can come before the list exists; CreateOrganizer gives the list its
        // initial size.
        if (self && self->list_) MoveWindow(self->list_, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
        return 0;
      case WM_NCDESTROY:
        if (self) {
          self->window_ = nullptr;
          self->list_ = nullptr;
        }
        break;
      default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  bool CreateOrganizer() {
    static const ATOM atom = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = WindowProc;
      wc.hInstance = ThisModule();
      wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
      wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
      wc.lpszClassName = kFavoritesWindowClass;
      return RegisterClassExW(&wc);
    }();
    if (atom == 0) return false;
    window_ = CreateWindowExW(0, kFavoritesWindowClass, L"网络收藏夹", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 480, 320, nullptr, nullptr, ThisModule(), this);
    if (window_ == nullptr) return false;
    RECT r;
    GetClientRect(window_, &r);
    // Tab stops set the address apart from the name, and without integral height the list fills
    // the client area instead of shrinking to whole rows.
    list_ = CreateWindowExW(
        0, L"LISTBOX", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT, 0, 0, r.right,
        r.bottom, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)), ThisModule(), nullptr);
    SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    return list_ != nullptr;
  }

  void Fill(const std::wstring& folder) {
    SendMessageW(list_, LB_RESETCONTENT, 0, 0);
    for (const auto& line : ListShortcuts(folder)) {
      // The list box keeps its own copy of the text, so the temporary lines may go.
      SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
  }

  std::wstring folder_;
  HWND window_ = nullptr;
  HWND list_ = nullptr;
};

}  // namespace

HRESULT CreateHostFavorites(const std::string& folder, IHostFavorites** out) {
  if (out == nullptr) return E_POINTER;
  return NewComObject<HostFavorites>(out, AnsiToWide(folder));
}

}  // namespace kx
