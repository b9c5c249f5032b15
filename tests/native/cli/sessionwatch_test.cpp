// kxdisk's waits while signing in and listing end with the session: a service that closes it,
// one that goes silent, and one whose length field breaks the framing each end the wait within
// the idle alarm's bound, with a message. On the scripted service and the virtual clock.
#include "cli/sessionwatch.h"

#include <gtest/gtest.h>

#include "protocol/listing.h"
#include "tests/native/protocol/support/center.h"

namespace kx::cli {
namespace {

using prototest::Bytes;
using prototest::ScriptedChannel;

// The loop with the virtual clock moved on in small steps, as time would pass.
constexpr uint64_t kGiveUpMs = 10 * 60 * 1000;
constexpr uint64_t kStepMs = 100;
constexpr uint64_t kIdleBoundMs = 3 * CPIMProtocolCenter::kIdlePeriodMs + kStepMs;

bool RunVirtual(const std::function<bool()>& done) {
  MessageLoop& loop = MessageLoop::Instance();
  loop.RunUntilIdle();
  const uint64_t start = loop.NowMs();
  while (!done() && loop.NowMs() - start < kGiveUpMs) loop.AdvanceBy(kStepMs);
  return done();
}

class SessionWatchTest : public prototest::CenterTest {};

TEST_F(SessionWatchTest, AClosedSilentOrUnframedServiceEndsTheLogInAndTheListingWithinTheIdleBound) {
  struct Case {
    const char* name;
    std::function<void(ScriptedChannel&)> service;  // what the service does after the request
    WaitEnd end;
    uint64_t boundMs;
    const char* says;
  };
  Bytes unframed(82, 0);
  for (int i = 0; i < 4; ++i) unframed[static_cast<size_t>(i)] = 0xFF;  // length field 0xFFFFFFFF
  const std::vector<Case> cases = {
      {"closed", [](ScriptedChannel& c) { c.PeerClose(); }, WaitEnd::kClosed, kStepMs, "was closed during"},
      {"silent", [](ScriptedChannel&) {}, WaitEnd::kSilent, kIdleBoundMs, "did not answer"},
      {"length 0xFFFFFFFF", [&](ScriptedChannel& c) { c.Deliver(unframed); }, WaitEnd::kClosed, kStepMs,
       "was closed during"},
  };
  struct Step {
    const char* name;
    std::function<bool(CPIMProtocolCenter&)> send;
  };
  const std::vector<Step> steps = {
      {"the log-in", [](CPIMProtocolCenter& c) { return c.Login(); }},
      {"the listing", [](CPIMProtocolCenter& c) { return c.ListDisk(kWholeDisk, 0); }},
  };
  for (const Step& step : steps) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(step.name) + ", " + c.name);
      center->CloseSession();
      Run();
      events.clear();
      ScriptedChannel& channel = Establish();
      SessionWatch watch(*center, RunVirtual);
      ASSERT_TRUE(step.send(*center));
      c.service(channel);
      const uint64_t start = MessageLoop::Instance().NowMs();
      const WaitEnd end = watch.Wait([] { return false; });  // no answer ever comes
      const uint64_t waited = MessageLoop::Instance().NowMs() - start;
      std::printf("%s, %s: ended after %llu ms: %s\n", step.name, c.name, static_cast<unsigned long long>(waited),
                  WaitEndText(end, step.name).c_str());
      EXPECT_EQ(c.end, end);
      EXPECT_LE(waited, c.boundMs);
      EXPECT_NE(std::string::npos, WaitEndText(end, step.name).find(c.says)) << WaitEndText(end, step.name);
    }
  }
}

}  // namespace
}  // namespace kx::cli
