// CKxSender: reassembly of replies from any split of the stream, the single pending send,
// completions through the queue, the connect timer and the proxy rule.
#include "protocol/kxsender.h"

#include <gtest/gtest.h>

#include "tests/native/protocol/support/fixture.h"

namespace kx::prototest {
namespace {

// What the sender reported, in order, as short texts that can be compared whole. The body bytes
// are gathered apart, because the number of pieces depends on how the stream was cut.
struct Seen {
  std::vector<std::string> events;  // "H cmd result len", "B last len", "C failed", "X", "S failed count"
  std::string body;
};

// Connects a CKxSender to the scripted TCP service and records its five events. Tests feed bytes
// in through the channel and compare the recorded texts.
class SenderTest : public ProtocolTest {
 protected:
  void SetUp() override {
    // The base comes first because it provides the core that the sender is attached to; TearDown
    // goes the other way round.
    ProtocolTest::SetUp();
    sender = std::make_unique<CKxSender>();
    sender->AttachCore(core.Get());
    sender->connectResult.Register(
        this, [this](int failed) { seen.events.push_back("C " + std::to_string(failed)); }, marker);
    sender->replyHeader.Register(
        this,
        [this](uint32_t cmd, uint32_t result, int32_t len) {
          seen.events.push_back("H " + std::to_string(cmd) + " " + std::to_string(result) + " " + std::to_string(len));
        },
        marker);
    sender->replyBody.Register(
        this,
        [this](int last, int32_t len, const uint8_t* bytes) {
          seen.events.push_back("B " + std::to_string(last) + " " + std::to_string(len));
          // The bytes are copied during the event, so the record does not depend on the sender's
          // buffer afterwards.
          seen.body.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(len));
        },
        marker);
    sender->connectionClosed.Register(
        this, [this]() { seen.events.push_back("X"); }, marker);
    sender->sendComplete.Register(
        this,
        [this](int failed, int32_t count) {
          seen.events.push_back("S " + std::to_string(failed) + " " + std::to_string(count));
        },
        marker);
  }
  void TearDown() override {
    sender.reset();
    ProtocolTest::TearDown();
  }

  // Connects and returns the channel now in use. The event list must be empty on entry, since
  // exactly one "C 0" is expected, and it is empty again on return. EXPECT is used because gtest's
  // ASSERT macros need a function returning void.
  ScriptedChannel& Connected() {
    EXPECT_TRUE(sender->Connect(9910, "10.1.2.3"));
    Run();
    EXPECT_EQ(std::vector<std::string>{"C 0"}, seen.events);
    seen.events.clear();
    return *service->Current();
  }

  // Delivers `bytes` in reads that end at each of `cuts`, then the rest.
  static void DeliverCut(ScriptedChannel& channel, const Bytes& bytes, const std::vector<size_t>& cuts) {
    // The cuts are offsets from the start of the stream, not lengths, and must ascend within its
    // size: {83, 200} on 382 bytes gives reads of 83, 117 and 182.
    size_t from = 0;
    for (size_t cut : cuts) {
      channel.Deliver(Bytes(bytes.begin() + from, bytes.begin() + cut));
      from = cut;
    }
    channel.Deliver(Bytes(bytes.begin() + from, bytes.end()));
  }

  std::unique_ptr<CKxSender> sender;
  Seen seen;
};

// A pattern in which neighbouring bytes differ, 7, 38, 69 and so on, repeating after 256 bytes, so
// lost or swapped pieces show up in a comparison.
Bytes Body(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + 7);
  return b;
}

// A reply has an 82-byte header, whose first four bytes are the length, followed by the body. The
// cuts fall on both sides of each of these borders.
TEST_F(SenderTest, AReplySplitAtAnyPointGivesOneHeaderAndTheWholeBodyInOrder) {
  const Bytes body = Body(300);
  const Bytes reply = ReplyBytes(7180, 0, body);
  // Inside the length field, inside the header, at its end, inside the body, byte by byte.
  const std::vector<std::vector<size_t>> splits = {{2}, {40}, {81}, {82}, {83, 200}, {1, 2, 3, 50, 81, 82, 300}};
  for (const auto& cuts : splits) {
    // Cleared before Connected(), which accepts no older events; the body of the previous round
    // has to go as well.
    seen = Seen();
    DeliverCut(Connected(), reply, cuts);
    ASSERT_FALSE(seen.events.empty());
    EXPECT_EQ("H 7180 0 300", seen.events[0]);
    int headers = 0, lasts = 0;
    for (const std::string& e : seen.events) {
      headers += e[0] == 'H';
      // A prefix test: "B 1" is a piece with the last flag, whatever its length.
      lasts += e.rfind("B 1", 0) == 0;
    }
    EXPECT_EQ(1, headers);
    EXPECT_EQ(1, lasts);
    EXPECT_EQ(0, seen.events.back().rfind("B 1", 0)) << "the last piece ends the events";
    EXPECT_EQ(std::string(body.begin(), body.end()), seen.body);
  }
}

TEST_F(SenderTest, SeveralRepliesInOneReceiveEachGetTheirEventsInOrder) {
  ScriptedChannel& channel = Connected();
  channel.Deliver(
      Join({ReplyBytes(0, 0), ReplyBytes(7182, 0, Hex("00 00 00 07")), ReplyBytes(1, 0), ReplyBytes(7183, 1044)}));
  // A reply without a body gives a header event and no body event, so a listener has to finish
  // such a reply on its header.
  EXPECT_EQ((std::vector<std::string>{"H 0 0 0", "H 7182 0 4", "B 1 4", "H 1 0 0", "H 7183 1044 0"}), seen.events);
}

// The length field counts the 78 header bytes after itself, so 78 means an empty body.
TEST_F(SenderTest, LengthFieldOf78GivesAHeaderAndNoBodyAndBelow78CountsAsEmpty) {
  ScriptedChannel& channel = Connected();
  Bytes shortLength = ReplyBytes(7192, 0);
  // The field is big-endian, so index 3 is its lowest byte. The reply still occupies 82 bytes, and
  // the one behind it is found only if the short length is taken as 78.
  shortLength[3] = 10;  // length field 10
  channel.Deliver(Join({ReplyBytes(7194, 0), shortLength, ReplyBytes(7182, 0, Hex("01"))}));
  EXPECT_EQ((std::vector<std::string>{"H 7194 0 0", "H 7192 0 0", "H 7182 0 1", "B 1 1"}), seen.events);
}

TEST_F(SenderTest, ProtocolBytesAreCheckedOnlyAboveTheSessionCommands) {
  ScriptedChannel& channel = Connected();
  channel.Deliver(
      Join({ReplyBytes(7180, 0, Body(20), 1, 4), ReplyBytes(1025, 0, Body(3), 1, 4), ReplyBytes(7182, 0, Body(2))}));
  // The reply 7180 vanishes with its 20 body bytes, yet the connection stays and the next replies
  // are framed correctly. The same protocol bytes pass for command 1025.
  EXPECT_EQ((std::vector<std::string>{"H 1025 0 3", "B 1 3", "H 7182 0 2", "B 1 2"}), seen.events);
}

TEST_F(SenderTest, ABodyLargerThanTheReceiveBufferIsHandedOnInPiecesWhateverTheDeliveries) {
  const Bytes body = Body(50000);
  const Bytes next = Body(30);
  const Bytes stream = Join({ReplyBytes(7191, 0, body), ReplyBytes(7182, 0, next), ReplyBytes(7183, 1044)});
  // Offset at which the second reply starts, 82 + 50000 = 50082. A cut 40 bytes further is inside
  // its header; one 90 bytes further is 8 bytes into its body.
  const size_t bodyEnd = 82 + body.size();
  // Where the channel's deliveries end: all at once, in large reads that end inside the next
  // reply's header or body, and in reads smaller than the buffer.
  const std::vector<std::vector<size_t>> splits = {
      {}, {40000}, {20000, bodyEnd + 40}, {30000, bodyEnd + 90}, {82, 5000, 15240, 25480, bodyEnd}};
  for (const auto& cuts : splits) {
    seen = Seen();
    DeliverCut(Connected(), stream, cuts);
    std::vector<std::string> headers;
    size_t pieces = 0, lasts = 0;
    for (const std::string& e : seen.events) {
      if (e[0] == 'H') headers.push_back(e);
      if (e[0] != 'B') continue;
      ++pieces;
      lasts += e[2] == '1';
      // In "B 0 512" the flag is at index 2 and the length starts at index 4.
      EXPECT_LE(std::stoul(e.substr(4)), CKxSender::kReceiveBufferSize) << e;
    }
    EXPECT_EQ((std::vector<std::string>{"H 7191 0 50000", "H 7182 0 30", "H 7183 1044 0"}), headers);
    // One piece belongs to the 30-byte body, so the large one came in at least five.
    EXPECT_GE(pieces, 6u);
    EXPECT_EQ(2u, lasts) << "each body's last piece has the flag";
    EXPECT_EQ(std::string(body.begin(), body.end()) + std::string(next.begin(), next.end()), seen.body);
  }
}

TEST_F(SenderTest, ALengthFieldPast2GiBDropsTheConnectionInsteadOfMisframing) {
  ScriptedChannel& channel = Connected();
  Bytes reply = ReplyBytes(7180, 0, Body(10));
  // The top byte of the big-endian length. Read as a signed 32-bit number the value would be
  // negative, so it must not slip through as a length below 78.
  reply[0] = 0x90;  // 2.25 GiB
  channel.Deliver(Join({reply, ReplyBytes(7182, 0, Body(4))}));
  // Neither the damaged reply nor the good one behind it gives a header: once the length is
  // unusable, the start of the next reply is unknown.
  EXPECT_EQ(std::vector<std::string>{"X"}, seen.events);
  EXPECT_FALSE(sender->HasChannel());
  EXPECT_TRUE(channel.closed);
}

TEST_F(SenderTest, BackToBackSendsWhileTheFirstIsPartlyTakenGiveOneCompletionWithTheSum) {
  ScriptedChannel& channel = Connected();
  // The channel takes 100 of the first 154 bytes; 54 stay behind and the second send's 200 are
  // added to them.
  channel.acceptLimit = 100;
  const Bytes a = Body(154), b = Body(200);
  EXPECT_TRUE(sender->Send(a.size(), a.data()));
  EXPECT_TRUE(sender->Send(b.size(), b.data()));
  EXPECT_EQ(1u, channel.sendCalls.size()) << "the second waits behind the first";
  Run();
  EXPECT_TRUE(seen.events.empty()) << "nothing completes before the channel took everything";
  channel.acceptLimit = -1;
  // The channel can take more, so the remaining 254 bytes go out. The one completion reports both
  // sends together: 154 + 200 = 354.
  channel.Writable();
  EXPECT_TRUE(seen.events.empty()) << "completions come through the queue";
  Run();
  EXPECT_EQ(std::vector<std::string>{"S 0 354"}, seen.events);
  EXPECT_EQ(std::string(a.begin(), a.end()) + std::string(b.begin(), b.end()), channel.written);
}

TEST_F(SenderTest, ACompleteSendIsReportedOnlyFromTheQueue) {
  ScriptedChannel& channel = Connected();
  const Bytes a = Body(154);
  EXPECT_TRUE(sender->Send(a.size(), a.data()));
  // Even a send taken whole at once is not reported before Send returns, so a caller never meets
  // its own completion inside the call.
  EXPECT_TRUE(seen.events.empty());
  Run();
  EXPECT_EQ(std::vector<std::string>{"S 0 154"}, seen.events);
  seen.events.clear();
  channel.failSend = true;
  EXPECT_FALSE(sender->Send(a.size(), a.data()));
  EXPECT_TRUE(seen.events.empty());
  Run();
  // A failing channel is told twice, by the false result and by a queued completion with the
  // failed flag. A caller that handles both must not clean up twice.
  EXPECT_EQ(std::vector<std::string>{"S 1 0"}, seen.events);
}

// A window whose posted message is recorded among the sender's events.
class MarkWindow : public MessageWindow {
 public:
  explicit MarkWindow(std::vector<std::string>* events) : events_(events) {}

 protected:
  LResult OnMessage(uint32_t, WParam, LParam) override {
    events_->push_back("P");
    return 0;
  }

 private:
  std::vector<std::string>* events_;
};

// An upload sends its next write from each completion: a few of those completions are handed
// on by one message, in order and never from inside Send, and a message posted meanwhile still
// comes between them rather than after the whole chain.
TEST_F(SenderTest, CompletionsOfSendsMadeByACompletionComeInOrderAndLetOtherMessagesThrough) {
  Connected();
  constexpr int kSends = 20;
  const Bytes piece = Body(100);
  // Starts at 1 for the send made below, outside the listener.
  int sends = 1;
  bool inSend = false;
  // This listener is added to the fixture's, which goes on recording the completions.
  sender->sendComplete.Register(
      this,
      [&](int, int32_t) {
        EXPECT_FALSE(inSend) << "a completion from inside Send";
        if (sends == kSends) return;
        ++sends;
        // Set just around Send, so a completion delivered from within it would find the flag true.
        inSend = true;
        EXPECT_TRUE(sender->Send(piece.size(), piece.data()));
        inSend = false;
      },
      marker);
  MarkWindow other(&seen.events);
  ASSERT_TRUE(other.Create());
  ASSERT_TRUE(sender->Send(piece.size(), piece.data()));
  // Posted after the first send, so it waits behind that send's completion while the chain goes on
  // growing.
  ASSERT_TRUE(other.Post(kWmUser + 1));
  Run();
  std::vector<std::string> completions;
  // Starts past the end, so a posted message that never arrived fails the check below too.
  size_t mark = seen.events.size();
  for (size_t i = 0; i < seen.events.size(); ++i) {
    if (seen.events[i] == "P") {
      mark = i;
    } else {
      completions.push_back(seen.events[i]);
    }
  }
  EXPECT_EQ(std::vector<std::string>(kSends, "S 0 100"), completions);
  // There are 21 events, with indexes 0 to 20. An index below 20 means at least one completion
  // came after the posted message.
  EXPECT_LT(mark, static_cast<size_t>(kSends)) << "the posted message waited for the whole chain";
}

TEST_F(SenderTest, AChannelFailureReportsTheBytesTakenBeforeIt) {
  ScriptedChannel& channel = Connected();
  channel.acceptLimit = 60;
  const Bytes a = Body(154);
  EXPECT_TRUE(sender->Send(a.size(), a.data()));
  // The channel reports an error while 94 of the 154 bytes are still waiting. The completion
  // carries the failure and the 60 bytes already taken.
  channel.Writable(1);
  Run();
  EXPECT_EQ(std::vector<std::string>{"S 1 60"}, seen.events);
}

TEST_F(SenderTest, SendWithoutAChannelIsRefused) {
  const Bytes a = Body(10);
  EXPECT_FALSE(sender->Send(a.size(), a.data()));
  Run();
  // Without a channel the false result is the whole answer; no completion follows, unlike after a
  // send that the channel fails.
  EXPECT_TRUE(seen.events.empty());
}

TEST_F(SenderTest, ConnectTimerFailsASilentConnectAfter5000Ms) {
  // This outcome neither succeeds nor fails, so the sender's own timer has to end the attempt.
  service->decide = [](const std::string&, int32_t) { return ConnectOutcome::kSilent; };
  ASSERT_TRUE(sender->Connect(80, "10.1.2.3"));
  // Stops one millisecond short to pin the limit at exactly 5000.
  Loop().AdvanceBy(4999);
  EXPECT_TRUE(seen.events.empty());
  Loop().AdvanceBy(1);
  EXPECT_EQ(std::vector<std::string>{"C 1"}, seen.events);
  Loop().AdvanceBy(20000);
  EXPECT_EQ(1u, seen.events.size()) << "the timer fires once";
}

TEST_F(SenderTest, ConnectTimerExpiringWhileTheChannelIsHeldRaisesNothing) {
  Connected();
  // The connection answered; the timer was stopped, and even a late firing finds the channel.
  sender->SetTimer(CKxSender::kConnectTimerId, 1);
  Loop().AdvanceBy(10000);
  EXPECT_TRUE(seen.events.empty());
  EXPECT_TRUE(sender->HasChannel());
}

TEST_F(SenderTest, DisconnectStopsTheConnectTimer) {
  service->decide = [](const std::string&, int32_t) { return ConnectOutcome::kSilent; };
  ASSERT_TRUE(sender->Connect(80, "10.1.2.3"));
  // Disconnect has to stop the timer as well as close the connection; otherwise "C 1" would arrive
  // at 5000 ms.
  sender->Disconnect();
  Loop().AdvanceBy(10000);
  EXPECT_TRUE(seen.events.empty()) << "no failure for an attempt nobody waits for";
  EXPECT_TRUE(service->connections.back()->closed);
}

TEST_F(SenderTest, HttpProxyModeSendsEveryConnectToPort443) {
  service->proxyType = kProxyHttp;
  // Neither the requested port nor the unanswered attempt before it changes the rule. The address
  // is passed on as given.
  for (int32_t port : {9910, 80, 443}) ASSERT_TRUE(sender->Connect(port, "10.1.2.3"));
  EXPECT_EQ((std::vector<Attempt>{{"10.1.2.3", 443}, {"10.1.2.3", 443}, {"10.1.2.3", 443}}), service->attempts);
}

TEST_F(SenderTest, ConnectFailsAtOnceWithoutATcpService) {
  // First way to fail: there is no service to ask. The second, below, is a service that cannot
  // start the connection.
  core->UnregisterService(kIidIKxTcpService);
  EXPECT_FALSE(sender->Connect(9910, "10.1.2.3"));
  service->decide = [](const std::string&, int32_t) { return ConnectOutcome::kCannotStart; };
  core->RegisterService(kIidIKxTcpService, service.Get());
  EXPECT_FALSE(sender->Connect(9910, "10.1.2.3"));
  Loop().AdvanceBy(10000);
  EXPECT_TRUE(seen.events.empty()) << "no late failure from the connect timer";
  // The connection object made for the failed attempt is closed, not left behind.
  EXPECT_TRUE(service->connections.back()->closed);
}

TEST_F(SenderTest, ServerCloseIsReportedAndAListenerMayDisconnectInsideAnEvent) {
  ScriptedChannel& channel = Connected();
  // The fixture's listener still records the header, while this one drops the connection from
  // inside the same event.
  sender->replyHeader.Register(
      this, [this](uint32_t, uint32_t, int32_t) { sender->Disconnect(); }, marker);
  // Both replies arrive in one delivery, so the first one's body and the whole second reply are
  // already received when the listener disconnects. Neither may be reported.
  channel.Deliver(Join({ReplyBytes(7180, 1044, Body(5)), ReplyBytes(7182, 0, Body(5))}));
  EXPECT_EQ(std::vector<std::string>{"H 7180 1044 5"}, seen.events) << "nothing after the teardown";
  seen.events.clear();
  // The same sender can connect again after a disconnect made inside an event.
  ScriptedChannel& again = Connected();
  // A close by the server is reported as "X", whereas the sender's own Disconnect above gave no
  // such event.
  again.PeerClose();
  EXPECT_EQ(std::vector<std::string>{"X"}, seen.events);
}

}  // namespace
}  // namespace kx::prototest
