// The plug-in's own rules in-process: the sink registry, the request queues and the
// forwarding of engine notifications to a requester's sink.
#include <gtest/gtest.h>
#include <windows.h>

#include <deque>

#include "host/hostcore.h"
#include "platform/comobject.h"
#include "platform/strings.h"
#include "platform/textcodec.h"
#include "plugin/application.h"
#include "plugin/requests.h"
#include "plugin/resulttext.h"
#include "plugin/sinkregistry.h"
#include "tests/win32/plugin/sinkrecorder.h"

namespace kx {
namespace {

// Hands out the given values in order. The queue is shared, so copies of the lambda draw from the
// same one. Once it is empty the reserved value comes back, which the registry never accepts as a
// cookie.
SinkRegistry::CookieSource Scripted(std::deque<uint32_t> values) {
  auto shared = std::make_shared<std::deque<uint32_t>>(std::move(values));
  return [shared] {
    if (shared->empty()) return 0xFFFFFFFFu;
    uint32_t v = shared->front();
    shared->pop_front();
    return v;
  };
}

TEST(SinkRegistryTest, OneRecordPerSinkAndUnadviseAnswers) {
  RecordingSink a, b;
  SinkRegistry registry(Scripted({11, 12, 13}));
  DWORD first = 0, second = 0, other = 0, local = 0;
  ASSERT_EQ(registry.AddSink(&a, &first, &local), S_OK);
  EXPECT_EQ(local, first);
  ASSERT_EQ(registry.AddSink(&a, &second, &local), S_OK);
  ASSERT_EQ(registry.AddSink(&b, &other, &local), S_OK);
  ASSERT_EQ(registry.Records().size(), 2u);
  // The second AddSink of the same sink added cookie 12 to its record and made no new one; the
  // other sink has 13 in a record of its own.
  EXPECT_EQ(registry.Records()[0].cookies, (std::vector<uint32_t>{11, 12}));
  EXPECT_EQ(registry.Find(12)->sink, &a);

  // The record still holds the second cookie: E_FAIL, yet the first is gone.
  EXPECT_EQ(registry.Unadvise(first), E_FAIL);
  // E_FAIL therefore does not mean that nothing happened: the cookie is removed even when the
  // record stays.
  EXPECT_EQ(registry.Find(first), nullptr);
  EXPECT_EQ(registry.Unadvise(second), S_OK);
  // The record disappears with its last cookie, leaving only that of the other sink.
  EXPECT_EQ(registry.Records().size(), 1u);
  EXPECT_EQ(registry.Unadvise(second), E_FAIL);
  EXPECT_EQ(registry.Unadvise(12345), E_FAIL);
}

TEST(SinkRegistryTest, DrawsAgainForTakenOrReservedCookies) {
  RecordingSink a;
  // The first call takes 7. The second draws 7, which is taken, then the reserved value, and
  // settles on 9.
  SinkRegistry registry(Scripted({7, 7, 0xFFFFFFFFu, 9}));
  DWORD c1 = 0, c2 = 0, local = 0;
  ASSERT_EQ(registry.AddSink(&a, &c1, &local), S_OK);
  ASSERT_EQ(registry.AddSink(&a, nullptr, &c2), S_OK);  // the first cookie out may be null
  EXPECT_EQ(c1, 7u);
  EXPECT_EQ(c2, 9u);
}

TEST(SinkRegistryTest, NullSinkIsRefusedAndSecondCookieCleared) {
  SinkRegistry registry(Scripted({1}));
  DWORD c1 = 55, c2 = 55;
  EXPECT_EQ(registry.AddSink(nullptr, &c1, &c2), E_INVALIDARG);
  // The second output is cleared on failure; nothing is claimed here about the first.
  EXPECT_EQ(c2, 0u);
  EXPECT_TRUE(registry.Records().empty());
}

TEST(SinkRegistryTest, AGeneratorStuckOnTakenValuesFailsInsteadOfLooping) {
  RecordingSink a;
  // Every draw gives 3. The first call can use it, and the second must give up after a limited
  // number of tries.
  SinkRegistry registry([] { return 3u; });
  DWORD c = 0, local = 0;
  ASSERT_EQ(registry.AddSink(&a, &c, &local), S_OK);
  EXPECT_EQ(registry.AddSink(&a, &c, &local), E_FAIL);
  EXPECT_EQ(local, 0u);
}

TEST(SinkRegistryTest, GuidCookiesDifferAndAreNeverReserved) {
  RecordingSink a;
  // Without a source the registry makes its own cookies.
  SinkRegistry registry;
  std::vector<DWORD> cookies;
  for (int i = 0; i < 50; ++i) {
    DWORD c = 0, local = 0;
    ASSERT_EQ(registry.AddSink(&a, &c, &local), S_OK);
    EXPECT_NE(c, 0xFFFFFFFFu);
    cookies.push_back(c);
  }
  std::sort(cookies.begin(), cookies.end());
  // After sorting, equal cookies would be neighbours, and std::unique returns the end only if
  // there are none.
  EXPECT_EQ(std::unique(cookies.begin(), cookies.end()), cookies.end());
}

// A path counts as a duplicate when one of the same kind is already queued, letter case aside. A
// request that loses all its paths this way is not queued at all, and the call returns false.
TEST(ExternalRequestsTest, DuplicatePathsOfOneKindAreDropped) {
  ExternalRequests q;
  const int32_t kind6 = -6;
  EXPECT_TRUE(q.AddUploadRequest({"C:\\Data\\a.txt", "C:\\b.txt"}, nullptr, 0));
  EXPECT_EQ(q.Uploads()[0].kind, 1);  // a null kind is kind 1
  // Same file in another letter case: dropped; the request had only that path.
  EXPECT_FALSE(q.AddUploadRequest({"c:\\data\\A.TXT"}, nullptr, 7));
  // Another kind keeps it.
  EXPECT_TRUE(q.AddUploadRequest({"c:\\data\\A.TXT"}, &kind6, 8));
  // One duplicate among new paths: only the new one is queued.
  EXPECT_TRUE(q.AddUploadRequest({"C:\\B.TXT", "C:\\c.txt"}, nullptr, 9));
  // Three remain: the first request, the one of kind -6 and the one cut down to c.txt. The refused
  // request left no empty entry behind.
  ASSERT_EQ(q.Uploads().size(), 3u);
  EXPECT_EQ(q.Uploads()[2].paths, (std::vector<std::string>{"C:\\c.txt"}));
  EXPECT_EQ(q.Uploads()[2].cookie, 9u);
  EXPECT_FALSE(q.Uploads()[2].folderAsked);
}

TEST(ExternalRequestsTest, CaseFoldingLeavesDoubleByteCharactersAlone) {
  // 0xB0 0x41 and 0xB0 0x61 are two different GBK characters whose trail bytes read as A, a.
  EXPECT_FALSE(SamePathIgnoringCase("C:\\\xB0\x41.txt", "C:\\\xB0\x61.txt"));
  // A lead byte such as 0xB0 takes the next byte with it unfolded, so 0xB0 0x41 has to match
  // exactly, while the X after it folds onto x. Folding byte by byte would also make the pair
  // above equal, though it names two files.
  EXPECT_TRUE(SamePathIgnoringCase("C:\\\xB0\x41X.txt", "c:\\\xB0\x41x.TXT"));
  EXPECT_FALSE(SamePathIgnoringCase("a", "ab"));
}

TEST(ExternalRequestsTest, RefreshIdsOnceAndOnePortrait) {
  ExternalRequests q;
  EXPECT_TRUE(q.Empty());
  EXPECT_TRUE(q.AddRefreshRequest(5));
  // Folder ids are kept once each, in the order of their first request.
  EXPECT_FALSE(q.AddRefreshRequest(5));
  EXPECT_TRUE(q.AddRefreshRequest(10001));
  EXPECT_EQ(q.Refreshes(), (std::vector<uint32_t>{5, 10001}));
  EXPECT_TRUE(q.AddPortraitRequest());
  EXPECT_FALSE(q.AddPortraitRequest());
  EXPECT_FALSE(q.Empty());
}

TEST(ResultTextTest, CodesMapToTheirStrings) {
  struct Case {
    int32_t code;
    uint32_t id;
    const char* utf8;
  } cases[] = {
      {0, 57827, "文件成功上传！"},
      {14, 57829, "上传任务取消！"},
      {19, 57828, "覆盖上传的删除原文件错误！"},
      {20, 23978, "对不起，您的网络硬盘剩余空间不足！"},
      {21, 23979, "对不起，您今天上传的文件数超过了限制的个数！"},
      {22, 23980, "对不起，您上传的文件过大！"},
      {1, 57830, "上传失败"},
      {-3, 57830, "上传失败"},
  };
  for (const auto& c : cases) {
    // Six codes have a string of their own. Others, here 1 and -3, fall back to the general
    // failure text 57830.
    EXPECT_EQ(UploadResultStringId(c.code), c.id) << c.code;
    // The text is delivered in GBK, so the UTF-8 literal is converted before comparing.
    EXPECT_EQ(UploadResultText(c.code), Gbk(c.utf8)) << c.code;
  }
}

// A frame that only fires what the test tells it to.
class FakeFrame final : public DiskFrame {
 public:
  // The application receives the factory as a plain function, which cannot carry test state, so
  // the newest frame is left here for the fixture to pick up.
  static FakeFrame* last;
  static DiskFrame* Make(IKxCore*) {
    last = new FakeFrame();
    return last;
  }
  // A bare STATIC child gives the application a real window handle to work with.
  bool CreateIn(HWND parent, UINT id) override {
    hwnd = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 1, 1, parent,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    return hwnd != nullptr;
  }
  HWND Handle() const override { return hwnd; }
  void ShowFrame(bool, bool) override {}
  void LayoutPanes() override {}
  void AddUploadRequest(const std::vector<std::string>&, const int32_t*, uint32_t) override {}
  bool AddPortraitRequest() override { return true; }
  void AddRefreshRequest(uint32_t) override {}
  // Answers with whatever the test put into engine, so the values must be set before an event is
  // fired.
  UploadEngineState UploadEngine() const override { return engine; }

  HWND hwnd = nullptr;
  UploadEngineState engine;
};
FakeFrame* FakeFrame::last = nullptr;

// Runs the real application over a fake frame. A test fills in the engine state and fires
// taskNotify; the application looks up the cookie in its sink registry, reads the engine state
// from the frame and calls the sink found.
class NotificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    app = new CKxNetDiskApplication(&FakeFrame::Make);
    // No core has been set, so Create and the forwarding must both work without one.
    ASSERT_EQ(app->Create(parent, FALSE), S_OK);
    frame = FakeFrame::last;
    frame->engine.filePath = Gbk("C:\\记录\\chat.db");
    frame->engine.bytesDone = 1024;
    frame->engine.bytesTotal = 4096;
    frame->engine.speed = 300;
  }
  void TearDown() override {
    // The application is released before the frame is deleted, because its release takes its
    // handlers off the frame's events. The frame is deleted here since releasing the application
    // leaves it alive.
    if (app) app->Release();
    if (IsWindow(parent)) DestroyWindow(parent);
    delete frame;
  }
  DWORD Advise(RecordingSink* sink) {
    DWORD cookie = 0, local = 0;
    EXPECT_EQ(app->AddSink(sink, &cookie, &local), S_OK);
    return cookie;
  }

  HWND parent = nullptr;
  CKxNetDiskApplication* app = nullptr;
  FakeFrame* frame = nullptr;
};

TEST_F(NotificationTest, ProgressAndResultReachTheSinkOfTheCookie) {
  RecordingSink sink, other;
  DWORD cookie = Advise(&sink);
  Advise(&other);
  frame->taskNotify.Fire(kTaskNotifyProgress, cookie);
  // The result code is read when the event fires, so it has to be in place first. The fraction
  // checked below is 1024 of 4096 bytes, or 0.25.
  frame->engine.resultCode = 20;
  frame->taskNotify.Fire(kTaskNotifyEnded, cookie);
  frame->taskNotify.Fire(7, cookie);  // other kinds say nothing
  ASSERT_EQ(sink.calls.size(), 2u);
  // The other sink is registered too, but under another cookie, so it must hear nothing.
  EXPECT_TRUE(other.calls.empty());
  EXPECT_EQ(sink.calls[0].what, "progress");
  EXPECT_EQ(sink.calls[0].cookie, cookie);
  EXPECT_DOUBLE_EQ(sink.calls[0].fraction, 0.25);
  EXPECT_EQ(sink.calls[0].speed, 300);
  EXPECT_EQ(sink.calls[0].fileName, frame->engine.filePath);  // exactly its bytes, no zero
  EXPECT_EQ(sink.calls[1].what, "result");
  EXPECT_EQ(sink.calls[1].code, 20);
  EXPECT_EQ(sink.calls[1].text, Gbk("对不起，您的网络硬盘剩余空间不足！"));
  // The cookie stays registered after the result.
  EXPECT_NE(app->Sinks().Find(cookie), nullptr);
}

TEST_F(NotificationTest, CookieZeroAndUnknownCookiesReachNoSink) {
  RecordingSink sink;
  DWORD cookie = Advise(&sink);
  frame->taskNotify.Fire(kTaskNotifyEnded, 0);
  // Only one cookie is registered, so the value after it cannot belong to any sink.
  frame->taskNotify.Fire(kTaskNotifyEnded, cookie + 1);
  EXPECT_TRUE(sink.calls.empty());
}

TEST_F(NotificationTest, AFileOfZeroSizeReportsNoProgressRatherThanNaN) {
  RecordingSink sink;
  DWORD cookie = Advise(&sink);
  frame->engine.bytesDone = 0;
  // Dividing zero by zero would give NaN. The sink is still called, with a fraction of 0.
  frame->engine.bytesTotal = 0;
  frame->taskNotify.Fire(kTaskNotifyProgress, cookie);
  ASSERT_EQ(sink.calls.size(), 1u);
  EXPECT_EQ(sink.calls[0].fraction, 0.0);
}

TEST_F(NotificationTest, ASinkMayUnadviseWhileItIsCalled) {
  RecordingSink sink;
  DWORD cookie = Advise(&sink);
  // This runs inside the application's call to the sink and removes the very record that the call
  // was found through. The application must therefore not rely on that record after the sink
  // returns. The second event finds no cookie, so the count stays at 1.
  sink.onCall = [&] { EXPECT_EQ(app->Unadvise(cookie), S_OK); };
  frame->taskNotify.Fire(kTaskNotifyEnded, cookie);
  frame->taskNotify.Fire(kTaskNotifyEnded, cookie);
  EXPECT_EQ(sink.calls.size(), 1u);
}

TEST_F(NotificationTest, AReleasedObjectHearsNothingMore) {
  RecordingSink sink;
  DWORD cookie = Advise(&sink);
  app->Release();
  // Cleared so that TearDown does not release the object a second time.
  app = nullptr;
  frame->taskNotify.Fire(kTaskNotifyEnded, cookie);
  EXPECT_TRUE(sink.calls.empty());
  // Release has to remove the handler itself; otherwise the event above would have called into a
  // destroyed object.
  EXPECT_EQ(frame->taskNotify.Count(), 0u);
}

class CountingFavorites final : public ComObject<IHostFavorites> {
 public:
  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIHostFavorites, object);
  }
  HRESULT KX_STDCALL OpenOrganizer() override {
    ++opened;
    return S_OK;
  }
  int opened = 0;
};

TEST_F(NotificationTest, TheFavoritesCommandOpensTheHostsOrganiser) {
  frame->favoritesCommand.Fire();  // no core: nothing to ask
  ComPtr<HostCore> core(new HostCore());
  ComPtr<CountingFavorites> favorites(new CountingFavorites());
  // The core is given only after Create, and the command must pick it up then. The organiser is
  // registered later still, so it has to be looked up when the command fires and not when the core
  // is set.
  app->SetCore(core.Get());
  frame->favoritesCommand.Fire();  // no organiser registered
  core->RegisterService(kIidIHostFavorites, favorites.Get());
  frame->favoritesCommand.Fire();
  // The command fired three times, but only the last found both a core and an organiser.
  EXPECT_EQ(favorites->opened, 1);
  // The application lets go of the core before the core is shut down.
  app->SetCore(nullptr);
  core->Shutdown();
}

}  // namespace
}  // namespace kx
