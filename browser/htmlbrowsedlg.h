// CKxHtmlBrowseDlg: the skinned pop-up that shows a web page (dialog 188): its own caption
// with minimize and close buttons, the web view, a page given as text, a link over the whole
// view and cookies for the loaded document. Exported from the DLL (docs/internals/browser.md).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "browser/browserules.h"
#include "browser/htmlbrowseview.h"
#include "ui/dialog.h"

namespace kx {

class CKxHtmlBrowseDlg : public Dialog {
 public:
  static constexpr COLORREF kTransparent = RGB(255, 0, 255);
  static constexpr COLORREF kTitleColor = RGB(8, 64, 165);
  enum Pressed { kNone = 0, kClose = 1, kMinimize = 2 };
  // Opens a hyperlink as one document: the shell's result (above 32 is success).
  using ShellOpen = std::function<INT_PTR(HWND owner, const std::string& url)>;

  CKxHtmlBrowseDlg();
  CKxHtmlBrowseDlg(HWND parent, int autoDelete);
  ~CKxHtmlBrowseDlg() override;

  // Exported members.
  int Create(int mode, HWND parent);
  void SetViewSize(int width, int height);
  void SetTitle(const char* title);
  void SetNavigateURL(const char* url);
  void Navigate(const char* url);
  void Open(const char* html);
  void SetHypeLink(const char* link);
  // The cookie texts, in the order they are set into each loaded document.
  void SetCookies(const char* const* cookies, int count);

  // See CKxHtmlBrowseView: objects come from the module's heap.
  static void* operator new(size_t size);
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* p);
  static size_t ObjectSize();

  // Collaborators, before Create: how the view makes its control, and how the shell opens a
  // hyperlink (and, when that fails, the scheme's own handler).
  void SetControlFactory(CKxHtmlBrowseView::ControlFactory factory) { factory_ = std::move(factory); }
  void SetShellOpen(ShellOpen open, ShellOpen fallback);

  // Read-backs.
  CKxHtmlBrowseView* view() const { return view_.get(); }
  bool noView() const { return noView_; }
  bool autoDelete() const { return autoDelete_; }
  // The view was asked for and could not be made: the notice stands in its place.
  bool viewFailed() const { return viewFailed_; }
  const BrowseLayout& layout() const { return layout_; }
  RECT captionTextRect() const { return captionText_; }
  int pressed() const { return pressed_; }
  int hover() const { return hover_; }
  const std::string& title() const { return title_; }
  const std::string& hyperlink() const { return hyperlink_; }
  const std::string& navigateUrl() const { return navigateUrl_; }
  const std::vector<std::string>& cookies() const { return cookies_; }
  HBITMAP skin() const { return skin_; }
  // The path "ADTemp.htm" in the system's temporary folder.
  static std::string AdTempPath();
  // The dialogs of this thread that hold a window.
  static const std::vector<CKxHtmlBrowseDlg*>& Live();

 protected:
  bool OnInit() override;
  void OnOK() override {}
  void OnCancel() override {}
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnDestroy() override;
  void OnFinalMessage() override;

 private:
  friend LRESULT CALLBACK BrowseMessageHook(int code, WPARAM wParam, LPARAM lParam);
  // What the host's loop would hand the dialog first; true consumes the message.
  bool PreTranslate(MSG* msg);
  void OpenHyperlink();
  void RebuildSkin();
  void DrawTitle(HDC dc);
  void Paint();
  void DrawButton(HDC dc, int which, int state);
  int ButtonAt(POINT client) const;
  void OnMouseMove(POINT client);
  void OnButtonDown(POINT client);
  void OnButtonUp(POINT client);
  void ApplyCookies();
  void ShowNotice();
  void Track(bool add);

  HWND parent_ = nullptr;
  bool autoDelete_ = true;
  bool noView_ = false;
  bool viewFailed_ = false;
  std::unique_ptr<CKxHtmlBrowseView> view_;
  CKxHtmlBrowseView::ControlFactory factory_;
  ShellOpen open_;
  ShellOpen fallback_;
  BrowseLayout layout_;
  RECT captionText_ = {};
  int pressed_ = kNone;
  int hover_ = kNone;
  POINT lastMouse_ = {};
  HCURSOR savedCursor_ = nullptr;
  HCURSOR hand_ = nullptr;
  HBITMAP skin_ = nullptr;
  HWND notice_ = nullptr;
  std::string title_;
  std::string hyperlink_;
  std::vector<std::string> cookies_;
  std::string navigateUrl_ = "about:blank";
  bool tracked_ = false;
};

// A new self-deleting dialog on the desktop, sized around a view of `width` x `height`,
// showing `url` under `title`, centred, topmost and shown; null when it cannot be created.
CKxHtmlBrowseDlg* ShowWebPopup(const std::string& url, const std::string& title, int width, int height);

}  // namespace kx
