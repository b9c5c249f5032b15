#include "notepad/notepadedit.h"

#include <ole2.h>
#include <richedit.h>
#include <richole.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "kx_string_ids.h"
#include "notepad/notepadrules.h"
#include "platform/strings.h"
#include "res/notepad_ids.h"

namespace kx {
namespace {

constexpr UINT kCmdCut = 57635, kCmdCopy = 57634, kCmdPaste = 57637, kCmdUndo = 57643, kCmdFont = 57696;
constexpr UINT kCmdInsertBitmap = 32842;
constexpr UINT kDateIds[] = {32830, 32831, 32832, 32829};
constexpr UINT kTimeIds[] = {32846, 32833, 32834, 32835};
// The weekday is added to the id of Sunday.
static_assert(kIdsSaturday == kIdsSunday + 6, "the weekday texts are numbered in a row");

// The pictures a note may carry: static metafile, DIB and enhanced metafile.
const CLSID kPictureClasses[] = {
    {0x00000315, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}},
    {0x00000316, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}},
    {0x00000319, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}},
};

struct StringReader {
  const std::string* text;
  size_t at;
};

DWORD CALLBACK ReadFromString(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* got) {
  auto* r = reinterpret_cast<StringReader*>(cookie);
  const size_t left = r->text->size() - r->at;
  const size_t n = left < static_cast<size_t>(wanted) ? left : static_cast<size_t>(wanted);
  std::memcpy(buffer, r->text->data() + r->at, n);
  r->at += n;
  *got = static_cast<LONG>(n);
  return 0;
}

DWORD CALLBACK WriteToString(DWORD_PTR cookie, LPBYTE buffer, LONG count, LONG* written) {
  reinterpret_cast<std::string*>(cookie)->append(reinterpret_cast<const char*>(buffer), count);
  *written = count;
  return 0;
}

DWORD CALLBACK ReadFromFile(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* got) {
  DWORD n = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(cookie), buffer, static_cast<DWORD>(wanted), &n, nullptr)) return 1;
  *got = static_cast<LONG>(n);
  return 0;
}

// A data object with one DIB, from which OLE makes a static picture (never an active object).
class DibData : public IDataObject {
 public:
  explicit DibData(HGLOBAL dib) : dib_(dib) {}
  virtual ~DibData() { GlobalFree(dib_); }
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDataObject) {
      *out = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }
  STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format->cfFormat != CF_DIB || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    const SIZE_T size = GlobalSize(dib_);
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(GlobalLock(copy), GlobalLock(dib_), size);
    GlobalUnlock(dib_);
    GlobalUnlock(copy);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = copy;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryGetData(FORMATETC* format) override {
    return format->cfFormat == CF_DIB && (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
  }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  HGLOBAL dib_;
  ULONG refs_ = 1;
};

bool NewMemoryStorage(IStorage** storage) {
  ILockBytes* bytes = nullptr;
  if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes))) return false;
  const HRESULT hr =
      StgCreateDocfileOnILockBytes(bytes, STGM_SHARE_EXCLUSIVE | STGM_CREATE | STGM_READWRITE, 0, storage);
  bytes->Release();
  return SUCCEEDED(hr);
}

}  // namespace

struct CNotepadRichEdit::Callback : public IRichEditOleCallback {
  virtual ~Callback() = default;
  ULONG refs = 1;
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IRichEditOleCallback) {
      *out = static_cast<IRichEditOleCallback*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG n = --refs;
    if (!n) delete this;
    return n;
  }
  STDMETHODIMP GetNewStorage(LPSTORAGE* storage) override {
    return NewMemoryStorage(storage) ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP GetInPlaceContext(LPOLEINPLACEFRAME*, LPOLEINPLACEUIWINDOW*, LPOLEINPLACEFRAMEINFO) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP ShowContainerUI(BOOL) override { return E_NOTIMPL; }
  // A note from a friend could carry an object that starts a program when it is activated:
  // only pictures are let in.
  STDMETHODIMP QueryInsertObject(LPCLSID clsid, LPSTORAGE, LONG) override {
    return clsid && IsPictureClass(*clsid) ? S_OK : S_FALSE;
  }
  STDMETHODIMP DeleteObject(LPOLEOBJECT) override { return S_OK; }
  STDMETHODIMP QueryAcceptData(LPDATAOBJECT, CLIPFORMAT*, DWORD, BOOL, HGLOBAL) override { return S_OK; }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetClipboardData(CHARRANGE*, DWORD, LPDATAOBJECT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetDragDropEffect(BOOL, DWORD, LPDWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetContextMenu(WORD, LPOLEOBJECT, CHARRANGE*, HMENU*) override { return E_NOTIMPL; }
};

CNotepadRichEdit::CNotepadRichEdit() = default;

CNotepadRichEdit::~CNotepadRichEdit() {
  if (hwnd()) {
    SendMessageA(hwnd(), EM_SETOLECALLBACK, 0, 0);
    Destroy();
  }
  if (callback_) callback_->Release();
  if (!scratch_.empty()) DeleteFileA(scratch_.c_str());
}

bool CNotepadRichEdit::IsPictureClass(const CLSID& clsid) {
  for (const CLSID& c : kPictureClasses) {
    if (IsEqualCLSID(c, clsid)) return true;
  }
  return false;
}

bool CNotepadRichEdit::CreateEditor(HWND parent, const RECT& rect, const std::string& tempFolder) {
  // The system folder only: never a riched20.dll that lies beside the program.
  static HMODULE library = LoadLibraryExA("riched20.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!library) return false;
  HWND edit = CreateWindowExA(0, "RICHEDIT20A", "",
                              WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_NOHIDESEL | ES_WANTRETURN,
                              rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parent,
                              reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IDC_NOTEPAD_EDITOR)), nullptr, nullptr);
  if (!edit || !Attach(edit)) return false;
  scratch_ = tempFolder.empty() ? std::string() : tempFolder + "\\Notepad.dat";
  callback_ = new (std::nothrow) Callback;
  if (callback_) SendMessageA(edit, EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(callback_));
  const LRESULT mask = SendMessageA(edit, EM_GETEVENTMASK, 0, 0);
  SendMessageA(edit, EM_SETEVENTMASK, 0, mask | ENM_LINK | ENM_CHANGE);
  SendMessageA(edit, EM_AUTOURLDETECT, TRUE, 0);
  SendMessageA(edit, EM_EXLIMITTEXT, 0, 16 * 1024 * 1024);
  return true;
}

std::string CNotepadRichEdit::StreamOutRtf() const {
  std::string out;
  EDITSTREAM stream = {reinterpret_cast<DWORD_PTR>(&out), 0, WriteToString};
  SendMessageA(hwnd(), EM_STREAMOUT, SF_RTF, reinterpret_cast<LPARAM>(&stream));
  return out;
}

bool CNotepadRichEdit::StreamInRtf(const std::string& rtf) {
  StringReader reader = {&rtf, 0};
  EDITSTREAM stream = {reinterpret_cast<DWORD_PTR>(&reader), 0, ReadFromString};
  SendMessageA(hwnd(), EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
  return stream.dwError == 0;
}

bool CNotepadRichEdit::InsertText(const std::string& text) {
  StringReader reader = {&text, 0};
  EDITSTREAM stream = {reinterpret_cast<DWORD_PTR>(&reader), 0, ReadFromString};
  SendMessageA(hwnd(), EM_STREAMIN, SF_TEXT | SFF_SELECTION, reinterpret_cast<LPARAM>(&stream));
  return stream.dwError == 0;
}

bool CNotepadRichEdit::InsertTextFromFile(HANDLE file) {
  EDITSTREAM stream = {reinterpret_cast<DWORD_PTR>(file), 0, ReadFromFile};
  SendMessageA(hwnd(), EM_STREAMIN, SF_TEXT | SFF_SELECTION, reinterpret_cast<LPARAM>(&stream));
  return stream.dwError == 0;
}

std::string CNotepadRichEdit::Text() const {
  // The length counts characters; a double-byte text needs up to twice as many bytes.
  const int n = GetWindowTextLengthA(hwnd());
  std::string text(static_cast<size_t>(n) * 2 + 2, '\0');
  text.resize(static_cast<size_t>(GetWindowTextA(hwnd(), text.data(), static_cast<int>(text.size()))));
  return text;
}

std::string CNotepadRichEdit::TextRange(LONG first, LONG last) const {
  if (last <= first) return {};
  std::vector<char> buffer(static_cast<size_t>(last - first) * 2 + 2, '\0');
  TEXTRANGEA range = {{first, last}, buffer.data()};
  const LRESULT n = SendMessageA(hwnd(), EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range));
  return std::string(buffer.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

int CNotepadRichEdit::ObjectCount() const {
  IRichEditOle* ole = nullptr;
  if (!SendMessageA(hwnd(), EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole)) || !ole) return 0;
  const int n = static_cast<int>(ole->GetObjectCount());
  ole->Release();
  return n;
}

UINT CNotepadRichEdit::CheckBitmapFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return kIdsNoteCannotOpen;
  unsigned char header[6] = {};
  const size_t got = std::fread(header, 1, sizeof header, f);
  std::fseek(f, 0, SEEK_END);
  const long length = std::ftell(f);
  std::fclose(f);
  if (got < 2 || header[0] != 'B' || header[1] != 'M') return kIdsNoteNotBmp;
  const uint32_t stated = header[2] | (header[3] << 8) | (header[4] << 16) | (uint32_t{header[5]} << 24);
  if (got < 6 || length < 0 || stated != static_cast<uint32_t>(length)) return kIdsNoteDamaged;
  return 0;
}

bool CNotepadRichEdit::InsertBitmapFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<unsigned char> bytes;
  unsigned char chunk[4096];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  constexpr size_t kFileHeader = 14;
  if (bytes.size() <= kFileHeader + sizeof(BITMAPINFOHEADER)) return false;
  HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE, bytes.size() - kFileHeader);
  if (!dib) return false;
  std::memcpy(GlobalLock(dib), bytes.data() + kFileHeader, bytes.size() - kFileHeader);
  GlobalUnlock(dib);
  DibData* data = new (std::nothrow) DibData(dib);
  if (!data) {
    GlobalFree(dib);
    return false;
  }
  bool done = false;
  IRichEditOle* ole = nullptr;
  IStorage* storage = nullptr;
  IOleClientSite* site = nullptr;
  IOleObject* object = nullptr;
  if (SendMessageA(hwnd(), EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole)) && ole &&
      NewMemoryStorage(&storage) && SUCCEEDED(ole->GetClientSite(&site))) {
    FORMATETC format = {CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    if (SUCCEEDED(OleCreateStaticFromData(data, IID_IOleObject, OLERENDER_FORMAT, &format, site, storage,
                                          reinterpret_cast<void**>(&object)))) {
      REOBJECT re = {};
      re.cbStruct = sizeof re;
      object->GetUserClassID(&re.clsid);
      re.cp = REO_CP_SELECTION;
      re.dvaspect = DVASPECT_CONTENT;
      re.poleobj = object;
      re.pstg = storage;
      re.polesite = site;
      re.dwFlags = REO_BELOWBASELINE;
      // The picture goes to the end of the text, wherever the caret was.
      const LONG end = GetWindowTextLengthA(hwnd());
      CHARRANGE at = {end, end};
      SendMessageA(hwnd(), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&at));
      done = SUCCEEDED(ole->InsertObject(&re));
      SendMessageA(hwnd(), EM_SCROLLCARET, 0, 0);
    }
  }
  if (object) object->Release();
  if (site) site->Release();
  if (storage) storage->Release();
  if (ole) ole->Release();
  data->Release();
  return done;
}

void CNotepadRichEdit::ShowContextMenu(POINT screen) {
  time_t now = time(nullptr);
  tm local = *localtime(&now);
  char text[64];
  HMENU date = CreatePopupMenu();
  HMENU clock = CreatePopupMenu();
  const int y = local.tm_year + 1900, mo = local.tm_mon + 1, d = local.tm_mday;
  std::snprintf(text, sizeof text, "%d%02d%02d", y, mo, d);
  AppendMenuA(date, MF_STRING, kDateIds[0], text);
  std::snprintf(text, sizeof text, "%d-%02d-%02d", y, mo, d);
  AppendMenuA(date, MF_STRING, kDateIds[1], text);
  std::snprintf(text, sizeof text, LoadKxString(kIdsNoteDateChinese).c_str(), y, mo, d);
  const std::string plain = text;
  AppendMenuA(date, MF_STRING, kDateIds[2], plain.c_str());
  const std::string withDay = plain + "(" + LoadKxString(kIdsSunday + static_cast<UINT>(local.tm_wday)) + ")";
  AppendMenuA(date, MF_STRING, kDateIds[3], withDay.c_str());
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  AppendMenuA(clock, MF_STRING, kTimeIds[0], text);
  std::snprintf(text, sizeof text, LoadKxString(kIdsNoteTimeChinese).c_str(), local.tm_hour, local.tm_min,
                local.tm_sec);
  const std::string hms = text;
  AppendMenuA(clock, MF_STRING, kTimeIds[1], hms.c_str());
  std::snprintf(text, sizeof text, "%02d_%02d_%02d", local.tm_hour, local.tm_min, local.tm_sec);
  AppendMenuA(clock, MF_STRING, kTimeIds[2], text);
  LocalTime t;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec;
  AppendMenuA(clock, MF_STRING, kTimeIds[3], TimeTextAmPm(t).c_str());

  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_STRING, kCmdCut, LoadKxString(kIdsNoteCut).c_str());
  AppendMenuA(menu, MF_STRING, kCmdCopy, LoadKxString(kIdsNoteCopy).c_str());
  const bool canPaste = SendMessageA(hwnd(), EM_CANPASTE, 0, 0) != 0;
  AppendMenuA(menu, MF_STRING | (canPaste ? 0 : MF_GRAYED), kCmdPaste, LoadKxString(kIdsNotePaste).c_str());
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  const bool canUndo = SendMessageA(hwnd(), EM_CANUNDO, 0, 0) != 0;
  AppendMenuA(menu, MF_STRING | (canUndo ? 0 : MF_GRAYED), kCmdUndo, LoadKxString(kIdsNoteUndo).c_str());
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_STRING, kCmdFont, LoadKxString(kIdsNoteFont).c_str());
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_STRING, kCmdInsertBitmap, LoadKxString(kIdsNoteInsertBitmap).c_str());
  AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(date), LoadKxString(kIdsNoteInsertDate).c_str());
  AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(clock), LoadKxString(kIdsNoteInsertTime).c_str());
  const UINT id = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, hwnd(), nullptr));
  // The texts are taken before the menu goes.
  char chosen[64] = {};
  if (id) GetMenuStringA(menu, id, chosen, sizeof chosen, MF_BYCOMMAND);
  DestroyMenu(menu);
  switch (id) {
    case 0:
      return;
    case kCmdCut:
      SendMessageA(hwnd(), WM_CUT, 0, 0);
      return;
    case kCmdCopy:
      SendMessageA(hwnd(), WM_COPY, 0, 0);
      return;
    case kCmdPaste:
      SendMessageA(hwnd(), WM_PASTE, 0, 0);
      return;
    case kCmdUndo:
      SendMessageA(hwnd(), EM_UNDO, 0, 0);
      return;
    default:
      break;
  }
  if (id == kCmdFont || id == kCmdInsertBitmap) {
    SendMessageA(GetParent(hwnd()), WM_COMMAND, id, 0);
    return;
  }
  if (chosen[0]) InsertText(chosen);
}

LRESULT CNotepadRichEdit::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_KEYDOWN:
      if (GetKeyState(VK_CONTROL) < 0 && onShortcut && onShortcut(static_cast<UINT>(wParam))) return 0;
      break;
    case WM_RBUTTONUP: {
      POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      ClientToScreen(hwnd(), &p);
      ShowContextMenu(p);
      return 0;
    }
    case WM_KILLFOCUS:
      SendMessageA(hwnd(), EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&saved_));
      break;
    case WM_SETFOCUS: {
      const LRESULT r = Window::OnMessage(msg, wParam, lParam);
      SendMessageA(hwnd(), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&saved_));
      return r;
    }
    default:
      break;
  }
  return Window::OnMessage(msg, wParam, lParam);
}

}  // namespace kx
