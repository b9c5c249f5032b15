// The session life: discovery over the three ports, 9 x n attempts in order, the port table
// and server order after a success, greeting and hello timer, idle alarms, close, redirect.
#include <gtest/gtest.h>

#include "tests/native/protocol/support/center.h"

namespace kx::prototest {
namespace {

using Attempts = std::vector<Attempt>;

// Builds the body of a server list reply: a four-byte count, then 15 bytes for each address. The
// count is a separate argument so that a test can announce more or fewer addresses than it
// carries. One address gives 4 + 15 = 19 bytes.
Bytes ServerList(const std::vector<std::string>& addresses, uint32_t announced) {
  Bytes body;
  PutBE32(body, announced);
  for (const std::string& a : addresses) PutField(body, a, 15);
  return body;
}

// The tests steer a scripted service: decide picks the outcome of each connect, onChannel speaks
// for the server on a new channel, and attempts logs where the client went. What the client
// reports is collected as text in events, and time moves when the test advances the loop.
class SessionTest : public CenterTest {};

// No servers are made known first, so the session has to start with discovery. Three refusals use
// up the ports, and the caller hears of it once, as "session 1", not once for each port.
TEST_F(SessionTest, DiscoveryTriesTheServiceHostOn9910Then80Then443AndGivesUp) {
  service->decide = [](const std::string&, int32_t) { return ConnectOutcome::kRefuse; };
  ASSERT_TRUE(center->StartSession());
  Run();
  EXPECT_EQ((Attempts{{kDiscoveryHost, 9910}, {kDiscoveryHost, 80}, {kDiscoveryHost, 443}}), service->attempts);
  EXPECT_EQ(std::vector<std::string>{"session 1"}, events);
}

TEST_F(SessionTest, DiscoveryAsksForTheListAndConnectsToAListedServer) {
  service->decide = [](const std::string& host, int32_t port) {
    // Refuses discovery's first port alone, so that discovery succeeds on 80 while the listed
    // server would still accept 9910.
    return host == kDiscoveryHost && port == 9910 ? ConnectOutcome::kRefuse : ConnectOutcome::kAccept;
  };
  // Runs for the discovery channel and again for the session channel. Both need the zero greeting,
  // but the list request is expected on the first one only.
  service->onChannel = [this](ScriptedChannel& channel) {
    channel.Deliver(ReplyBytes(0, 0));
    // The newest attempt tells which channel this is. The request is checked straight after the
    // greeting, so the client must write it while the greeting is being delivered.
    if (service->attempts.back().host == kDiscoveryHost) {
      EXPECT_EQ("", Mismatch(Bytes(channel.written.begin(), channel.written.end()), RequestPattern(150, 1033)));
      channel.Deliver(ReplyBytes(1033, 0, ServerList({"10.0.0.7"}, 1)));
    }
  };
  ASSERT_TRUE(center->StartSession());
  Run();
  // Discovery found the service on port 80; the session still starts on the table's first port.
  EXPECT_EQ((Attempts{{kDiscoveryHost, 9910}, {kDiscoveryHost, 80}, {"10.0.0.7", 9910}}), service->attempts);
  // Discovery and the session that follows it raise one event between them.
  EXPECT_EQ(std::vector<std::string>{"session 0"}, events);
  const ServerDirectory& d = ProcessServerDirectory();
  EXPECT_EQ(1, d.serverCount);
  EXPECT_EQ((std::vector<int32_t>{9910, 80, 443}), std::vector<int32_t>(d.ports, d.ports + 3));
}

// A server that answers with an error is treated differently from one that refuses the connect:
// the remaining two ports are not tried.
TEST_F(SessionTest, ANonZeroGreetingDuringDiscoveryEndsIt) {
  GreetWith(1023);
  ASSERT_TRUE(center->StartSession());
  Run();
  EXPECT_EQ(1u, service->attempts.size());
  EXPECT_EQ(std::vector<std::string>{"session 1"}, events);
}

// Two servers with three ports make a round of six, and three rounds give 9 x 2 = 18 attempts.
TEST_F(SessionTest, TwoAddressesAndNoServerGiveExactly18AttemptsInOrder) {
  KnownServers({"10.0.0.1", "10.0.0.2"});
  service->decide = [](const std::string&, int32_t) { return ConnectOutcome::kRefuse; };
  ASSERT_TRUE(center->StartSession());
  Run();
  ASSERT_EQ(18u, service->attempts.size());
  // The list may be shuffled, so the starting address is read from the log and the other one
  // follows from it. The order has to stay the same in all three rounds.
  const std::string first = service->attempts[0].host;
  const std::string second = first == "10.0.0.1" ? "10.0.0.2" : "10.0.0.1";
  Attempts round = {{first, 9910}, {first, 80}, {first, 443}, {second, 9910}, {second, 80}, {second, 443}};
  // Attempt 7, for example, must equal round[1], the first server on port 80.
  for (size_t i = 0; i < 18; ++i) EXPECT_EQ(round[i % 6], service->attempts[i]) << "attempt " << i;
  EXPECT_EQ(std::vector<std::string>{"session 1"}, events);
}

// The first connect is refused and the later ones cannot even start, so both kinds of failure have
// to lead to the next attempt. One server allows 9 x 1 attempts in all.
TEST_F(SessionTest, ConnectsThatCannotStartMoveOnWithoutRecursing) {
  KnownServers({"10.0.0.1"});
  int calls = 0;
  service->decide = [&calls](const std::string&, int32_t) {
    return ++calls == 1 ? ConnectOutcome::kRefuse : ConnectOutcome::kCannotStart;
  };
  ASSERT_TRUE(center->StartSession());
  Run();
  EXPECT_EQ(9u, service->attempts.size());
  EXPECT_EQ(std::vector<std::string>{"session 1"}, events);
  // A greeting or connect timer left over from a finished attempt would fire within this minute
  // and add a tenth attempt or a second event.
  Loop().AdvanceBy(60000);
  EXPECT_EQ(9u, service->attempts.size()) << "no attempt is counted twice";
  EXPECT_EQ(1u, events.size());
}

TEST_F(SessionTest, ASessionOnTheSecondPortPutsThatPortFirstForTheNextSession) {
  KnownServers({"10.0.0.1"});
  GreetWith(0);
  service->decide = [](const std::string&, int32_t port) {
    return port == 9910 ? ConnectOutcome::kRefuse : ConnectOutcome::kAccept;
  };
  ASSERT_TRUE(center->StartSession());
  Run();
  EXPECT_EQ(std::vector<std::string>{"session 0"}, events);
  const ServerDirectory& d = ProcessServerDirectory();
  // Port 80 moves to the front and the others keep their relative order.
  EXPECT_EQ((std::vector<int32_t>{80, 9910, 443}), std::vector<int32_t>(d.ports, d.ports + 3));

  center->CloseSession();
  // A second center shows that the new order lives in the process-wide directory and not in the
  // object that made the first session.
  CPIMProtocolCenter other;
  other.AttachCore(core.Get());
  service->attempts.clear();
  ASSERT_TRUE(other.StartSession());
  // Checked before Run, so the first connect must already be issued inside StartSession.
  EXPECT_EQ((Attempts{{"10.0.0.1", 80}}), service->attempts);
  // Lets the pending connect play out while other still exists.
  Run();
}

// The server accepts but stays silent. One millisecond before the limit nothing may change; at
// 5000 ms the client moves from port 9910 to 80 and reports nothing, since attempts remain.
TEST_F(SessionTest, NoGreetingWithin5000MsMovesToTheNextAttempt) {
  KnownServers({"10.0.0.1"});
  ASSERT_TRUE(center->StartSession());
  Run();
  EXPECT_EQ(1u, service->attempts.size());
  Loop().AdvanceBy(4999);
  EXPECT_EQ(1u, service->attempts.size());
  Loop().AdvanceBy(1);
  EXPECT_EQ((Attempts{{"10.0.0.1", 9910}, {"10.0.0.1", 80}}), service->attempts);
  EXPECT_TRUE(events.empty());
}

// A service that sent 100,000 greetings on connect made one get send 100,002 log-ins: every
// greeting ended with "session 0" again and the engine logged in on each.
TEST_F(SessionTest, GreetingsOnAnEstablishedSessionAreIgnoredAndTheNextConnectionIsGreetedAnew) {
  ScriptedChannel& channel = Establish();
  ASSERT_TRUE(center->Login());
  const size_t loginBytes = Written().size();
  ASSERT_GT(loginBytes, 0u);
  constexpr int kFlood = 100000;
  Bytes flood;
  const Bytes greeting = ReplyBytes(0, 0);
  for (int i = 0; i < kFlood; ++i) flood.insert(flood.end(), greeting.begin(), greeting.end());
  channel.Deliver(flood);
  Run();
  EXPECT_TRUE(events.empty()) << events.size() << " events, first " << events.front();
  EXPECT_TRUE(Written().empty()) << "the greetings made the client send";
  EXPECT_TRUE(center->IsEstablished());

  center->CloseSession();
  Run();
  ASSERT_TRUE(center->StartSession());
  Run();
  EXPECT_EQ(std::vector<std::string>{"session 0"}, events) << "a new connection counts its first greeting";
}

TEST_F(SessionTest, RefusedAndTryOtherReplies) {
  KnownServers({"10.0.0.1"});
  GreetWith(0);
  // Greeting result 3 ends the start with "session 2", and the center is not established
  // afterwards.
  service->onChannel = [](ScriptedChannel& channel) { channel.Deliver(ReplyBytes(3, 0)); };
  ASSERT_TRUE(center->StartSession());
  Run();
  EXPECT_EQ(std::vector<std::string>{"session 2"}, events);
  EXPECT_FALSE(center->IsEstablished());

  events.clear();
  service->attempts.clear();
  int connects = 0;
  // Result 4 on the first channel sends the client on to the next port, where result 0 completes
  // the session. The intermediate answer raises no event of its own.
  service->onChannel = [&connects](ScriptedChannel& channel) {
    channel.Deliver(ReplyBytes(++connects == 1 ? 4 : 0, 0));
  };
  ASSERT_TRUE(center->StartSession());
  Run();
  EXPECT_EQ((Attempts{{"10.0.0.1", 9910}, {"10.0.0.1", 80}}), service->attempts);
  EXPECT_EQ(std::vector<std::string>{"session 0"}, events);
}

TEST_F(SessionTest, IdleAlarmsComeAtTheThirdAndFifthFiringAndThenNothing) {
  Establish();
  // Each entry is the complete event log after one more period, not just what that period added,
  // so "idle 1" stays in the later entries.
  const std::vector<std::vector<std::string>> after = {{}, {}, {"idle 1"}, {"idle 1"}, {"idle 1", "idle 2"}};
  for (const auto& want : after) {
    Loop().AdvanceBy(CPIMProtocolCenter::kIdlePeriodMs);
    EXPECT_EQ(want, events);
  }
  // Ten more silent periods add nothing: the two alarms are raised once each and do not repeat.
  Loop().AdvanceBy(10 * CPIMProtocolCenter::kIdlePeriodMs);
  EXPECT_EQ(2u, events.size());
}

// Ten rounds cover 300 seconds, with a request and a reply in each. Comparing the complete log
// with ten "status 0" entries would also expose an idle alarm hidden between them.
TEST_F(SessionTest, TrafficEvery30SecondsNeverRaisesAnIdleAlarm) {
  ScriptedChannel& channel = Establish();
  for (int i = 0; i < 10; ++i) {
    Loop().AdvanceBy(30000);
    ASSERT_TRUE(center->KeepAlive());
    channel.Deliver(ReplyBytes(1, 0));
  }
  Run();
  std::vector<std::string> echoes(10, "status 0");
  EXPECT_EQ(echoes, events);
}

TEST_F(SessionTest, ServerCloseOfAnEstablishedSessionRaisesStatus15) {
  ScriptedChannel& channel = Establish();
  channel.PeerClose();
  EXPECT_EQ(std::vector<std::string>{"status 15"}, events);
  EXPECT_TRUE(channel.closed) << "the transport let the channel go";
  Loop().AdvanceBy(100000);
  EXPECT_EQ(1u, events.size()) << "no idle alarms after the close";
}

// A server is known, yet the redirect goes to its own host and port without touching the list.
// Success there leaves the port table as it was, unlike a normal session on a later port.
TEST_F(SessionTest, ARedirectConnectsOnlyToItsTargetAndReordersNothing) {
  KnownServers({"10.0.0.1"});
  GreetWith(0);
  center->SetRedirect("10.9.9.9", 7000);
  ASSERT_TRUE(center->StartSession());
  Run();
  EXPECT_EQ((Attempts{{"10.9.9.9", 7000}}), service->attempts);
  EXPECT_EQ(std::vector<std::string>{"session 0"}, events);
  const ServerDirectory& d = ProcessServerDirectory();
  EXPECT_EQ((std::vector<int32_t>{9910, 80, 443}), std::vector<int32_t>(d.ports, d.ports + 3));

  center->CloseSession();
  events.clear();
  service->attempts.clear();
  service->decide = [](const std::string&, int32_t) { return ConnectOutcome::kRefuse; };
  center->SetRedirect("10.9.9.9", 7000);
  ASSERT_TRUE(center->StartSession());
  Run();
  // A known server would otherwise get nine attempts; a refused redirect ends after one.
  EXPECT_EQ(1u, service->attempts.size()) << "a failed redirect does not fall back";
  EXPECT_EQ(std::vector<std::string>{"session 1"}, events);
}

TEST_F(SessionTest, RequestsRefuseWithoutASession) {
  EXPECT_FALSE(center->KeepAlive());
  EXPECT_FALSE(center->Login());
  EXPECT_FALSE(center->ListDisk(-1, 0));
  EXPECT_FALSE(center->CreateFolder(0, "a"));
  EXPECT_FALSE(center->UploadData(ItemId(), 0, 10));
  EXPECT_FALSE(center->ChangePassword());
  // A refused request must not open a connection on its own.
  EXPECT_TRUE(service->attempts.empty());
}

// The result is the smallest of the announced count, the whole entries carried and 64. With 5
// announced, 2 carried and 14 extra bytes the answer is 2, because the tail is one byte short of a
// 15-byte entry.
TEST(ServerListTest, CountIsCappedAt64AndEntriesAreReadWhileWhole) {
  struct Case {
    uint32_t announced;
    size_t carried;
    size_t extraBytes;
    size_t want;
  } cases[] = {{100, 3, 0, 3}, {100, 100, 0, 64}, {2, 5, 0, 2}, {5, 2, 14, 2}, {0, 4, 0, 0}};
  for (const Case& c : cases) {
    std::vector<std::string> addresses;
    for (size_t i = 0; i < c.carried; ++i) addresses.push_back("10.0.0." + std::to_string(i));
    Bytes body = ServerList(addresses, c.announced);
    body.insert(body.end(), c.extraBytes, '9');
    std::vector<std::string> got = DecodeServerList(body.data(), body.size());
    ASSERT_EQ(c.want, got.size()) << c.announced << " announced, " << c.carried << " carried";
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(addresses[i], got[i]);
  }
  Bytes full;
  PutBE32(full, 1);
  // The address fills its field to the last byte, so the decoder has to stop at the field width
  // and cannot count on finding a zero.
  PutField(full, "123.123.123.123", 15);
  EXPECT_EQ("123.123.123.123", DecodeServerList(full.data(), full.size()).at(0)) << "15 characters, no terminator";
}

TEST(ServerListTest, ShuffleKeepsEveryAddressOnce) {
  std::vector<std::string> servers = {"a", "b", "c", "d", "e"};
  std::vector<std::string> copy = ShuffleServers(servers, 5);
  // The shuffled order is not predictable, so it is sorted away. The source list is already in
  // order, and a lost or doubled address would make the two lists differ.
  std::sort(copy.begin(), copy.end());
  EXPECT_EQ(servers, copy);
}

}  // namespace
}  // namespace kx::prototest
