#include "plugin/application.h"

#include <cstdio>
#include <new>
#include <vector>

#include "kx_string_ids.h"
#include "platform/strings.h"
#include "plugin/module.h"
#include "plugin/resulttext.h"

namespace kx {

namespace {

constexpr WORD kIconPanel = 175;
constexpr WORD kIconPanelAlt = 8011;
constexpr char kMarkerClass[] = "KxNetDiskApplication";

// One value for the whole module, not for each panel: the latest Create to set it decides which
// icon GetIcon loads.
bool g_altEdition = false;

// A null entry is no path: the whole list is refused rather than guessed at.
HRESULT CopyPaths(const StringArray* paths, std::vector<std::string>* out) {
  if (paths == nullptr || paths->count <= 0 || paths->items == nullptr) return E_FAIL;
  // Running out of memory becomes a result code, since the callers are COM methods and an
  // exception must not cross into the host.
  try {
    out->reserve(static_cast<size_t>(paths->count));
    for (int32_t i = 0; i < paths->count; ++i) {
      if (paths->items[i] == nullptr) return E_INVALIDARG;
      out->emplace_back(paths->items[i]);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace

bool AltEdition() { return g_altEdition; }

CKxNetDiskApplication::CKxNetDiskApplication(FrameMaker makeFrame)
    : makeFrame_(makeFrame), events_(static_cast<IDiskPanel*>(this), kIidIDiskPanelEvents) {
  // Paired with ModuleUnlock, the last step of the destructor.
  ModuleLock();
}

// Sinks are not counted, so they are only forgotten; the frame's event lists drop this
// object's registrations once its marker is cleared.
CKxNetDiskApplication::~CKxNetDiskApplication() {
  sinks_.Clear();
  events_.Clear();
  if (marker_ != nullptr) DestroyWindow(marker_);
  alive_.Clear();
  ModuleUnlock();
}

HRESULT KX_STDCALL CKxNetDiskApplication::QueryInterface(const Iid& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // COM tells objects apart by their IUnknown pointer, so that request must get the same pointer
  // each time, here the IDiskPanel one. The casts matter, as the interfaces can lie at different
  // addresses within the object.
  if (iid == kIidIUnknown || iid == kIidIDiskPanel) {
    *object = static_cast<IDiskPanel*>(this);
  } else if (iid == kIidIDiskPanelWindow) {
    *object = static_cast<IDiskPanelWindow*>(this);
  } else if (iid == kIidIDiskService) {
    *object = static_cast<IDiskService*>(this);
  } else if (iid == kIidIConnectionPointContainer) {
    *object = events_.Container();
  } else {
    return E_NOINTERFACE;
  }
  // Taken on this object in each successful branch, for the container of events_ as well.
  AddRef();
  return S_OK;
}

uint32_t KX_STDCALL CKxNetDiskApplication::AddRef() { return ++refs_; }

uint32_t KX_STDCALL CKxNetDiskApplication::Release() {
  // Kept in a local, because refs_ is gone after the delete.
  uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

// --- IDiskPanel

HRESULT KX_STDCALL CKxNetDiskApplication::SetCore(IKxCore* core) {
  core_ = core;
  return S_OK;
}

// maxLen does not count the terminating null, so the buffer must hold maxLen + 1 bytes: with
// maxLen 4 and a longer caption, the null goes to buffer[4].
HRESULT KX_STDCALL CKxNetDiskApplication::GetCaption(int maxLen, char* buffer) {
  if (buffer == nullptr) return E_POINTER;
  if (maxLen < 0) return E_INVALIDARG;
  std::string caption = LoadKxString(kIdsPanelCaption);
  size_t n = caption.size() < static_cast<size_t>(maxLen) ? caption.size() : static_cast<size_t>(maxLen);
  caption.copy(buffer, n);
  buffer[n] = '\0';
  return S_OK;
}

// The icon is loaded anew on each call and belongs to the caller, who must destroy it. The outputs
// are optional; an icon that nobody takes is destroyed here, and the sizes are 0 when loading
// fails.
HRESULT KX_STDCALL CKxNetDiskApplication::GetIcon(HICON* icon, int* cx, int* cy) {
  WORD id = g_altEdition ? kIconPanelAlt : kIconPanel;
  HICON loaded =
      static_cast<HICON>(LoadImageA(ModuleInstance(), MAKEINTRESOURCEA(id), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
  if (icon) *icon = loaded;
  if (cx) *cx = loaded ? 16 : 0;
  if (cy) *cy = loaded ? 16 : 0;
  if (loaded != nullptr && icon == nullptr) DestroyIcon(loaded);
  return loaded ? S_OK : E_FAIL;
}

HRESULT CKxNetDiskApplication::CreateMarkerWindow() {
  // Other programs find a user's running disk panel by this class and title. The class lives
  // in the host's executable with the system's window procedure, so it outlives this module.
  HINSTANCE host = GetModuleHandleA(nullptr);
  WNDCLASSA existing{};
  // A further panel in this process, or this module loaded again, finds the class in place and
  // reuses it.
  if (!GetClassInfoA(host, kMarkerClass, &existing)) {
    WNDCLASSA wc{};
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = host;
    wc.lpszClassName = kMarkerClass;
    if (!RegisterClassA(&wc)) return E_FAIL;
  }
  // Room for any 32-bit int: the longest, -2147483648, takes 12 bytes with its null.
  char title[16];
  std::snprintf(title, sizeof title, "%d", static_cast<int>(GetCurrentUin(core_)));
  marker_ = CreateWindowExA(0, kMarkerClass, title, WS_POPUP, 0, 0, 1, 2, nullptr, nullptr, host, nullptr);
  return marker_ ? S_OK : E_FAIL;
}

// Builds the panel in steps, and frame_ is set only after the frame has its window. When a step
// after the marker fails, the marker stays and the next attempt uses it again.
HRESULT KX_STDCALL CKxNetDiskApplication::Create(HWND parent, BOOL alternateEdition) {
  parent_ = parent;
  if (marker_ == nullptr && FAILED(CreateMarkerWindow())) return E_FAIL;
  g_altEdition = alternateEdition != 0;

  DiskFrame* frame = makeFrame_ ? makeFrame_(core_) : nullptr;
  if (frame == nullptr) return E_FAIL;
  if (!frame->CreateIn(parent, controlId_)) {
    delete frame;  // without a window nothing else would ever free it
    return E_FAIL;
  }
  frame_ = frame;
  // This object does not delete the frame from here on; the token is how Frame() learns whether
  // frame_ may still be followed.
  frameAlive_ = frame->Liveness();
  SetModuleMainWindow(frame);

  if (core_ != nullptr) {
    ComPtr<IUnknown> registered;
    // Registers this object only when the core finds no disk service, so one that is already there
    // keeps its place.
    HRESULT hr = core_->QueryService(kIidIDiskService, registered.Put());
    if (FAILED(hr) || !registered) core_->RegisterService(kIidIDiskService, static_cast<IDiskService*>(this));
  }

  frame->taskNotify.Register(this, &CKxNetDiskApplication::OnTaskNotify, alive_);
  frame->favoritesCommand.Register(this, &CKxNetDiskApplication::OnFavoritesCommand, alive_);
  return S_OK;
}

HRESULT KX_STDCALL CKxNetDiskApplication::GetControlId(UINT* id) {
  if (id == nullptr) return E_POINTER;
  *id = controlId_;
  return S_OK;
}

HRESULT KX_STDCALL CKxNetDiskApplication::SetControlId(UINT id) {
  // Has to be set before Create, which hands it to the frame; a later change only alters what
  // GetControlId reports.
  controlId_ = id;
  return S_OK;
}

// --- IDiskPanelWindow

DiskFrame* CKxNetDiskApplication::Frame() const {
  // Null before a successful Create and after the frame has ended. The token is asked first, so a
  // stale pointer is not followed.
  return frame_ != nullptr && frameAlive_ && frameAlive_->IsAlive() ? frame_ : nullptr;
}

// Stricter than Frame(): the frame object may exist while its window does not. The window methods
// go through here, whereas the requests need only the object.
HWND CKxNetDiskApplication::FrameWindow() const {
  DiskFrame* frame = Frame();
  HWND hwnd = frame ? frame->Handle() : nullptr;
  return hwnd != nullptr && IsWindow(hwnd) ? hwnd : nullptr;
}

HRESULT KX_STDCALL CKxNetDiskApplication::Move(int x, int y, int cx, int cy) {
  HWND hwnd = FrameWindow();
  if (hwnd == nullptr) return E_FAIL;
  SetWindowPos(hwnd, nullptr, x, y, cx, cy, SWP_NOACTIVATE | SWP_NOZORDER);
  return S_OK;
}

HRESULT KX_STDCALL CKxNetDiskApplication::Show(BOOL show) {
  HWND hwnd = FrameWindow();
  if (hwnd == nullptr) return E_FAIL;
  if (!show) {
    frame_->ShowFrame(false, false);
    return S_OK;
  }
  // firstShow_ is true for the first showing alone; hiding the panel before that does not use it
  // up.
  frame_->ShowFrame(true, firstShow_);
  firstShow_ = false;
  // Asked again, because showing a window runs message handlers, and the frame may have ended in
  // one of them.
  if (DiskFrame* frame = Frame()) frame->LayoutPanes();
  return S_OK;
}

HRESULT KX_STDCALL CKxNetDiskApplication::IsVisible(BOOL* visible) {
  HWND hwnd = FrameWindow();
  if (hwnd == nullptr) return E_FAIL;
  if (visible == nullptr) return E_POINTER;
  *visible = IsWindowVisible(hwnd);
  return S_OK;
}

HRESULT KX_STDCALL CKxNetDiskApplication::Enable(BOOL enable) {
  HWND hwnd = FrameWindow();
  if (hwnd == nullptr) return E_FAIL;
  EnableWindow(hwnd, enable);
  return S_OK;
}

HRESULT KX_STDCALL CKxNetDiskApplication::IsEnabled(BOOL* enabled) {
  HWND hwnd = FrameWindow();
  if (hwnd == nullptr) return E_FAIL;
  if (enabled == nullptr) return E_POINTER;
  *enabled = IsWindowEnabled(hwnd);
  return S_OK;
}

HRESULT KX_STDCALL CKxNetDiskApplication::GetWindowHandle(HWND* handle) {
  HWND hwnd = FrameWindow();
  // Written on failure too, so the caller then reads null and not an old value.
  if (handle) *handle = hwnd;
  return hwnd ? S_OK : E_FAIL;
}

HRESULT KX_STDCALL CKxNetDiskApplication::GetDefaultSize(int* cx, int* cy) {
  if (cx) *cx = defaultWidth_;
  if (cy) *cy = defaultHeight_;
  return S_OK;
}

HRESULT KX_STDCALL CKxNetDiskApplication::SetDefaultSize(int cx, int cy) {
  // Only remembered for GetDefaultSize; an open window keeps its size.
  defaultWidth_ = cx;
  defaultHeight_ = cy;
  return S_OK;
}

HRESULT KX_STDCALL CKxNetDiskApplication::SetParentWindow(const HostWindowObject* parent) {
  HWND hwnd = FrameWindow();
  if (hwnd == nullptr) return E_FAIL;
  // With a null parent, Windows makes the desktop the new parent.
  SetParent(hwnd, parent ? parent->hwnd : nullptr);
  return S_OK;
}

// --- IDiskService

HRESULT KX_STDCALL CKxNetDiskApplication::RequestPortraitUpload(LONG) {
  DiskFrame* frame = Frame();
  if (frame == nullptr) return E_FAIL;
  try {
    // E_ABORT tells a request the frame turned down from E_FAIL, which stands for no frame or an
    // exception.
    return frame->AddPortraitRequest() ? S_OK : E_ABORT;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT KX_STDCALL CKxNetDiskApplication::UploadFiles(const StringArray* paths, const int* kind) {
  DiskFrame* frame = Frame();
  if (frame == nullptr) return E_FAIL;
  std::vector<std::string> list;
  HRESULT hr = CopyPaths(paths, &list);
  if (FAILED(hr)) return hr;
  try {
    // Cookie 0 stands for no listener: Notify drops events that carry it.
    frame->AddUploadRequest(list, kind, 0);
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT KX_STDCALL CKxNetDiskApplication::UploadFilesNotify(const StringArray* paths, const int* kind,
                                                            IDiskServiceSink* sink, DWORD* cookie) {
  DiskFrame* frame = Frame();
  if (frame == nullptr) return E_FAIL;
  std::vector<std::string> list;
  // Copied before the sink is added, so a bad list leaves no sink behind.
  HRESULT hr = CopyPaths(paths, &list);
  if (FAILED(hr)) return hr;
  DWORD local = 0;
  // The sink is stored before the request is made, so an event fired while the request is being
  // added already finds its cookie. The local copy serves callers that pass no cookie pointer.
  if (FAILED(AddSink(sink, cookie, &local))) return E_FAIL;
  try {
    frame->AddUploadRequest(list, kind, local);
  } catch (...) {
    // Takes the sink back, since no request will report to it, and clears the cookie the caller
    // was given.
    sinks_.Unadvise(local);
    if (cookie) *cookie = 0;
    return E_FAIL;
  }
  return S_OK;
}

HRESULT KX_STDCALL CKxNetDiskApplication::Unadvise(DWORD cookie) { return sinks_.Unadvise(cookie); }

HRESULT KX_STDCALL CKxNetDiskApplication::RefreshFolder(DWORD folderId) {
  DiskFrame* frame = Frame();
  if (frame == nullptr) return E_FAIL;
  if (folderId == 0) return E_INVALIDARG;
  try {
    frame->AddRefreshRequest(folderId);
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CKxNetDiskApplication::AddSink(IDiskServiceSink* sink, DWORD* cookieOut, DWORD* secondCookieOut) {
  return sinks_.AddSink(sink, cookieOut, secondCookieOut);
}

// --- Frame events

// Runs inside the frame's event firing: nothing may escape into it.
void CKxNetDiskApplication::OnTaskNotify(int32_t kind, uint32_t cookie) {
  try {
    Notify(kind, cookie);
  } catch (...) {
  }
}

void CKxNetDiskApplication::Notify(int32_t kind, uint32_t cookie) {
  if (cookie == 0) return;
  DiskFrame* frame = Frame();
  if (frame == nullptr) return;
  // The event brings only a kind and a cookie. The name, byte counts, speed and result are read
  // from the engine's state now, so they describe what it holds at this moment.
  UploadEngineState engine = frame->UploadEngine();
  fileName_ = engine.filePath;
  // The sink gets this local copy, which a nested event cannot change by assigning fileName_. It
  // goes with a length and no terminating null; an empty name has length 0 and perhaps a null
  // pointer.
  const std::vector<char> name(fileName_.begin(), fileName_.end());
  const int nameLength = static_cast<int>(name.size());
  const SinkRecord* record = sinks_.Find(cookie);
  // The sink may unadvise while it is called: nothing of the record is used after the call.
  IDiskServiceSink* sink = record ? record->sink : nullptr;
  if (sink == nullptr) return;
  const DWORD sinkCookie = cookie;
  // Progress is bytes done over the total, so 512 of 2048 gives 0.25. Kinds other than these two
  // reach no sink.
  if (kind == kTaskNotifyProgress) {
    // A file of unknown or zero size has made no measurable progress yet.
    fraction_ =
        engine.bytesTotal ? static_cast<double>(engine.bytesDone) / static_cast<double>(engine.bytesTotal) : 0.0;
    speed_ = engine.speed;
    const int speed = speed_;
    sink->OnProgress(&sinkCookie, &fraction_, &speed, name.data(), &nameLength);
  } else if (kind == kTaskNotifyEnded) {
    resultCode_ = engine.resultCode;
    const int code = resultCode_;
    std::string text = UploadResultText(code);
    const std::vector<char> textBytes(text.begin(), text.end());
    const int textLength = static_cast<int>(textBytes.size());
    sink->OnResult(&sinkCookie, &code, textBytes.data(), &textLength, name.data(), &nameLength);
  }
}

// Opening the favourites is optional: without a core or the host's service, the command does
// nothing. The service arrives as a plain IUnknown, so it must still be asked for the interface.
void CKxNetDiskApplication::OnFavoritesCommand() {
  if (core_ == nullptr) return;
  ComPtr<IUnknown> service;
  if (FAILED(core_->QueryService(kIidIHostFavorites, service.Put())) || !service) return;
  ComPtr<IHostFavorites> favorites;
  if (FAILED(service->QueryInterface(kIidIHostFavorites, favorites.PutVoid())) || !favorites) return;
  favorites->OpenOrganizer();
}

}  // namespace kx
