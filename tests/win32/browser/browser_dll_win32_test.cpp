// The browse dialog and view through KxNetDisk.dll's export table only: each member is called
// by its name in the .def, with the object first, on memory the module hands out.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/win32/support/binfolder.h"
#include "tests/win32/support/pump.h"

namespace kx {
namespace {

using NewFn = void*(__cdecl*)(size_t);
using FreeFn = void(__cdecl*)(void*);
using SizeFn = size_t(__cdecl*)();
using ConstructFn = void(__cdecl*)(void* self, HWND parent, int autoDelete);
using SelfFn = void(__cdecl*)(void* self);
using CreateFn = int(__cdecl*)(void* self, int mode, HWND parent);
using SizeSetFn = void(__cdecl*)(void* self, int width, int height);
using TextFn = void(__cdecl*)(void* self, const char* text);
using CookiesFn = void(__cdecl*)(void* self, const char* const* cookies, int count);
using WindowFn = void(__cdecl*)(void* self, HWND window);
using IntFn = void(__cdecl*)(void* self, int value);
using CanUnloadFn = HRESULT(STDAPICALLTYPE*)();

// Loads the DLL afresh for each test and looks its functions up by name, so the tests share
// nothing with the module but its exports.
class BrowseExportsTest : public testing::Test {
 protected:
  void SetUp() override {
    // With this flag Windows looks for the DLL's own dependencies in the DLL's folder instead of
    // the test program's.
    dll = LoadLibraryExA((TestBinFolder() + "KxNetDisk.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(dll, nullptr);
  }
  void TearDown() override {
    // Messages still queued may belong to windows whose code is in the DLL, so they are handled
    // before it is unloaded.
    PumpPending();
    // TearDown runs even when SetUp failed, and then the handle may be null.
    if (dll) FreeLibrary(dll);
  }
  template <typename F>
  F Export(const char* name) {
    auto f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    // A missing name only records a failure here and returns null. The tests therefore check
    // HasFailure after their lookups, before they call through the pointers.
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  // The dialog windows of this thread.
  static HWND OnlyDialog() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) {
          char cls[16] = {};
          GetClassNameA(hwnd, cls, sizeof cls);
          // #32770 is the window class of Windows dialogs. The search runs on after a match, so
          // with several dialogs the last one found would be returned.
          if (std::string(cls) == "#32770") *reinterpret_cast<HWND*>(out) = hwnd;
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
  }
  HMODULE dll = nullptr;
};

TEST_F(BrowseExportsTest, EveryMemberOfTheDialogIsCalledByItsExportedName) {
  auto size = Export<SizeFn>("CKxHtmlBrowseDlg_ObjectSize");
  auto alloc = Export<NewFn>("CKxHtmlBrowseDlg_New");
  auto release = Export<FreeFn>("CKxHtmlBrowseDlg_Free");
  auto construct = Export<ConstructFn>("CKxHtmlBrowseDlg_Construct");
  auto destruct = Export<SelfFn>("CKxHtmlBrowseDlg_Destruct");
  auto create = Export<CreateFn>("CKxHtmlBrowseDlg_Create");
  auto setViewSize = Export<SizeSetFn>("CKxHtmlBrowseDlg_SetViewSize");
  auto setTitle = Export<TextFn>("CKxHtmlBrowseDlg_SetTitle");
  auto setNavigateUrl = Export<TextFn>("CKxHtmlBrowseDlg_SetNavigateURL");
  auto navigate = Export<TextFn>("CKxHtmlBrowseDlg_Navigate");
  auto open = Export<TextFn>("CKxHtmlBrowseDlg_Open");
  auto setHypeLink = Export<TextFn>("CKxHtmlBrowseDlg_SetHypeLink");
  auto setCookies = Export<CookiesFn>("CKxHtmlBrowseDlg_SetCookies");
  ASSERT_FALSE(HasFailure());
  ASSERT_GT(size(), 0u);

  // The module states the object's size and hands out the memory. The order is New, Construct,
  // use, Destruct, Free, since Construct and Destruct leave the memory itself alone.
  void* dlg = alloc(size());
  ASSERT_NE(dlg, nullptr);
  // With autoDelete 0 the object outlives its window, so the test has to destruct and free it.
  construct(dlg, nullptr, 0);
  setNavigateUrl(dlg, "about:blank");
  auto canUnload = Export<CanUnloadFn>("DllCanUnloadNow");
  // An object that is only constructed does not hold the module; the window made by Create does.
  ASSERT_EQ(canUnload(), S_OK);
  ASSERT_EQ(create(dlg, 1, nullptr), 1);
  EXPECT_EQ(canUnload(), S_FALSE) << "the dialog's window and hook need the module";
  HWND hwnd = OnlyDialog();
  ASSERT_NE(hwnd, nullptr);
  RECT r = {};
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.right - r.left, 409);
  EXPECT_EQ(r.bottom - r.top, 396);
  setViewSize(dlg, 300, 250);
  GetWindowRect(hwnd, &r);
  // The window is 9 wider and 72 higher than the view: 300 by 250 gives 309 by 322.
  EXPECT_EQ(r.right - r.left, 309);
  EXPECT_EQ(r.bottom - r.top, 322);
  setTitle(dlg, "exported");
  char text[32] = {};
  GetWindowTextA(hwnd, text, sizeof text);
  EXPECT_STREQ(text, "exported");
  const char* cookies[] = {"a=1", "b=2"};
  setCookies(dlg, cookies, 2);
  // Without a view these do nothing, but they are there.
  navigate(dlg, "about:blank");
  setHypeLink(dlg, "http://disk.example/");
  open(dlg, "<!--width=200 height=100-->ad");
  GetWindowRect(hwnd, &r);
  // Open still reads the size comment when there is no view: 200 + 9 = 209.
  EXPECT_EQ(r.right - r.left, 209);
  // Destruct takes the window down and gives up its hold on the module; the memory stays until
  // Free.
  destruct(dlg);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(canUnload(), S_OK);
  release(dlg);
}

// Neither Destruct nor Free is called here, because closing the window ends the object. After the
// pump only the window handle may be used, not dlg.
TEST_F(BrowseExportsTest, ASelfDeletingDialogFreesItselfWhenClosed) {
  auto size = Export<SizeFn>("CKxHtmlBrowseDlg_ObjectSize");
  auto alloc = Export<NewFn>("CKxHtmlBrowseDlg_New");
  auto constructDefault = Export<SelfFn>("CKxHtmlBrowseDlg_ConstructDefault");
  auto create = Export<CreateFn>("CKxHtmlBrowseDlg_Create");
  ASSERT_FALSE(HasFailure());
  void* dlg = alloc(size());
  constructDefault(dlg);  // no parent, deletes itself
  ASSERT_EQ(create(dlg, 0, nullptr), 1);
  HWND hwnd = OnlyDialog();
  ASSERT_NE(hwnd, nullptr);
  PostMessageA(hwnd, WM_CLOSE, 0, 0);
  PumpPending();
  EXPECT_FALSE(IsWindow(hwnd));
}

// The view never gets a window in this test, so the setters must work on an object that is only
// constructed.
TEST_F(BrowseExportsTest, TheViewsMembersAreCalledByTheirExportedNames) {
  auto size = Export<SizeFn>("CKxHtmlBrowseView_ObjectSize");
  auto alloc = Export<NewFn>("CKxHtmlBrowseView_New");
  auto release = Export<FreeFn>("CKxHtmlBrowseView_Free");
  auto construct = Export<SelfFn>("CKxHtmlBrowseView_Construct");
  auto destruct = Export<SelfFn>("CKxHtmlBrowseView_Destruct");
  auto setHypeLink = Export<TextFn>("CKxHtmlBrowseView_SetHypeLink");
  auto setNotifyWnd = Export<WindowFn>("CKxHtmlBrowseView_SetNotifyWnd");
  auto setOpenWith = Export<IntFn>("CKxHtmlBrowseView_SetOpenWithTT");
  ASSERT_FALSE(HasFailure());
  void* view = alloc(size());
  ASSERT_NE(view, nullptr);
  construct(view);
  setHypeLink(view, "http://disk.example/ad");
  setNotifyWnd(view, GetDesktopWindow());
  setOpenWith(view, 1);
  destruct(view);
  release(view);
}

}  // namespace
}  // namespace kx
