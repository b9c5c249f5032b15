/*
 * Draws round faces with GDI into masked image lists and hands them out through COM objects.
 * CreateFaceImages prepares the common controls and makes a FaceImages, which builds the list of a
 * kind on its first request and keeps it for later ones. MakeFaces runs through the faces and
 * their states, and DrawFace paints one picture and its mask. The finished list belongs to an
 * ImageHolder, which destroys it when it goes itself.
 */
#include "host/win32/faces.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <new>

#include "platform/comobject.h"

namespace kx {

namespace {

constexpr int kSide = 16;

// GetImageList lends the handle and makes no copy, so a caller must keep its reference to the
// holder for as long as it uses the list.
class ImageHolder final : public ComObject<IKxImageHolder> {
 public:
  explicit ImageHolder(HIMAGELIST list) : list_(list) {}
  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIKxImageHolder, object);
  }
  HRESULT KX_STDCALL GetImageList(void** handle) override {
    if (handle == nullptr) return E_POINTER;
    *handle = list_;
    return S_OK;
  }
  HRESULT KX_STDCALL GetImageCount(int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = ImageList_GetImageCount(list_);
    return S_OK;
  }

 private:
  ~ImageHolder() override { ImageList_Destroy(list_); }
  HIMAGELIST list_;
};

// A colour of its own for each face.
COLORREF FaceColour(int face) { return RGB(48 + (face * 53) % 192, 48 + (face * 97) % 192, 48 + (face * 151) % 192); }

// The weights add up to 100, so the result stays within 0 to 255. Face 1, RGB(101, 145, 199),
// becomes 137 in all three channels.
COLORREF Grey(COLORREF c) {
  int y = (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100;
  return RGB(y, y, y);
}

// A round face; status 20 adds a yellow mark, status 30 is grey.
void DrawFace(HDC colour, HDC mask, int face, int state, int inset) {
  RECT all = {0, 0, kSide, kSide};
  FillRect(colour, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // White mask pixels are transparent and black ones opaque, so each shape is drawn twice: in its
  // colour, and in black on the mask.
  FillRect(mask, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  COLORREF c = state == 2 ? Grey(FaceColour(face)) : FaceColour(face);
  HBRUSH brush = CreateSolidBrush(c);
  HGDIOBJ oldBrush = SelectObject(colour, brush);
  HGDIOBJ oldPen = SelectObject(colour, GetStockObject(NULL_PEN));
  // With the null pen the shape loses a pixel at the right and bottom, which the + 1 makes up:
  // inset 3 gives the corners 3 and 14.
  Ellipse(colour, inset, inset, kSide - inset + 1, kSide - inset + 1);
  SelectObject(mask, GetStockObject(BLACK_BRUSH));
  SelectObject(mask, GetStockObject(NULL_PEN));
  Ellipse(mask, inset, inset, kSide - inset + 1, kSide - inset + 1);
  if (state == 1) {
    HBRUSH yellow = CreateSolidBrush(RGB(255, 200, 0));
    SelectObject(colour, yellow);
    Ellipse(colour, kSide - 7, kSide - 7, kSide + 1, kSide + 1);
    Ellipse(mask, kSide - 7, kSide - 7, kSide + 1, kSide + 1);
    // A brush must be out of the context before it is deleted, so the face brush goes back in
    // first.
    SelectObject(colour, brush);
    DeleteObject(yellow);
  }
  SelectObject(colour, oldPen);
  SelectObject(colour, oldBrush);
  DeleteObject(brush);
}

HIMAGELIST MakeFaces(int inset) {
  HIMAGELIST list = ImageList_Create(kSide, kSide, ILC_COLOR24 | ILC_MASK, kFaceCount * kImagesPerFace, 0);
  if (list == nullptr) return nullptr;
  HDC screen = GetDC(nullptr);
  HDC colourDc = CreateCompatibleDC(screen);
  HDC maskDc = CreateCompatibleDC(screen);
  HBITMAP colour = CreateCompatibleBitmap(screen, kSide, kSide);
  HBITMAP mask = CreateBitmap(kSide, kSide, 1, 1, nullptr);
  bool ok = colourDc && maskDc && colour && mask;
  for (int i = 0; ok && i < kFaceCount * kImagesPerFace; ++i) {
    HGDIOBJ oldColour = SelectObject(colourDc, colour);
    HGDIOBJ oldMask = SelectObject(maskDc, mask);
    // Image 65 is face 21 in state 2, which DrawFace paints grey.
    DrawFace(colourDc, maskDc, i / kImagesPerFace, i % kImagesPerFace, inset);
    // Both bitmaps leave their contexts before the add, since ImageList_Add cannot work on a
    // bitmap that is still selected.
    SelectObject(colourDc, oldColour);
    SelectObject(maskDc, oldMask);
    ok = ImageList_Add(list, colour, mask) >= 0;
  }
  if (mask) DeleteObject(mask);
  if (colour) DeleteObject(colour);
  if (maskDc) DeleteDC(maskDc);
  if (colourDc) DeleteDC(colourDc);
  ReleaseDC(nullptr, screen);
  if (!ok) {
    ImageList_Destroy(list);
    return nullptr;
  }
  return list;
}

class FaceImages final : public ComObject<IKxFaceImages> {
 public:
  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIKxFaceImages, object);
  }
  HRESULT KX_STDCALL GetFaceImages(int32_t kind, IKxImageHolder** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (kind != kFaceKindSmall && kind != kFaceKindFriend) return E_INVALIDARG;
    // A reference to the member, so that Put() below fills the cache itself.
    ComPtr<IKxImageHolder>& held = kind == kFaceKindSmall ? small_ : friends_;
    if (!held) {
      // Small faces are drawn with a margin, friend faces fill their square.
      HIMAGELIST list = MakeFaces(kind == kFaceKindSmall ? 3 : 0);
      if (list == nullptr) return E_OUTOFMEMORY;
      HRESULT hr = NewComObject<ImageHolder>(held.Put(), list);
      // No holder owns the list when its creation fails, so it is destroyed here.
      if (FAILED(hr)) {
        ImageList_Destroy(list);
        return hr;
      }
    }
    // The caller gets a reference of its own; the cached one stays for the next request.
    held->AddRef();
    *out = held.Get();
    return S_OK;
  }

 private:
  ~FaceImages() override = default;
  ComPtr<IKxImageHolder> small_;
  ComPtr<IKxImageHolder> friends_;
};

}  // namespace

HRESULT CreateFaceImages(IKxFaceImages** out) {
  if (out == nullptr) return E_POINTER;
  // The static initialiser runs once, however many objects are created.
  static const bool controls = [] {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    return InitCommonControlsEx(&icc) != FALSE;
  }();
  (void)controls;
  return NewComObject<FaceImages>(out);
}

}  // namespace kx
