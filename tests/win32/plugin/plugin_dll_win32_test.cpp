// KxNetDisk.dll from outside: exports, the class factory, the interfaces in their slot order,
// registration and unloading.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <fstream>

#include "host/win32/favorites.h"
#include "platform/sinkpoint.h"
#include "platform/strings.h"
#include "platform/textcodec.h"
#include "tests/win32/plugin/pluginfixture.h"
#include "tests/win32/host/tempfolder.h"
#include "tests/win32/plugin/sinkrecorder.h"

namespace kx {
namespace {

using CanUnloadFn = HRESULT(STDAPICALLTYPE*)();

// Loads the module afresh for each test and holds one plug-in object through three of its
// interfaces, with a real HostCore on the other side. Members are destroyed in reverse order, so
// the dll declared first outlives the interface pointers below it, whose code lives in that
// module.
class PluginDllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(dll.Load(TestBinFolder() + "KxNetDisk.dll"), S_OK);
    // A local pointer, gone when SetUp ends. After that only the three members and the core can
    // hold the object, which the unloading tests depend on.
    ComPtr<IUnknown> object;
    ASSERT_EQ(CreateFromDll(dll, kClsidKxNetDiskApplication, kIidIDiskPanel, object.PutVoid()), S_OK);
    panel = QueryAs<IDiskPanel>(object.Get(), kIidIDiskPanel);
    window = QueryAs<IDiskPanelWindow>(object.Get(), kIidIDiskPanelWindow);
    service = QueryAs<IDiskService>(object.Get(), kIidIDiskService);
    ASSERT_TRUE(panel && window && service);
    // This number becomes the title of the marker window that later tests look for.
    core->SetUser(10001, "demo");
    ASSERT_EQ(panel->SetCore(core.Get()), S_OK);
  }
  // The test's own pointers go first, then the core's. Tests that have already reset them or shut
  // the core down pass through here again, so each step must bear repeating.
  void TearDown() override {
    panel.Reset();
    window.Reset();
    service.Reset();
    core->Shutdown();  // the core held the disk service
    if (host) DestroyWindow(host);
  }
  HRESULT CreatePanel(UINT id = 4711) {
    host = MakeHostWindow();
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // returns an HRESULT.
    EXPECT_EQ(panel->SetControlId(id), S_OK);
    return panel->Create(host, FALSE);
  }
  // S_FALSE means something still holds the module; S_OK means it could be unloaded now.
  HRESULT CanUnload() const { return dll.Export<CanUnloadFn>("DllCanUnloadNow")(); }

  LoadedDll dll;
  ComPtr<HostCore> core{new HostCore()};
  ComPtr<IDiskPanel> panel;
  ComPtr<IDiskPanelWindow> window;
  ComPtr<IDiskService> service;
  HWND host = nullptr;
};

// The six characters take 12 bytes in GBK, and maxLen counts bytes without the zero. With 4, two
// characters are kept and the zero goes to index 4; with 12 the whole caption fits and the zero
// goes to index 12. A caller's buffer therefore needs maxLen + 1 bytes.
TEST_F(PluginDllTest, CaptionIsCutToMaxLenWithAZeroAfter) {
  const std::string caption = Gbk("网络硬盘面板");
  struct Case {
    int maxLen;
    std::string expected;
  } cases[] = {{4, caption.substr(0, 4)}, {0, ""}, {100, caption}, {static_cast<int>(caption.size()), caption}};
  for (const auto& c : cases) {
    char buffer[128];
    // The filler makes a write beyond the zero visible: with maxLen 4, index 5 must still hold an
    // x.
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(panel->GetCaption(c.maxLen, buffer), S_OK);
    EXPECT_EQ(std::string(buffer), c.expected) << c.maxLen;
    EXPECT_EQ(buffer[c.expected.size() + 1], 'x') << "nothing written past the zero";
  }
  // The missing buffer is reported before the negative length can matter.
  EXPECT_EQ(panel->GetCaption(-1, nullptr), E_POINTER);
}

TEST_F(PluginDllTest, BeforeCreateTheWindowIsMissingAndTheDefaultSizeHolds) {
  int cx = 0, cy = 0;
  EXPECT_EQ(window->GetDefaultSize(&cx, &cy), S_OK);
  EXPECT_EQ(cx, 300);
  EXPECT_EQ(cy, 600);
  // Starts as a non-null value, so the check for null shows that the failing call cleared it.
  HWND handle = reinterpret_cast<HWND>(1);
  EXPECT_EQ(window->GetWindowHandle(&handle), E_FAIL);
  EXPECT_EQ(handle, nullptr);
  BOOL flag = FALSE;
  EXPECT_EQ(window->Move(0, 0, 10, 10), E_FAIL);
  EXPECT_EQ(window->Show(TRUE), E_FAIL);
  EXPECT_EQ(window->IsVisible(&flag), E_FAIL);
  EXPECT_EQ(window->Enable(TRUE), E_FAIL);
  EXPECT_EQ(window->IsEnabled(&flag), E_FAIL);
  EXPECT_EQ(window->SetParentWindow(nullptr), E_FAIL);
  // The default size is kept by the object and not by a window, so it can be changed before
  // Create.
  EXPECT_EQ(window->SetDefaultSize(320, 640), S_OK);
  EXPECT_EQ(window->GetDefaultSize(&cx, &cy), S_OK);
  EXPECT_EQ(cx, 320);
  EXPECT_EQ(cy, 640);
  // The service needs the frame; only Unadvise answers without it.
  PathList paths({"C:\\a.txt"});
  RecordingSink sink;
  DWORD cookie = 0;
  EXPECT_EQ(service->RequestPortraitUpload(0), E_FAIL);
  EXPECT_EQ(service->UploadFiles(paths.Get(), nullptr), E_FAIL);
  EXPECT_EQ(service->UploadFilesNotify(paths.Get(), nullptr, &sink, &cookie), E_FAIL);
  EXPECT_EQ(service->RefreshFolder(5), E_FAIL);
  EXPECT_EQ(service->Unadvise(1), E_FAIL);
}

TEST_F(PluginDllTest, IconIsSixteenSquare) {
  HICON icon = nullptr;
  int cx = 0, cy = 0;
  ASSERT_EQ(panel->GetIcon(&icon, &cx, &cy), S_OK);
  EXPECT_NE(icon, nullptr);
  EXPECT_EQ(cx, 16);
  EXPECT_EQ(cy, 16);
  // The icon belongs to the caller, who has to destroy it.
  DestroyIcon(icon);
}

TEST_F(PluginDllTest, TheAlternateEditionHasAnIconOfItsOwn) {
  host = MakeHostWindow();
  // Calls Create directly, because the fixture's helper passes FALSE for the edition.
  ASSERT_EQ(panel->Create(host, TRUE), S_OK);
  HICON icon = nullptr;
  int cx = 0, cy = 0;
  ASSERT_EQ(panel->GetIcon(&icon, &cx, &cy), S_OK);
  EXPECT_EQ(cx, 16);
  DestroyIcon(icon);
}

TEST_F(PluginDllTest, CreateMakesTheMarkerAndAHiddenChildFrame) {
  ASSERT_EQ(CreatePanel(4711), S_OK);
  UINT id = 0;
  EXPECT_EQ(panel->GetControlId(&id), S_OK);
  EXPECT_EQ(id, 4711u);

  // FindWindow searches top-level windows only, so the marker can be found from outside by its
  // class and the user's number.
  HWND marker = FindWindowA("KxNetDiskApplication", "10001");
  ASSERT_NE(marker, nullptr);
  EXPECT_FALSE(IsWindowVisible(marker));
  EXPECT_EQ(GetParent(marker), nullptr);
  EXPECT_EQ(SendMessageA(marker, 0x81B, 0, 0), 0);

  HWND frame = nullptr;
  ASSERT_EQ(window->GetWindowHandle(&frame), S_OK);
  EXPECT_EQ(GetParent(frame), host);
  // The id given to SetControlId before Create turns up as the frame's child window id.
  EXPECT_EQ(GetDlgCtrlID(frame), 4711);
  EXPECT_TRUE(GetWindowLongA(frame, GWL_STYLE) & WS_CHILD);
  EXPECT_FALSE(IsWindowVisible(frame));

  // The core now offers the object as the disk service.
  ComPtr<IUnknown> registered;
  ASSERT_EQ(core->QueryService(kIidIDiskService, registered.Put()), S_OK);
  // The registered pointer may belong to another interface of the object, so the same interface is
  // asked for before the pointers are compared.
  EXPECT_EQ(QueryAs<IDiskService>(registered.Get(), kIidIDiskService).Get(), service.Get());
}

// The window's favorites command, through the plug-in object, opens the host's organiser.
TEST_F(PluginDllTest, TheFavoritesCommandOfTheWindowOpensTheHostsOrganiser) {
  TempFolder favoritesFolder;
  // This single shortcut is the one entry counted in the list box below.
  std::ofstream(favoritesFolder / "site.url", std::ios::binary) << "[InternetShortcut]\r\nURL=http://example.test/\r\n";
  ComPtr<IHostFavorites> organiser;
  ASSERT_EQ(CreateHostFavorites(favoritesFolder.Path(), organiser.Put()), S_OK);
  // The organiser is registered with the core, the only link between it and the plug-in in this
  // test.
  ASSERT_EQ(core->RegisterService(kIidIHostFavorites, organiser.Get()), S_OK);
  ASSERT_EQ(CreatePanel(), S_OK);
  HWND frame = nullptr;
  ASSERT_EQ(window->GetWindowHandle(&frame), S_OK);
  // No such window may be open yet; otherwise the one found after the command would prove nothing.
  ASSERT_EQ(FindWindowW(kFavoritesWindowClass, nullptr), nullptr);
  // SendMessage returns only after the command is handled, so the window can be looked up at once
  // without pumping.
  SendMessageA(frame, WM_COMMAND, MAKEWPARAM(32850, 0), 0);
  HWND shown = FindWindowW(kFavoritesWindowClass, nullptr);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(IsWindowVisible(shown));
  HWND list = FindWindowExW(shown, nullptr, L"LISTBOX", nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 1);
  // The core and the test each give up their hold. The window must close with that, which it would
  // not if the plug-in had kept a reference after the command.
  core->UnregisterService(kIidIHostFavorites);
  organiser.Reset();
  EXPECT_FALSE(IsWindow(shown));
}

TEST_F(PluginDllTest, MoveShowEnableAndReparentTheFrame) {
  ASSERT_EQ(CreatePanel(), S_OK);
  // A child counts as visible for Windows only while its parents are, so the host has to be shown
  // before the frame's visibility is tested.
  ShowWindow(host, SW_SHOW);
  HWND frame = nullptr;
  ASSERT_EQ(window->GetWindowHandle(&frame), S_OK);
  ASSERT_EQ(window->Move(10, 20, 300, 400), S_OK);
  RECT rc;
  GetWindowRect(frame, &rc);
  // GetWindowRect answers in screen coordinates while Move takes the parent's. Mapping two points
  // converts both corners of the rectangle.
  MapWindowPoints(nullptr, host, reinterpret_cast<POINT*>(&rc), 2);
  EXPECT_EQ(rc.left, 10);
  EXPECT_EQ(rc.top, 20);
  EXPECT_EQ(rc.right - rc.left, 300);
  EXPECT_EQ(rc.bottom - rc.top, 400);

  BOOL flag = FALSE;
  ASSERT_EQ(window->Show(TRUE), S_OK);
  EXPECT_EQ(window->IsVisible(&flag), S_OK);
  EXPECT_TRUE(flag);
  ASSERT_EQ(window->Show(FALSE), S_OK);
  EXPECT_EQ(window->IsVisible(&flag), S_OK);
  EXPECT_FALSE(flag);

  ASSERT_EQ(window->Enable(FALSE), S_OK);
  EXPECT_EQ(window->IsEnabled(&flag), S_OK);
  EXPECT_FALSE(flag);
  ASSERT_EQ(window->Enable(TRUE), S_OK);
  EXPECT_EQ(window->IsEnabled(&flag), S_OK);
  EXPECT_TRUE(flag);

  // A second parent lets the frame be destroyed through its parent while the fixture's host stays
  // alive for TearDown.
  HWND other = MakeHostWindow();
  HostWindowObject otherObject{other};
  ASSERT_EQ(window->SetParentWindow(&otherObject), S_OK);
  EXPECT_EQ(GetParent(frame), other);
  DestroyWindow(other);  // the frame goes with its parent window, and so does its object
  EXPECT_EQ(window->GetWindowHandle(&frame), E_FAIL);
  EXPECT_EQ(frame, nullptr);
  EXPECT_EQ(window->Show(TRUE), E_FAIL);
  EXPECT_EQ(service->RefreshFolder(5), E_FAIL);
}

TEST_F(PluginDllTest, ServiceRequestsAndCookies) {
  ASSERT_EQ(CreatePanel(), S_OK);
  PathList one({"C:\\chat\\a.db"});
  PathList two({"C:\\chat\\b.db"});
  PathList empty({});
  RecordingSink sink;
  DWORD first = 0, second = 0, none = 77;

  // A missing list and an empty one are refused alike; a single path is enough for success.
  EXPECT_EQ(service->UploadFiles(nullptr, nullptr), E_FAIL);
  EXPECT_EQ(service->UploadFiles(empty.Get(), nullptr), E_FAIL);
  EXPECT_EQ(service->UploadFiles(one.Get(), nullptr), S_OK);
  // The notifying variant also insists on a sink, even when the list is good.
  EXPECT_EQ(service->UploadFilesNotify(one.Get(), nullptr, nullptr, &none), E_FAIL);
  EXPECT_EQ(service->UploadFilesNotify(empty.Get(), nullptr, &sink, &none), E_FAIL);

  const int kind = -6;
  ASSERT_EQ(service->UploadFilesNotify(one.Get(), &kind, &sink, &first), S_OK);
  ASSERT_EQ(service->UploadFilesNotify(two.Get(), &kind, &sink, &second), S_OK);
  EXPECT_NE(first, second);
  // All bits set must not be handed out as a cookie.
  EXPECT_NE(first, 0xFFFFFFFFu);
  // Two cookies of one sink in one record: the first answers E_FAIL, the last S_OK.
  EXPECT_EQ(service->Unadvise(first), E_FAIL);
  EXPECT_EQ(service->Unadvise(second), S_OK);
  // A cookie is good for one successful Unadvise; using it again fails.
  EXPECT_EQ(service->Unadvise(second), E_FAIL);
  // Neither registering nor removing the sink may call it.
  EXPECT_TRUE(sink.calls.empty());

  EXPECT_EQ(service->RequestPortraitUpload(0), S_OK);
  // The first request is still open, so a second one is turned away with E_ABORT.
  EXPECT_EQ(service->RequestPortraitUpload(0), E_ABORT);
  // Folder 0 is refused as an argument, while asking for the same valid folder twice is accepted
  // both times.
  EXPECT_EQ(service->RefreshFolder(0), E_INVALIDARG);
  EXPECT_EQ(service->RefreshFolder(3), S_OK);
  EXPECT_EQ(service->RefreshFolder(3), S_OK);
}

TEST_F(PluginDllTest, TheEventsConnectionPointTakesASink) {
  auto container = QueryAs<IConnectionPointContainer>(panel.Get(), kIidIConnectionPointContainer);
  ASSERT_TRUE(container);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(kIidIDiskPanelEvents, point.Put()), S_OK);
  Iid iid{};
  EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, kIidIDiskPanelEvents);
  ComPtr<IConnectionPoint> none;
  // IDiskPanel is an interface the object implements, not one it calls out through, so it has no
  // connection point.
  EXPECT_NE(container->FindConnectionPoint(kIidIDiskPanel, none.Put()), S_OK);
}

// Takes the holders away one at a time: panel and window, then service, then the core, which
// received the object as its disk service during Create. Only when the last of them is gone may
// the module report S_OK.
TEST_F(PluginDllTest, CanUnloadOnlyAfterTheLastRelease) {
  ASSERT_EQ(CreatePanel(), S_OK);
  EXPECT_EQ(CanUnload(), S_FALSE);
  panel.Reset();
  window.Reset();
  EXPECT_EQ(CanUnload(), S_FALSE) << "the service pointer and the core still hold it";
  service.Reset();
  EXPECT_EQ(CanUnload(), S_FALSE) << "the core still holds it";
  core->Shutdown();
  EXPECT_EQ(CanUnload(), S_OK);
  // The marker window went with the object.
  EXPECT_EQ(FindWindowA("KxNetDiskApplication", "10001"), nullptr);
}

TEST_F(PluginDllTest, ClassFactoryRefusesAggregationAndOtherClasses) {
  using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);
  auto get = dll.Export<GetClassObjectFn>("DllGetClassObject");
  ASSERT_NE(get, nullptr);
  GUID clsid, factoryIid, other;
  // The project's id types and the Windows GUID are distinct types with the same bytes, so they
  // are copied and not cast.
  std::memcpy(&clsid, &kClsidKxNetDiskApplication, sizeof clsid);
  std::memcpy(&factoryIid, &kIidIClassFactory, sizeof factoryIid);
  std::memcpy(&other, &kIidIDiskPanel, sizeof other);
  void* raw = nullptr;
  // The interface id is a good one here, so the refusal can only come from the class id.
  EXPECT_EQ(get(other, factoryIid, &raw), CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(get(clsid, factoryIid, &raw), S_OK);
  ComPtr<IClassFactory> factory(static_cast<IClassFactory*>(raw));
  void* object = nullptr;
  // A non-null outer object asks for aggregation, which is refused before the wanted interface
  // counts.
  EXPECT_EQ(factory->CreateInstance(panel.Get(), kIidIUnknown, &object), CLASS_E_NOAGGREGATION);
  // A factory interface is not part of the created object; the failure must also leave the output
  // null.
  EXPECT_EQ(factory->CreateInstance(nullptr, kIidIClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  // Each instance is a new object.
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(factory->CreateInstance(nullptr, kIidIUnknown, a.PutVoid()), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, kIidIUnknown, b.PutVoid()), S_OK);
  // COM identifies an object by its IUnknown pointer, so different pointers here mean different
  // objects.
  EXPECT_NE(a.Get(), b.Get());
}

// A host's message source: a connectable object for IModuleMessageSink.
class MessageSource final : public Connectable<IUnknown, IModuleMessageSink> {
 public:
  MessageSource() : Connectable(kIidIUnknown, kIidIModuleMessageSink) {}
  // Opens the inherited sink list to the test, which calls the connected sink directly and later
  // drops it.
  SinkPoint<IModuleMessageSink>& Point() { return sinks_; }
};

TEST_F(PluginDllTest, RegisterDllSinkConnectsTheModuleSinkOnce) {
  auto registerSink = dll.Export<RegisterDllSinkFn>("RegisterDLLSink");
  ASSERT_NE(registerSink, nullptr);
  ComPtr<MessageSource> source(new MessageSource());
  ComPtr<MessageSource> later(new MessageSource());
  EXPECT_EQ(registerSink(source.Get()), S_OK);
  // The second call succeeds without connecting anything: the module keeps its one sink at the
  // first source, and the later source stays empty.
  EXPECT_EQ(registerSink(later.Get()), S_OK);
  auto sinks = source->Point().Sinks();
  ASSERT_EQ(sinks.size(), 1u);
  EXPECT_TRUE(later->Point().Empty());
  MSG msg{};
  msg.message = WM_KEYDOWN;
  // Starts as TRUE, so FALSE afterwards shows that the sink wrote its answer.
  BOOL handled = TRUE;
  EXPECT_EQ(sinks[0]->PreTranslate(&msg, &handled), S_OK);
  EXPECT_FALSE(handled);
  EXPECT_EQ(sinks[0]->Idle(0), S_OK);
  // A connected module stays loaded until the host lets go of its sink.
  panel.Reset();
  window.Reset();
  service.Reset();
  core->Shutdown();
  EXPECT_EQ(CanUnload(), S_FALSE);
  // The local list is emptied as well as the source's own, so neither still refers to the sink
  // when the module is asked again.
  sinks.clear();
  source->Point().Clear();
  EXPECT_EQ(CanUnload(), S_OK);
}

// Works without the fixture, because here the objects must come from COM through the registry and
// not straight from the loaded module.
TEST(PluginRegistrationTest, RegisterCreateByClsidAndProgIdThenUnregister) {
  LoadedDll dll;
  ASSERT_EQ(dll.Load(TestBinFolder() + "KxNetDisk.dll"), S_OK);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  ASSERT_EQ(RegisterDll(dll), S_OK);

  std::string key = std::string("CLSID\\") + kClsidKxNetDiskApplicationText + "\\InprocServer32";
  char path[MAX_PATH] = {0};
  // In and out value: the buffer's size in bytes on entry, the length of the stored text on
  // return.
  LONG size = sizeof path;
  ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, key.c_str(), path, &size), ERROR_SUCCESS);
  // Compared without regard to case, as Windows paths are.
  EXPECT_EQ(lstrcmpiA(path, (TestBinFolder() + "KxNetDisk.dll").c_str()), 0) << path;

  {
    // The inner scope releases both objects before CoUninitialize, after which COM pointers must
    // not be used.
    ComPtr<IUnknown> byClsid;
    ASSERT_EQ(CreateRegistered(kClsidKxNetDiskApplication, kIidIDiskPanel, byClsid.PutVoid()), S_OK);
    EXPECT_TRUE(QueryAs<IDiskService>(byClsid.Get(), kIidIDiskService));
    CLSID fromProgId{};
    // Follows the registered name to the class id, then the bytes are compared and an object is
    // created from what was found.
    ASSERT_EQ(CLSIDFromProgID(L"ZorevavIza.obj", &fromProgId), S_OK);
    EXPECT_EQ(std::memcmp(&fromProgId, &kClsidKxNetDiskApplication, sizeof fromProgId), 0);
    ComPtr<IUnknown> byProgId;
    Clsid asKx;
    std::memcpy(&asKx, &fromProgId, sizeof asKx);
    ASSERT_EQ(CreateRegistered(asKx, kIidIDiskPanelWindow, byProgId.PutVoid()), S_OK);
  }
  CoUninitialize();

  // With true as second argument the helper unregisters. Both the class id key and the name key
  // must then fail to open.
  ASSERT_EQ(RegisterDll(dll, true), S_OK);
  HKEY gone = nullptr;
  EXPECT_NE(RegOpenKeyA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + kClsidKxNetDiskApplicationText).c_str(), &gone),
            ERROR_SUCCESS);
  EXPECT_NE(RegOpenKeyA(HKEY_CLASSES_ROOT, "ZorevavIza.obj", &gone), ERROR_SUCCESS);
  EXPECT_EQ(RegisterDll(dll, true), S_OK) << "nothing left to remove is no failure";
}

}  // namespace
}  // namespace kx
