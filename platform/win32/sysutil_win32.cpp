#include "platform/win32/sysutil.h"
// After windows.h, which they need.
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <new>

namespace kx {
namespace {

// Most bytes asked of a stream at once, 512 KiB. A smaller piece would let ReadStreamFully serve
// paint messages more often.
constexpr uint32_t kStreamPiece = 524288;

// The text with its terminating zero, handed to the clipboard.
class TextDataObject final : public GlobalDataObject {
 public:
  explicit TextDataObject(const std::string& text) : GlobalDataObject({CF_TEXT}), text_(text) {}

 private:
  bool Render(CLIPFORMAT, std::string* bytes) const override {
    bytes->assign(text_.c_str(), text_.size() + 1);
    return true;
  }
  std::string text_;
};

void DrawWithTransparentBlt(HDC dc, HDC image, const RECT& rect, COLORREF transparent) {
  TransparentBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, image, 0, 0, 16, 16,
                 transparent);
}

// Mask with 1 where the image has the transparent colour: keep the destination there, then
// paint the image with its transparent pixels turned black.
void DrawWithMask(HDC dc, HDC image, const RECT& rect, COLORREF transparent) {
  HDC maskDc = CreateCompatibleDC(dc);
  HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);
  HGDIOBJ oldMask = SelectObject(maskDc, mask);
  const COLORREF oldBk = SetBkColor(image, transparent);
  // A copy from colour to monochrome writes 1 where the pixel equals the source's background
  // colour and 0 elsewhere, which is why that colour is set just before.
  BitBlt(maskDc, 0, 0, 16, 16, image, 0, 0, SRCCOPY);
  SetBkColor(image, oldBk);
  // Black out the transparent pixels of the image.
  const COLORREF oldImageBk = SetBkColor(image, RGB(255, 255, 255));
  const COLORREF oldImageText = SetTextColor(image, RGB(0, 0, 0));
  // The mask expands to white for 1 and black for 0 under the colours just set. The operation
  // keeps destination AND NOT source, so white blacks a pixel out and black leaves it.
  BitBlt(image, 0, 0, 16, 16, maskDc, 0, 0, 0x00220326 /* DSna */);
  SetBkColor(image, oldImageBk);
  SetTextColor(image, oldImageText);

  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  const COLORREF oldDcBk = SetBkColor(dc, RGB(255, 255, 255));
  const COLORREF oldDcText = SetTextColor(dc, RGB(0, 0, 0));
  // The AND must come before the OR. Under a transparent pixel, D AND white stays D, and D OR
  // black is still D. Under an icon pixel of colour C, D AND black is black, and the OR then gives
  // C.
  StretchBlt(dc, rect.left, rect.top, w, h, maskDc, 0, 0, 16, 16, SRCAND);
  StretchBlt(dc, rect.left, rect.top, w, h, image, 0, 0, 16, 16, SRCPAINT);
  SetBkColor(dc, oldDcBk);
  SetTextColor(dc, oldDcText);

  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(maskDc, oldMask);
  DeleteObject(mask);
  DeleteDC(maskDc);
}

}  // namespace

HRESULT GlobalDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (!format || !medium) return E_INVALIDARG;
  const HRESULT hr = QueryGetData(format);
  if (hr != S_OK) return hr;
  std::string bytes;
  if (!Render(format->cfFormat, &bytes)) return DV_E_FORMATETC;
  HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
  if (!global) return E_OUTOFMEMORY;
  void* p = GlobalLock(global);
  if (!p) {
    GlobalFree(global);
    return E_OUTOFMEMORY;
  }
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  GlobalUnlock(global);
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = global;
  medium->pUnkForRelease = nullptr;
  return S_OK;
}

HRESULT GlobalDataObject::QueryGetData(FORMATETC* format) {
  if (!format) return E_INVALIDARG;
  bool offered = false;
  for (CLIPFORMAT f : formats_) offered = offered || f == format->cfFormat;
  if (!offered) return DV_E_FORMATETC;
  if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
  if (format->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  return S_OK;
}

HRESULT GlobalDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
  if (out) out->ptd = nullptr;
  return E_NOTIMPL;
}

HRESULT GlobalDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (direction != DATADIR_GET) return E_NOTIMPL;
  std::vector<FORMATETC> list;
  for (CLIPFORMAT f : formats_) list.push_back({f, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
  return SHCreateStdEnumFmtEtc(static_cast<UINT>(list.size()), list.data(), out);
}

std::string GetShellTypeName(const std::string& fileName) {
  SHFILEINFOA info = {};
  if (!SHGetFileInfoA(fileName.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof(info),
                      SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES)) {
    return std::string();
  }
  return info.szTypeName;
}

bool SetClipboardText(const std::string& text) {
  TextDataObject* data = new (std::nothrow) TextDataObject(text);
  if (!data) return false;
  HRESULT hr = OleSetClipboard(data);
  // Render now, so that the text stays after the module is gone.
  if (SUCCEEDED(hr)) hr = OleFlushClipboard();
  // Drops the creator's reference whether or not the clipboard took the object; OLE holds its own.
  data->Release();
  return SUCCEEDED(hr);
}

int GetPlatformId() {
  // Initialised on the first call and kept, the 0 of a failed query included; Auto then draws with
  // the mask.
  static const int id = [] {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    const BOOL ok = GetVersionExA(&info);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    return ok ? static_cast<int>(info.dwPlatformId) : 0;
  }();
  return id;
}

void PumpPaintMessages() {
  MSG msg;
  // The limit matters: Windows keeps producing WM_PAINT while a window has an invalid area, so a
  // handler that does not validate it would hold an open loop forever.
  for (int i = 0; i < 2 && PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++i) {
    DispatchMessageA(&msg);
  }
}

uint32_t ReadStreamFully(IStream* stream, uint32_t n, void* buffer) {
  if (!stream || (!buffer && n > 0)) return 0;
  STATSTG stat = {};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return 0;
  LARGE_INTEGER zero = {};
  ULARGE_INTEGER position = {};
  if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &position))) return 0;
  // The first test guards the unsigned subtraction, which would wrap for a position past the end.
  // With size 100 and position 90, 10 bytes are left, so asking for 11 returns 0.
  if (position.QuadPart > stat.cbSize.QuadPart || stat.cbSize.QuadPart - position.QuadPart < n) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  for (uint32_t done = 0; done < n;) {
    PumpPaintMessages();
    const uint32_t piece = n - done < kStreamPiece ? n - done : kStreamPiece;
    ULONG got = 0;
    // A short piece fails the whole read; the buffer may then be partly filled although the result
    // is 0.
    if (FAILED(stream->Read(out + done, piece, &got)) || got != piece) return 0;
    done += piece;
  }
  return n;
}

void DrawTransparentIcon(HDC dc, HICON icon, const RECT& rect, COLORREF transparent, IconBlit how) {
  if (!dc || !icon) return;
  HDC image = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 16, 16);
  HGDIOBJ oldBitmap = SelectObject(image, bitmap);
  HBRUSH back = CreateSolidBrush(transparent);
  RECT all = {0, 0, 16, 16};
  // Filled before the icon is drawn, so pixels the icon leaves bare hold exactly the colour that
  // the copy skips.
  FillRect(image, &all, back);
  DeleteObject(back);
  DrawIconEx(image, 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL);
  if (how == IconBlit::Auto) how = GetPlatformId() == 2 ? IconBlit::TransparentBlt : IconBlit::Mask;
  if (how == IconBlit::TransparentBlt) {
    DrawWithTransparentBlt(dc, image, rect, transparent);
  } else {
    DrawWithMask(dc, image, rect, transparent);
  }
  SelectObject(image, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(image);
}

}  // namespace kx
