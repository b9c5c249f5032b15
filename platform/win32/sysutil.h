// Small Win32-only helpers: shell type names, the clipboard, paint pumping, stream reads and
// transparent icon drawing.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <objidl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kx {

// IUnknown of a COM object with one interface: one reference at creation, deleted with the
// last.
template <typename I, const IID& kIid>
class UnknownOf : public I {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIid)) {
      *object = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 protected:
  UnknownOf() = default;
  virtual ~UnknownOf() = default;

 private:
  LONG refs_ = 1;
};

// A data object whose formats are global memory, for the clipboard and for drags: it offers
// its formats in order and renders one when it is asked for.
class GlobalDataObject : public UnknownOf<IDataObject, IID_IDataObject> {
 public:
  explicit GlobalDataObject(std::vector<CLIPFORMAT> formats) : formats_(std::move(formats)) {}

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override;
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 protected:
  // The bytes of one of the formats; false when it cannot be given now.
  virtual bool Render(CLIPFORMAT format, std::string* bytes) const = 0;

 private:
  std::vector<CLIPFORMAT> formats_;
};

// The shell's type name for the name's extension; the file itself is not touched.
std::string GetShellTypeName(const std::string& fileName);
// Puts the text on the clipboard as plain text through an OLE data object. Needs OLE initialised.
bool SetClipboardText(const std::string& text);
// The operating system's platform id (2 for the NT family), asked once.
int GetPlatformId();
// Removes and dispatches at most two pending WM_PAINT messages of this thread.
void PumpPaintMessages();
// n when n bytes were read from the current position, 0 when fewer are left or a read fails.
uint32_t ReadStreamFully(IStream* stream, uint32_t n, void* buffer);

enum class IconBlit { Auto, TransparentBlt, Mask };
// Draws a 16x16 icon into `rect`, leaving out the pixels of the transparent colour.
void DrawTransparentIcon(HDC dc, HICON icon, const RECT& rect, COLORREF transparent, IconBlit how = IconBlit::Auto);

}  // namespace kx
