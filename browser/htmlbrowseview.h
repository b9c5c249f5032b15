// CKxHtmlBrowseView: the web view of the browse dialog, a child window that hosts the
// system's WebBrowser control and reports its navigation to a notify window. Exported from
// the DLL (docs/internals/browser.md).
#pragma once

#include <windows.h>

#include <functional>
#include <new>
#include <string>

#include "ui/window.h"

struct IOleObject;
struct IWebBrowser2;

namespace kx {

constexpr UINT WM_BROWSE_DOCUMENT_COMPLETE = 1124;
constexpr UINT WM_BROWSE_BEFORE_NAVIGATE = 1125;
constexpr UINT WM_BROWSE_NAVIGATE_COMPLETE = 1126;
constexpr UINT WM_BROWSE_LINK_CLICKED = 1127;
constexpr UINT WM_BROWSE_CLOSED = 1144;

class CKxHtmlBrowseView : public Window {
 public:
  static constexpr char kClassName[] = "KxHtmlBrowseView";
  // Makes the browser object; the default asks COM for the system's WebBrowser control.
  using ControlFactory = std::function<HRESULT(IOleObject** control)>;

  CKxHtmlBrowseView();
  ~CKxHtmlBrowseView() override;

  // Exported members.
  void SetHypeLink(const char* link);
  void SetNotifyWnd(HWND notify);
  void SetOpenWithTT(int openWith);

  // Objects of the class come from the module's own heap, so that a view or dialog that
  // deletes itself frees what the module allocated, whoever asked for it.
  static void* operator new(size_t size);
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* p);
  static size_t ObjectSize();

  // The window at `rect` of `parent` with the control in place; false (and no window) when
  // the control cannot be made or activated.
  bool CreateView(HWND parent, const RECT& rect, UINT id);
  void SetControlFactory(ControlFactory factory) { factory_ = std::move(factory); }
  // Asks the control for `url` (system code page); false when there is no control.
  bool Navigate(const std::string& url);
  // Assigns `cookie` to the loaded document's cookie; false without a document.
  bool SetDocumentCookie(const std::string& cookie);

  const std::string& hyperlink() const { return hyperlink_; }
  HWND notifyWnd() const { return notify_; }
  int openWith() const { return openWith_; }
  // The last address given to Navigate.
  const std::string& requestedUrl() const { return requestedUrl_; }
  IWebBrowser2* browser() const { return browser_; }

  // The control's events, in the system code page; public for the event sink.
  void OnBeforeNavigate(const std::string& url, bool* cancel);
  void OnNavigateComplete(const std::string& url);
  void OnDocumentComplete(const std::string& url);
  void OnControlClosed();

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnSize(int cx, int cy) override;
  void OnDestroy() override;

 private:
  class Site;
  bool Activate();
  void Release();
  LRESULT Raise(UINT msg, WPARAM wParam, LPARAM lParam);

  std::string hyperlink_;
  HWND notify_ = nullptr;
  int openWith_ = 0;
  int reserved_ = 0;
  ControlFactory factory_;
  Site* site_ = nullptr;
  IOleObject* control_ = nullptr;
  IWebBrowser2* browser_ = nullptr;
  DWORD cookie_ = 0;  // the event connection
  bool oleStarted_ = false;
  std::string requestedUrl_;
  // Texts of posted messages stay here until the next event of their kind: a posted message
  // is read after the event's own text is gone.
  std::string postedUrl_[3];
};

}  // namespace kx
