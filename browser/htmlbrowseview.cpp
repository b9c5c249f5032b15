/*
 * Hosts the system's WebBrowser control in a child window and turns the control's COM events into
 * window messages. CreateView makes the window first and then has Activate build the Site, hand it
 * to the control, activate the control in place and connect the events. An event enters at
 * Site::Invoke, passes through one of the view's On... methods and leaves through a message to the
 * notify window or, without one, to the parent. Release undoes Activate in reverse dependency
 * order and may run after a half-finished Activate or more than once, because it checks and clears
 * each field it gives up.
 */
#include "browser/htmlbrowseview.h"

#include <exdisp.h>
#include <exdispid.h>
#include <mshtml.h>
#include <ole2.h>

#include <new>
#include <vector>

namespace kx {
namespace {

// The first call only measures: with a length of -1 the count includes the terminating null. So
// "ab" gives 3, an empty text would give 1 and a failure gives 0, which is why anything up to 1
// returns an empty string.
std::string Narrow(const wchar_t* text) {
  if (!text || !*text) return std::string();
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::vector<char> buf(static_cast<size_t>(n));
  WideCharToMultiByte(CP_ACP, 0, text, -1, buf.data(), n, nullptr, nullptr);
  return std::string(buf.data());
}

// A text for the control; null for an empty text or a text the code page cannot read.
BSTR Wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return nullptr;
  // The count n has no terminator in it, since the source length was passed explicitly;
  // SysAllocStringLen adds one itself. The caller owns the result and must free it with
  // SysFreeString.
  BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(n));
  if (out) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out, n);
  return out;
}

// The URL argument of an event: a VARIANT by reference holding a BSTR.
std::string UrlOf(const VARIANT& arg) {
  const VARIANT* v = &arg;
  // One level of indirection is taken off here, after which the inner VARIANT is judged by the
  // same two string cases below. Any other type gives an empty URL and not an error.
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  if (v->vt == VT_BSTR) return Narrow(v->bstrVal);
  if (v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal) return Narrow(*v->pbstrVal);
  return std::string();
}

}  // namespace

// The control's container: client site, in-place site and frame in one object, and the sink
// of the control's events. Reference counted; the view detaches it when it goes.
class CKxHtmlBrowseView::Site final : public IOleClientSite,
                                      public IOleInPlaceSite,
                                      public IOleInPlaceFrame,
                                      public IDispatch {
 public:
  explicit Site(CKxHtmlBrowseView* view) : view_(view) {}
  // The control may hold references to the site after the view has let go of its own, so the site
  // can outlive the view. With view_ null, GetWindow, CanInPlaceActivate, GetWindowContext and
  // Invoke stop using the view.
  void Detach() { view_ = nullptr; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown is answered with the same base each time, because COM compares IUnknown pointers to
    // tell whether two interfaces belong to one object. The casts matter: with several bases, each
    // interface pointer has its own address and table inside the object.
    if (iid == IID_IUnknown || iid == IID_IOleClientSite) {
      *out = static_cast<IOleClientSite*>(this);
    } else if (iid == IID_IOleInPlaceSite || iid == IID_IOleWindow) {
      *out = static_cast<IOleInPlaceSite*>(this);
    } else if (iid == IID_IOleInPlaceFrame || iid == IID_IOleInPlaceUIWindow) {
      *out = static_cast<IOleInPlaceFrame*>(this);
    } else if (iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2) {
      *out = static_cast<IDispatch*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  // The count is a plain integer, so references must be taken and dropped on one thread, the one
  // whose apartment Activate entered with OleInitialize.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The count is copied to n first, since refs_ is gone once the object has deleted itself. The
  // destructor is private, so a Site can live only on the heap and end only here.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  // IOleClientSite
  HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
    if (moniker) *moniker = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
    if (container) *container = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow (both the in-place site and the frame)
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
    if (!window) return E_POINTER;
    *window = view_ ? view_->hwnd() : nullptr;
    return *window ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return view_ ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos,
                                             LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    // A detached site is refused here too, as the lines below need the view's window for the
    // rectangles and the frame handle.
    if (!frame || !doc || !pos || !clip || !info || !view_) return E_INVALIDARG;
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The frame pointer handed out is a reference that the control releases, so it has to be
    // counted here. The document window stays null, which tells the control that it is the same as
    // the frame window.
    AddRef();
    *doc = nullptr;
    GetClientRect(view_->hwnd(), pos);
    *clip = *pos;
    info->fMDIApp = FALSE;
    info->hwndFrame = view_->hwnd();
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceUIWindow, IOleInPlaceFrame: no tool bars or menus of the control.
  HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
  // S_FALSE says the frame did not use the key, which leaves it to the control.
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

  // IDispatch: DWebBrowserEvents2. Nothing thrown leaves the control's call.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    // Events that arrive after Detach are answered with success and dropped.
    if (!view_ || !params) return S_OK;
    try {
      const UINT n = params->cArgs;
      VARIANT* a = params->rgvarg;  // the last argument first
      switch (id) {
        case DISPID_BEFORENAVIGATE2:
          // The arguments stand in reverse order. BeforeNavigate2 declares seven, with the URL
          // second and Cancel last, so the URL is a[7 - 2] = a[5] and Cancel is a[0]. The count is
          // checked first so that these indexes stay inside the array.
          if (n == 7) {
            bool cancel = false;
            view_->OnBeforeNavigate(UrlOf(a[5]), &cancel);
            if (cancel && a[0].vt == (VT_BYREF | VT_BOOL) && a[0].pboolVal) *a[0].pboolVal = VARIANT_TRUE;
          }
          break;
        case DISPID_NAVIGATECOMPLETE2:
          // This event and DocumentComplete declare two arguments, the browser object and then the
          // URL, so the URL is a[0].
          if (n == 2) view_->OnNavigateComplete(UrlOf(a[0]));
          break;
        case DISPID_DOCUMENTCOMPLETE:
          if (n == 2) view_->OnDocumentComplete(UrlOf(a[0]));
          break;
        case DISPID_NEWWINDOW2:
          // The default handling (the control opens the window itself) needs both out
          // parameters; it leaves them as they are.
          break;
        default:
          break;
      }
    } catch (...) {
    }
    return S_OK;
  }

 private:
  ~Site() = default;
  // Starts at one: that first reference belongs to the view's site_ and is given back in
  // CKxHtmlBrowseView::Release.
  ULONG refs_ = 1;
  CKxHtmlBrowseView* view_;
};

CKxHtmlBrowseView::CKxHtmlBrowseView() = default;

CKxHtmlBrowseView::~CKxHtmlBrowseView() {
  // The control goes before its parent window does. If destroying the window leads to OnDestroy,
  // the second Release finds the fields already cleared and does nothing.
  Release();
  if (hwnd()) DestroyWindow(hwnd());
}

// These bodies stay out of the header on purpose of the heap rule given there: inlined into a
// caller in another module, they would use that module's allocator.
void* CKxHtmlBrowseView::operator new(size_t size) { return ::operator new(size); }
void* CKxHtmlBrowseView::operator new(size_t size, const std::nothrow_t&) noexcept {
  return ::operator new(size, std::nothrow);
}
void CKxHtmlBrowseView::operator delete(void* p) { ::operator delete(p); }
size_t CKxHtmlBrowseView::ObjectSize() { return sizeof(CKxHtmlBrowseView); }

void CKxHtmlBrowseView::SetHypeLink(const char* link) { hyperlink_ = link ? link : ""; }
void CKxHtmlBrowseView::SetNotifyWnd(HWND notify) { notify_ = notify; }
void CKxHtmlBrowseView::SetOpenWithTT(int openWith) { openWith_ = openWith; }

// Works once per window: a view that already has one returns false and keeps it. The window must
// exist before Activate, because the site answers the control's questions with its handle.
bool CKxHtmlBrowseView::CreateView(HWND parent, const RECT& rect, UINT id) {
  if (hwnd()) return false;
  if (!RegisterWindowClass(kClassName, 0, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)))) return false;
  if (!Create(kClassName, 0, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, "", rect, parent, id)) return false;
  if (Activate()) return true;
  Release();
  DestroyWindow(hwnd());
  return false;
}

// Leaves whatever it has built in the fields when a step fails; CreateView then calls Release to
// take it down, so the early returns need no cleanup of their own.
bool CKxHtmlBrowseView::Activate() {
  const HRESULT ole = OleInitialize(nullptr);
  if (FAILED(ole)) return false;
  // Set for S_FALSE as well, which means OLE was already started on this thread: each successful
  // OleInitialize needs its own OleUninitialize.
  oleStarted_ = true;
  HRESULT hr = factory_ ? factory_(&control_)
                        : CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                           reinterpret_cast<void**>(&control_));
  if (FAILED(hr) || !control_) {
    // Clears the pointer so that Release cannot call into an object after a failed creation.
    control_ = nullptr;
    return false;
  }
  site_ = new (std::nothrow) Site(this);
  if (!site_) return false;
  // The site has to be in place before the verb below, since in-place activation asks it for the
  // window, the frame and the rectangles.
  if (FAILED(control_->SetClientSite(site_))) return false;
  RECT r = {};
  GetClientRect(hwnd(), &r);
  if (FAILED(control_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_, 0, hwnd(), &r))) return false;
  if (FAILED(control_->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser_)))) {
    browser_ = nullptr;
    return false;
  }
  IConnectionPointContainer* points = nullptr;
  if (SUCCEEDED(control_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points)))) {
    IConnectionPoint* point = nullptr;
    if (SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &point))) {
      // The cast picks one of the site's several IUnknown bases; without it the conversion would
      // be ambiguous. The cookie is needed again for Unadvise, and zero stands for no connection.
      if (FAILED(point->Advise(static_cast<IDispatch*>(site_), &cookie_))) cookie_ = 0;
      point->Release();
    }
    points->Release();
  }
  // A view that hears nothing of its pages cannot report them.
  return cookie_ != 0;
}

void CKxHtmlBrowseView::Release() {
  // The connection is cut first, while control_ is still there to be asked for its connection
  // point, so that the shutdown below raises no more events.
  if (cookie_ && control_) {
    IConnectionPointContainer* points = nullptr;
    if (SUCCEEDED(control_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points)))) {
      IConnectionPoint* point = nullptr;
      if (SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &point))) {
        point->Unadvise(cookie_);
        point->Release();
      }
      points->Release();
    }
  }
  cookie_ = 0;
  if (site_) site_->Detach();
  if (browser_) {
    browser_->Release();
    browser_ = nullptr;
  }
  if (control_) {
    IOleObject* control = control_;
    // The fields are cleared before the calls below because these can send messages back to this
    // window: OnMessage and OnSize both look at control_ and must find it null.
    control_ = nullptr;  // its window's end is ours, not the page's
    IOleInPlaceObject* inPlace = nullptr;
    if (SUCCEEDED(control->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
      inPlace->InPlaceDeactivate();
      inPlace->Release();
    }
    control->Close(OLECLOSE_NOSAVE);
    control->SetClientSite(nullptr);
    control->Release();
  }
  if (site_) {
    site_->Release();
    site_ = nullptr;
  }
  // OLE is left last, after the view has released its interface pointers, and only if this view
  // started it.
  if (oleStarted_) {
    OleUninitialize();
    oleStarted_ = false;
  }
}

bool CKxHtmlBrowseView::Navigate(const std::string& url) {
  // Remembered before any check, so requestedUrl() gives the last address asked for even when the
  // call fails.
  requestedUrl_ = url;
  if (!browser_) return false;
  BSTR address = Wide(url);
  if (!address) return false;
  VARIANT none;
  // The optional arguments (flags, target frame, post data, headers) are passed as empty variants,
  // which means not given.
  VariantInit(&none);
  const HRESULT hr = browser_->Navigate(address, &none, &none, &none, &none);
  SysFreeString(address);
  return SUCCEEDED(hr);
}

bool CKxHtmlBrowseView::SetDocumentCookie(const std::string& cookie) {
  if (!browser_) return false;
  IDispatch* document = nullptr;
  // The call can succeed and still give no document, for example before a page has loaded, so the
  // pointer is tested as well.
  if (FAILED(browser_->get_Document(&document)) || !document) return false;
  IHTMLDocument2* html = nullptr;
  bool done = false;
  if (SUCCEEDED(document->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&html)))) {
    BSTR text = Wide(cookie);
    // An empty cookie makes Wide return null and so counts as not done. SysFreeString accepts the
    // null.
    done = text && SUCCEEDED(html->put_cookie(text));
    SysFreeString(text);
    html->Release();
  }
  document->Release();
  return done;
}

// A live notify window is called synchronously and its answer is returned. Otherwise the parent
// gets a posted message and the result is 0. The handle is tested on each call because the view
// does not own that window, which may be gone.
LRESULT CKxHtmlBrowseView::Raise(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (notify_ && IsWindow(notify_)) return SendMessageA(notify_, msg, wParam, lParam);
  if (HWND parent = GetParent(hwnd())) PostMessageA(parent, msg, wParam, lParam);
  return 0;
}

void CKxHtmlBrowseView::OnBeforeNavigate(const std::string& url, bool* cancel) {
  if (notify_ && IsWindow(notify_)) {
    // Both the URL and the flag live only for the duration of the send: the receiver must read the
    // text and set the BOOL before it returns.
    BOOL stop = FALSE;
    SendMessageA(notify_, WM_BROWSE_BEFORE_NAVIGATE, reinterpret_cast<WPARAM>(url.c_str()),
                 reinterpret_cast<LPARAM>(&stop));
    if (cancel) *cancel = stop != FALSE;
    return;
  }
  // A posted copy cannot cancel: the flag is gone by the time it is read.
  postedUrl_[1] = url;
  Raise(WM_BROWSE_BEFORE_NAVIGATE, reinterpret_cast<WPARAM>(postedUrl_[1].c_str()), 0);
}

void CKxHtmlBrowseView::OnNavigateComplete(const std::string& url) {
  // Each kind of event has its own slot, the message number less 1124: 0 for document complete, 1
  // for before navigate, 2 for navigate complete. One kind therefore cannot overwrite the text of
  // another that is still in the queue.
  postedUrl_[2] = url;
  Raise(WM_BROWSE_NAVIGATE_COMPLETE, 0, reinterpret_cast<LPARAM>(postedUrl_[2].c_str()));
}

void CKxHtmlBrowseView::OnDocumentComplete(const std::string& url) {
  postedUrl_[0] = url;
  Raise(WM_BROWSE_DOCUMENT_COMPLETE, 0, reinterpret_cast<LPARAM>(postedUrl_[0].c_str()));
}

void CKxHtmlBrowseView::OnControlClosed() { Raise(WM_BROWSE_CLOSED, 0, 0); }

void CKxHtmlBrowseView::OnSize(int cx, int cy) {
  // A size message can come while the window is being created, before there is a control, or after
  // Release.
  if (!control_) return;
  IOleInPlaceObject* inPlace = nullptr;
  if (SUCCEEDED(control_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
    // The rectangle is in the view's client coordinates and serves as both position and clip, so
    // the control fills the view.
    const RECT r = {0, 0, cx, cy};
    inPlace->SetObjectRects(&r, &r);
    inPlace->Release();
  }
}

LRESULT CKxHtmlBrowseView::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The control's own window going while the control is still ours: its page closed itself.
  if (msg == WM_PARENTNOTIFY && LOWORD(wParam) == WM_DESTROY && control_) {
    HWND gone = reinterpret_cast<HWND>(lParam);
    HWND own = nullptr;
    IOleWindow* window = nullptr;
    if (SUCCEEDED(control_->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&window)))) {
      window->GetWindow(&own);
      window->Release();
    }
    // Other child windows can end too; only the handle that the control names as its own counts as
    // a close.
    if (gone && gone == own) OnControlClosed();
    return 0;
  }
  return Window::OnMessage(msg, wParam, lParam);
}

void CKxHtmlBrowseView::OnDestroy() { Release(); }

}  // namespace kx
