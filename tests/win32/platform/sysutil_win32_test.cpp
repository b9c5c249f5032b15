/*
 * Checks the Win32 helpers by reading their results back through plain system calls: clipboard
 * data, storage media, stream bytes and pixels. The data object test follows one object from
 * format listing through rendering to its last release, with a flag outside the object reporting
 * its destruction. The paint test counts WM_PAINT in a global that its window procedure raises.
 * Handles, media and interfaces obtained on the way are given back by the test that asked for
 * them.
 */
#include <gtest/gtest.h>
#include <ole2.h>

#include <string>
#include <vector>

#include "platform/textcodec.h"
#include "platform/win32/sysutil.h"

namespace kx {
namespace {

// The folder does not exist, so the type name has to come from the path's text and not from a file
// on disk.
TEST(SysUtilWin32, ShellTypeNameNeedsNoFile) {
  EXPECT_FALSE(GetShellTypeName("C:\\no\\such\\folder\\notes.txt").empty());
}

// 2 is VER_PLATFORM_WIN32_NT.
TEST(SysUtilWin32, PlatformIdIsNtFamily) { EXPECT_EQ(GetPlatformId(), 2); }

TEST(SysUtilWin32, ClipboardGetsPlainText) {
  ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
  const std::string text = Gbk("网络硬盘 link");
  ASSERT_TRUE(SetClipboardText(text));
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_TEXT);
  ASSERT_NE(data, nullptr);
  // Copied while locked: the handle belongs to the clipboard, so the test must neither free it nor
  // read it after CloseClipboard.
  const std::string got(static_cast<const char*>(GlobalLock(data)));
  GlobalUnlock(data);
  CloseClipboard();
  EXPECT_EQ(got, text);
  OleUninitialize();
}

// Offers a text and a private format; the private one only while `ready`.
class TwoFormats final : public GlobalDataObject {
 public:
  // The order of this list is the order in which the enumerator must hand the formats out.
  // Registered format numbers fit in 16 bits, so the cast loses nothing.
  TwoFormats(UINT own, bool* gone) : GlobalDataObject({CF_TEXT, static_cast<CLIPFORMAT>(own)}), own_(own), gone_(gone) {}
  // The flag lives in the test, so it can still be read once the object is gone.
  ~TwoFormats() override { *gone_ = true; }
  bool ready = false;

 private:
  bool Render(CLIPFORMAT format, std::string* bytes) const override {
    if (format == CF_TEXT) {
      *bytes = std::string("text", 5);
      return true;
    }
    // Refusing here is how an offered format becomes unavailable for the moment; the caller of
    // GetData then gets DV_E_FORMATETC.
    if (format != own_ || !ready) return false;
    *bytes = std::string("\x01\x00own", 5);
    return true;
  }
  UINT own_;
  bool* gone_;
};

TEST(SysUtilWin32, AGlobalDataObjectOffersItsFormatsInOrderAndRendersThemOnRequest) {
  const UINT own = RegisterClipboardFormatA("KxTest_Own");
  bool gone = false;
  auto* data = new TwoFormats(own, &gone);

  IEnumFORMATETC* formats = nullptr;
  ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
  // Room for one more than is offered, so a count of 2 shows that the enumerator stops at its end.
  FORMATETC got[3] = {};
  ULONG n = 0;
  formats->Next(3, got, &n);
  formats->Release();
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(got[0].cfFormat, CF_TEXT);
  EXPECT_EQ(got[1].cfFormat, static_cast<CLIPFORMAT>(own));
  EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, &formats), E_NOTIMPL);

  // Every refused request differs from the first in a single field, so the error code shows which
  // field was judged.
  struct Case {
    const char* what;
    FORMATETC asked;
    HRESULT answer;
  } cases[] = {
      {"text", {CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, S_OK},
      {"text in a stream only", {CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM}, DV_E_TYMED},
      {"a thumbnail of the text", {CF_TEXT, nullptr, DVASPECT_THUMBNAIL, -1, TYMED_HGLOBAL}, DV_E_DVASPECT},
      {"a format not offered", {CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, DV_E_FORMATETC},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(data->QueryGetData(&c.asked), c.answer);
    STGMEDIUM medium = {};
    const HRESULT hr = data->GetData(&c.asked, &medium);
    EXPECT_EQ(hr, c.answer);
    // A refused request leaves no medium to inspect or release.
    if (hr != S_OK) continue;
    ASSERT_EQ(medium.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    // Four letters and the closing zero, which the string comparison below needs.
    ASSERT_EQ(GlobalSize(medium.hGlobal), 5u);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(medium.hGlobal)), "text");
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
  }

  // Offered, but not to be had now: refused without a medium.
  FORMATETC asked = {static_cast<CLIPFORMAT>(own), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium = {};
  // The query goes by the offered formats alone, so it succeeds although rendering would fail at
  // this moment.
  EXPECT_EQ(data->QueryGetData(&asked), S_OK);
  EXPECT_EQ(data->GetData(&asked, &medium), DV_E_FORMATETC);
  EXPECT_EQ(medium.hGlobal, nullptr);
  data->ready = true;
  ASSERT_EQ(data->GetData(&asked, &medium), S_OK);
  // The second byte is zero, so the length must come from the block's size; a plain C string would
  // end after one byte.
  EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(medium.hGlobal)), GlobalSize(medium.hGlobal)),
            std::string("\x01\x00own", 5));
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);

  IUnknown* unknown = nullptr;
  // Success adds a second reference. The object must therefore outlive data->Release() and go only
  // with unknown->Release().
  ASSERT_EQ(data->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  IDropTarget* wrong = nullptr;
  EXPECT_EQ(data->QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(&wrong)), E_NOINTERFACE);
  EXPECT_EQ(wrong, nullptr);
  data->Release();
  EXPECT_FALSE(gone) << "the interface asked for holds it";
  unknown->Release();
  EXPECT_TRUE(gone);
}

// A window procedure gets no test object, so the count is kept at file scope.
int g_paints = 0;
LRESULT CALLBACK PaintCounter(HWND wnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_PAINT) {
    ++g_paints;
    PAINTSTRUCT ps;
    // BeginPaint validates the window. Without it the system would keep producing WM_PAINT and the
    // count would not stop at one.
    BeginPaint(wnd, &ps);
    EndPaint(wnd, &ps);
    return 0;
  }
  return DefWindowProcA(wnd, msg, w, l);
}

TEST(SysUtilWin32, PumpDispatchesPendingPaint) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = PaintCounter;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "KxPaintCounter";
  RegisterClassA(&wc);
  HWND wnd =
      CreateWindowA("KxPaintCounter", "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(wnd, nullptr);
  // Gets the first paint out of the way before the counter is reset, so that only the
  // InvalidateRect below is counted.
  UpdateWindow(wnd);
  g_paints = 0;
  InvalidateRect(wnd, nullptr, FALSE);
  PumpPaintMessages();
  EXPECT_EQ(g_paints, 1);
  PumpPaintMessages();
  EXPECT_EQ(g_paints, 1) << "nothing left to paint";
  DestroyWindow(wnd);
}

TEST(SysUtilWin32, ReadStreamFullyFromCurrentPosition) {
  const uint32_t size = 600000;  // more than one piece
  IStream* stream = nullptr;
  ASSERT_TRUE(SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)));
  std::vector<uint8_t> data(size);
  // The pattern repeats only every 256 bytes, so data read from a slightly wrong position does not
  // match. From offset 10, the first byte expected is 130.
  for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 13);
  ULONG written = 0;
  ASSERT_TRUE(SUCCEEDED(stream->Write(data.data(), size, &written)));
  LARGE_INTEGER at;
  at.QuadPart = 10;
  ASSERT_TRUE(SUCCEEDED(stream->Seek(at, STREAM_SEEK_SET, nullptr)));

  std::vector<uint8_t> out(size);
  // 599990 bytes are left after the seek and 599991 are asked for. The next read still expects to
  // start at offset 10, so the refused one must not move the position.
  EXPECT_EQ(ReadStreamFully(stream, size - 9, out.data()), 0u) << "one byte more than is left";
  ASSERT_EQ(ReadStreamFully(stream, size - 10, out.data()), size - 10);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + (size - 10), data.begin() + 10));
  EXPECT_EQ(ReadStreamFully(stream, 1, out.data()), 0u) << "at the end";
  EXPECT_EQ(ReadStreamFully(stream, 0, out.data()), 0u);
  stream->Release();
}

// Left half red, right half the transparent colour.
HICON MakeHalfIcon(COLORREF transparent) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen's DC, since a fresh memory DC holds a monochrome bitmap and would give
  // one without colour.
  HBITMAP color = CreateCompatibleBitmap(screen, 16, 16);
  HGDIOBJ old = SelectObject(dc, color);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) SetPixel(dc, x, y, x < 8 ? RGB(255, 0, 0) : transparent);
  }
  // The bitmap must be out of the DC before the DC is deleted and the icon is built from it.
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  // One bit per pixel makes 2 bytes a row and 32 in all. Zero bits mean opaque, so the icon has no
  // transparency of its own and only the colour key can produce it.
  std::vector<uint8_t> zeros(16 * 16 / 8, 0);
  HBITMAP mask = CreateBitmap(16, 16, 1, 1, zeros.data());
  ICONINFO info = {TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so they are deleted here; the icon itself is the
  // caller's to destroy.
  DeleteObject(mask);
  DeleteObject(color);
  return icon;
}

TEST(SysUtilWin32, TransparentIconLeavesTheBackground) {
  const COLORREF magenta = RGB(255, 0, 255), blue = RGB(0, 0, 255);
  HICON icon = MakeHalfIcon(magenta);
  ASSERT_NE(icon, nullptr);
  // Each mode draws on a fresh blue bitmap, so one mode's result cannot hide another's failure.
  for (IconBlit how : {IconBlit::TransparentBlt, IconBlit::Mask, IconBlit::Auto}) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP target = CreateCompatibleBitmap(screen, 32, 32);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, target);
    HBRUSH brush = CreateSolidBrush(blue);
    RECT all = {0, 0, 32, 32};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    // The icon is drawn at its own size, shifted by 8. Target pixel (10,10) is icon pixel (2,2),
    // red; (20,10) is (12,2), in the transparent half; (2,2) lies outside.
    RECT rect = {8, 8, 24, 24};
    DrawTransparentIcon(dc, icon, rect, magenta, how);
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(255, 0, 0)) << static_cast<int>(how);
    EXPECT_EQ(GetPixel(dc, 20, 10), blue) << "transparent pixel, mode " << static_cast<int>(how);
    EXPECT_EQ(GetPixel(dc, 2, 2), blue) << "outside the rectangle";
    // The old bitmap goes back first, because a bitmap still selected into a DC cannot be deleted.
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
  }
  DestroyIcon(icon);
}

}  // namespace
}  // namespace kx
