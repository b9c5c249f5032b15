#include "tests/native/engine/support/engine_fixture.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/favorites.h"
#include "host/posix/storage_posix.h"
#include "host/posix/tcpservice_posix.h"
#include "platform/posix/messageloop.h"
#include "platform/strings.h"
#include "protocol/serverdirectory.h"
#include "protocol/settings.h"

namespace kx::enginetest {
namespace {

// Upper bound in milliseconds for one wait, so that a stuck test fails instead of hanging.
constexpr int kSafetyNetMs = 60000;

// The engine of the running test: its retries wait on the virtual clock, which the waits below
// move on to the retry's time once nothing else is left to run.
const CKxDiskOptWnd2* g_engine = nullptr;

bool Drive(const std::function<bool()>& done) {
  MessageLoop& loop = MessageLoop::Instance();
  for (;;) {
    if (!loop.RunUntil([&] { return done() || (g_engine && g_engine->WaitingToRetry()); }, kSafetyNetMs)) return false;
    if (done()) return true;
    loop.RunUntilIdle();
    if (g_engine && g_engine->WaitingToRetry()) loop.AdvanceBy(std::max<uint32_t>(1, g_engine->RetryDueInMs()));
  }
}

}  // namespace

std::string Content(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  // Multiplying by 131 repeats every 256 bytes, so i / 4099 shifts the pattern as it goes: with
  // seed 1, offset 0 holds 7 and offset 4352, a multiple of 256, holds 8.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 4099 + seed * 7) & 0xFF);
  return s;
}

void WriteLocal(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadLocal(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The server list names the relay's address, so the engine is led to the relay and not to the
// server behind it. The clock and the server directory belong to the whole process and are reset
// before anything uses them.
void EngineTest::SetUp() {
  MessageLoop::Instance().SetClock(MessageLoop::Clock::kVirtual);
  ResetProcessServerDirectory();
  relayAddress = servertest::OwnLoopbackAddress();
  servertest::ServerOptions options;
  options.config = "server_list = " + relayAddress + "\n" + extraConfig;
  ASSERT_TRUE(server.Start(options)) << server.Log();
  ASSERT_TRUE(relay.Start(relayAddress, 9910, server.address, server.port));
  ASSERT_TRUE(server.AddUser(kUser, servertest::KxdiskdProcess::PasswordOf(kUser), 2));
  const servertest::LoginTokens tokens = server.Tokens(kUser);
  ASSERT_EQ(24u, tokens.signature.size()) << server.Log();
  SetDiscoveryHost(relayAddress);

  char pattern[] = "/tmp/kxengine_testXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  base = pattern;
  local = base + "/local";
  std::filesystem::create_directories(base + "/tmp");
  std::filesystem::create_directories(base + "/" + std::to_string(kUser));
  std::filesystem::create_directories(local);

  // The services must be registered before NewEngine, which hands this core to the data manager
  // and the engine.
  core = ComPtr<HostCore>(new HostCore());
  core->SetUser(kUser, "tester");
  core->SetSignatures(std::string(tokens.signature.begin(), tokens.signature.end()),
                      std::string(tokens.valueAdded.begin(), tokens.valueAdded.end()));
  ComPtr<IKxTcpService> tcp;
  ASSERT_EQ(S_OK, CreateTcpService(TcpSettings{}, tcp.Put()));
  core->RegisterService(kIidIKxTcpService, tcp.Get());
  ASSERT_EQ(S_OK, CreateFolderStorageService(base + "/tmp", storage.Put()));
  core->RegisterService(kIidIKxStorageService, storage.Get());
  NewEngine();
}

void EngineTest::TearDown() {
  g_engine = nullptr;
  engine.reset();
  data.reset();
  MessageLoop::Instance().RunUntilIdle();
  if (core) core->Shutdown();
  SetDiscoveryHost("");
  ResetProcessServerDirectory();
  relay.Stop();
  server.Stop();
  if (!base.empty()) std::filesystem::remove_all(base);
}

void EngineTest::NewEngine() {
  g_engine = nullptr;
  engine.reset();
  data.reset();
  MessageLoop::Instance().RunUntilIdle();
  data = std::make_unique<CKxDiskDataManager>(core.Get(), base);
  engine = std::make_unique<CKxDiskOptWnd2>();
  g_engine = engine.get();
  engine->Attach(data.get(), core.Get());
  engine->SetPrompts(&prompts);
  engine->ListingArrived.Register(
      this,
      [this](int32_t code, const DiskListing& listing) {
        if (code != 0) return;
        if (listing.folder == static_cast<int32_t>(kFavoritesDirId)) {
          ApplyFavoritesListing(*data, listing);
        } else {
          data->ApplyRootListing(listing);
        }
      },
      marker);
  engine->TaskStateChanged.Register(
      this,
      [this](const DiskTask& t) {
        if (t.state == kStateFinished || t.state == kStateOpening)
          ended.push_back({t.type, t.result, t.path, t.target, t.state});
      },
      marker);
}

bool EngineTest::RunUntil(const std::function<bool()>& done) { return Drive(done); }

void EngineTest::Advance(uint32_t ms) {
  // Advance(2500) moves by 1000, 1000 and 500. Small steps let replies arrive between timers,
  // where one big jump could fire time-outs before the sockets had a turn.
  for (uint32_t step = 0; step < ms; step += 1000) {
    MessageLoop::Instance().PollOnce(5);
    MessageLoop::Instance().AdvanceBy(std::min<uint32_t>(1000, ms - step));
  }
  MessageLoop::Instance().PollOnce(5);
}

bool EngineTest::RunTasks(size_t n) {
  const size_t want = seen + n;
  const bool ok = Drive([&] { return ended.size() >= want; });
  seen = ended.size();
  return ok;
}

bool EngineTest::RunIdle() {
  const bool ok = Drive([&] { return engine->CurrentTask() == nullptr && engine->QueuedCount() == 0; });
  MessageLoop::Instance().RunUntilIdle();
  seen = ended.size();
  return ok;
}

// A failed assertion leaves just this helper; the calling test continues unless it checks for
// that.
void EngineTest::Refresh() {
  engine->QueueRefresh();
  ASSERT_TRUE(RunTasks(1)) << server.Log();
  ASSERT_EQ(0, ended.back().result) << server.Log();
}

size_t EngineTest::MessagesWith(uint32_t stringId) const {
  const std::string pattern = LoadKxString(stringId);
  // The prompt holds the filled-in text, so it is compared up to the pattern's first place.
  // Without a '%', find gives npos and the whole string becomes the head.
  const std::string head = pattern.substr(0, pattern.find('%'));
  size_t n = 0;
  for (const auto& q : prompts.Questions()) {
    if (q.kind == ScriptedPrompts::Kind::kMessage && q.text.compare(0, head.size(), head) == 0) ++n;
  }
  return n;
}

}  // namespace kx::enginetest
