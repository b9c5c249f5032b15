/*
 * Exercises the services the Windows host offers to plug-ins: their registration in the core, the
 * face images, the favorites organizer window, and the global library functions that read the
 * core's records. Face images are judged by drawing them and comparing pixels, and the organizer
 * by finding its real window and reading its list box. The tests therefore need a desktop session.
 * Several also check lifetime, releasing a service and then looking at what it owned.
 */
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/kxdata.h"
#include "host/win32/faces.h"
#include "host/win32/favorites.h"
#include "host/win32/hostservices.h"
#include "host/win32/velkit/velkit.h"
#include "tests/win32/host/tempfolder.h"

namespace kx {
namespace {

TEST(WinHostServices, EveryServiceIsRegisteredUnderItsId) {
  ComPtr<HostCore> core(new HostCore());
  ASSERT_EQ(RegisterWinServices(core.Get(), WinHostOptions{}), S_OK);
  const Iid ids[] = {kIidIKxTcpService, kIidIKxStorageService, kIidIKxFaceImages, kIidIHostFavorites,
                     kIidIKxCsCmdService};
  for (const Iid& iid : ids) {
    ComPtr<IUnknown> service;
    ASSERT_EQ(core->QueryService(iid, service.Put()), S_OK);
    ComPtr<IUnknown> typed;
    EXPECT_EQ(service->QueryInterface(iid, typed.PutVoid()), S_OK) << "answers the id it is registered under";
  }
  ComPtr<IUnknown> friends;
  // S_FALSE tells that the friend list is not there yet, which is distinct from the S_OK of the
  // services above.
  EXPECT_EQ(core->QueryService(kIidIKxFriendList, friends.Put()), S_FALSE) << "comes with the sign-in";
  core->Shutdown();
}

// The colour of one pixel of image `index` drawn on white.
COLORREF PixelOf(HIMAGELIST list, int index, int x, int y) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // The bitmap is made from the screen's context because a new memory context holds a monochrome
  // bitmap, and one compatible with that would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 16, 16);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all = {0, 0, 16, 16};
  // A new bitmap has undefined content, and transparent drawing leaves parts of it showing, so
  // without the white fill two pixels could differ by chance.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ImageList_Draw(list, index, dc, 0, 0, ILD_TRANSPARENT);
  COLORREF c = GetPixel(dc, x, y);
  // The old bitmap goes back first, since a bitmap still selected into a context cannot be
  // deleted.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return c;
}

TEST(WinHostServices, FaceImagesHoldThreeImagesPerFace) {
  ComPtr<IKxFaceImages> faces;
  ASSERT_EQ(CreateFaceImages(faces.Put()), S_OK);
  ComPtr<IKxImageHolder> holder, again, small;
  // 0 and 3 are both outside the accepted kinds and must be refused with an error, not answered
  // with an empty holder.
  EXPECT_EQ(faces->GetFaceImages(0, holder.Put()), E_INVALIDARG);
  EXPECT_EQ(faces->GetFaceImages(3, holder.Put()), E_INVALIDARG);
  ASSERT_EQ(faces->GetFaceImages(kFaceKindSmall, small.Put()), S_OK);
  ASSERT_EQ(faces->GetFaceImages(kFaceKindFriend, holder.Put()), S_OK);
  ASSERT_EQ(faces->GetFaceImages(kFaceKindFriend, again.Put()), S_OK);
  void* handle = nullptr;
  void* second = nullptr;
  ASSERT_EQ(holder->GetImageList(&handle), S_OK);
  ASSERT_EQ(again->GetImageList(&second), S_OK);
  // Two separate requests for one kind must lead to the same list handle, so callers share the
  // images instead of each getting a copy.
  EXPECT_EQ(handle, second) << "one list per kind";
  int32_t count = 0;
  ASSERT_EQ(holder->GetImageCount(&count), S_OK);
  EXPECT_EQ(count, kFaceCount * kImagesPerFace);
  ASSERT_EQ(small->GetImageCount(&count), S_OK);
  EXPECT_EQ(count, kFaceCount * kImagesPerFace);

  faces.Reset();  // the holder keeps its list alive
  HIMAGELIST list = static_cast<HIMAGELIST>(handle);
  EXPECT_EQ(ImageList_GetImageCount(list), kFaceCount * kImagesPerFace);
  // Images are stored face by face, so an index is the face times kImagesPerFace plus the variant.
  // With three per face, face 4 starts at 12, its variants are 13 and 14, and the next face begins
  // at 15. The mark is looked for near the corner at 14,14, the other differences in the middle.
  const int face = 4 * kImagesPerFace;
  EXPECT_NE(PixelOf(list, face, 8, 8), PixelOf(list, face + 2, 8, 8)) << "status 30 looks different";
  EXPECT_NE(PixelOf(list, face, 14, 14), PixelOf(list, face + 1, 14, 14)) << "status 20 carries a mark";
  EXPECT_NE(PixelOf(list, face, 8, 8), PixelOf(list, face + kImagesPerFace, 8, 8)) << "faces differ";
}

std::vector<std::wstring> OrganizerLines(HWND window) {
  std::vector<std::wstring> out;
  // Relies on the list box being the first child of the organizer window.
  HWND list = GetWindow(window, GW_CHILD);
  LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    wchar_t line[512] = L"";
    // The buffer must also hold the terminating zero, so a line of 511 characters or more is
    // returned as an empty string instead of overrunning it.
    if (SendMessageW(list, LB_GETTEXTLEN, i, 0) < 511)
      SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line));
    out.push_back(line);
  }
  return out;
}

// Walks the top-level windows of the class by continuing each search after the last hit. It counts
// across the whole desktop, so an organizer opened by another process would be included.
int OrganizerWindows() {
  int n = 0;
  for (HWND w = FindWindowW(kFavoritesWindowClass, nullptr); w;
       w = FindWindowExW(nullptr, w, kFavoritesWindowClass, nullptr))
    ++n;
  return n;
}

TEST(WinHostServices, TheFavoritesOrganizerListsTheShortcutsOfTheFolder) {
  TempFolder folder;
  std::ofstream(folder / "a.url") << "[InternetShortcut]\r\nURL=http://example.test/a\r\n";
  std::ofstream(folder / "b.txt") << "not a shortcut";
  // The shortcut in this subfolder must not show up in the list, and neither must the text file
  // beside a.url.
  CreateDirectoryA((folder / "dir").c_str(), nullptr);
  std::ofstream(folder / "dir\\c.url") << "[InternetShortcut]\r\nURL=http://example.test/c\r\n";

  ComPtr<IHostFavorites> favorites;
  ASSERT_EQ(CreateHostFavorites(folder.Path(), favorites.Put()), S_OK);
  ASSERT_EQ(favorites->OpenOrganizer(), S_OK);
  HWND window = FindWindowW(kFavoritesWindowClass, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));
  // A line is the file name without its extension, a tab, and the URL read from the file.
  EXPECT_EQ(OrganizerLines(window), std::vector<std::wstring>{L"a\thttp://example.test/a"});

  // Added while the window is open, so the second call has to read the folder again as well as
  // reuse the window.
  std::ofstream(folder / "d.url") << "[InternetShortcut]\r\nURL=http://example.test/d\r\n";
  ASSERT_EQ(favorites->OpenOrganizer(), S_OK);
  EXPECT_EQ(OrganizerWindows(), 1) << "a second call shows the same window again";
  EXPECT_EQ(OrganizerLines(window).size(), 2u);

  favorites.Reset();
  // The window belongs to the service and must be gone once the last reference is released.
  EXPECT_FALSE(IsWindow(window));
}

// The leading :: selects the global functions. They return nonzero for success and 0 for failure,
// unlike the HRESULT methods used beside them.
TEST(Velkit, TheLibraryFunctionsAnswerFromTheCore) {
  EXPECT_EQ(::GetCurrentUin(nullptr), 0u);
  // A non-null marker that is never dereferenced; it shows that a failing call clears the output
  // instead of leaving it as it was.
  IKxData* none = reinterpret_cast<IKxData*>(1);
  EXPECT_EQ(::GetCurrentUserData(nullptr, &none), 0);
  EXPECT_EQ(none, nullptr);

  ComPtr<HostCore> core(new HostCore());
  core->SetUser(10001, "nick");
  // The signatures have the lengths their keys name, 24 and 32 bytes.
  core->SetSignatures(std::string(24, 's'), std::string(32, 'v'));
  FriendGroupInfo group;
  group.id = 1;
  group.friends.push_back(FriendInfo{10002, "pal", 3, "", 20});
  core->SetFriends({group});

  EXPECT_EQ(::GetCurrentUin(core.Get()), 10001u);
  ComPtr<IKxData> record;
  std::string value;
  ASSERT_NE(::GetCurrentUserData(core.Get(), record.Put()), 0);
  ASSERT_TRUE(ReadText(record.Get(), kKeyStrNickname, &value));
  EXPECT_EQ(value, "nick");
  ASSERT_NE(::GetCurrentSysTempData(core.Get(), record.Put()), 0);
  ASSERT_TRUE(ReadBytes(record.Get(), kKeySz24byteSignature, &value));
  EXPECT_EQ(value, std::string(24, 's'));
  ASSERT_NE(::GetFriendKxData(core.Get(), 10002, record.Put()), 0);
  ASSERT_TRUE(ReadText(record.Get(), kKeyName, &value));
  EXPECT_EQ(value, "pal");
  // record still holds the friend found above, so the check after this call shows that a failed
  // lookup empties it.
  EXPECT_EQ(::GetFriendKxData(core.Get(), 10003, record.Put()), 0);
  EXPECT_FALSE(record);

  ASSERT_NE(::CreateKxData(record.Put()), 0);
  // Starts at 9 so that the 0 below must have been written by the call.
  uint32_t keys = 9;
  ASSERT_EQ(record->GetKeyCount(&keys), S_OK);
  EXPECT_EQ(keys, 0u);
  core->Shutdown();
}

}  // namespace
}  // namespace kx
