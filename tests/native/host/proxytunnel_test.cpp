/*
 * Checks the two halves of opening a tunnel through an HTTP proxy: the text of the CONNECT
 * request, and the reader that judges the reply. The reader is fed pieces of any length and stays
 * incomplete until the blank line that ends the header. It then settles on open or refused for
 * good. Bytes that follow the header of an accepted reply already belong to the tunnelled
 * connection, so they are kept and handed over once.
 */
#include "host/proxytunnel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx {
namespace {

using State = TunnelReply::State;

// An IPv6 address goes in brackets, or its own colons could not be told from the one before the
// port: "::1" with 80 becomes "[::1]:80".
TEST(TunnelRequestTest, NamesTheTargetInTheRequestLineAndHost) {
  struct Case {
    const char* host;
    int port;
    const char* request;
  } cases[] = {
      {"10.9.8.7", 443, "CONNECT 10.9.8.7:443 HTTP/1.1\r\nHost: 10.9.8.7:443\r\n\r\n"},
      {"disk.example", 9980, "CONNECT disk.example:9980 HTTP/1.1\r\nHost: disk.example:9980\r\n\r\n"},
      {"::1", 80, "CONNECT [::1]:80 HTTP/1.1\r\nHost: [::1]:80\r\n\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.request, TunnelRequest(c.host, c.port)) << c.host;
}

// The proxy's reply as it arrives, read by read.
struct ReplyCase {
  const char* name;
  std::vector<std::string> reads;
  State state;        // after the last read
  std::string early;  // with kOpen
};

TEST(TunnelReplyTest, GathersTheReplyAcrossReads) {
  // The status line "HTTP/1.1 200 OK" with its line end is 17 bytes, so substr(17) fills the
  // header up to exactly kCap. That is still allowed, and one byte more is refused.
  const std::string big(TunnelReply::kCap, 'x');
  // The status must be exactly 200 and in its own place: 2000 and "407 200" both fail. A header
  // end may be split between reads at any byte. Once the state is settled a later read changes
  // nothing, and its bytes are not kept as early ones either.
  const ReplyCase cases[] = {
      {"complete 200", {"HTTP/1.1 200 Connection established\r\nVia: test\r\n\r\n"}, State::kOpen, ""},
      {"bare 200", {"HTTP/1.0 200\r\n\r\n"}, State::kOpen, ""},
      {"split header", {"HTTP/1.1 2", "00 OK\r\n", "\r", "\n"}, State::kOpen, ""},
      {"not yet ended", {"HTTP/1.1 200 OK\r\n", "Via: test\r\n"}, State::kIncomplete, ""},
      {"early bytes", {"HTTP/1.1 200 OK\r\n\r\nGREETING"}, State::kOpen, "GREETING"},
      {"early bytes that look like a header", {"HTTP/1.1 200 OK\r\n\r\nA\r\n\r\nB"}, State::kOpen, "A\r\n\r\nB"},
      {"early bytes in the read that ends the header", {"HTTP/1.1 200 OK\r\n\r", "\nHI"}, State::kOpen, "HI"},
      {"forbidden", {"HTTP/1.1 403 Forbidden\r\n\r\n"}, State::kRefused, ""},
      {"a status that only starts with 200", {"HTTP/1.1 2000 Odd\r\n\r\n"}, State::kRefused, ""},
      {"a 200 in the reason only", {"HTTP/1.1 407 200\r\n\r\n"}, State::kRefused, ""},
      {"not HTTP", {"SSH-2.0-nonsense\r\n\r\n"}, State::kRefused, ""},
      {"header at the cap", {"HTTP/1.1 200 OK\r\n", big.substr(17)}, State::kIncomplete, ""},
      {"header past the cap", {"HTTP/1.1 200 OK\r\n", big.substr(17), "x"}, State::kRefused, ""},
      {"past the cap in one read", {"HTTP/1.1 200 OK\r\n" + big}, State::kRefused, ""},
      {"nothing more after the tunnel opened",
       {"HTTP/1.1 200 OK\r\n\r\n", "HTTP/1.1 403 No\r\n\r\n"},
       State::kOpen,
       ""},
      {"nothing more after a refusal", {"HTTP/1.1 500 No\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n"}, State::kRefused, ""},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TunnelReply reply;
    State state = State::kIncomplete;
    // Only the state after the last read is kept, which is what each row gives.
    for (const std::string& read : c.reads) state = reply.Add(read.data(), read.size());
    EXPECT_EQ(c.state, state);
    EXPECT_EQ(c.state, reply.Current());
    EXPECT_EQ(c.early, reply.TakeEarly());
    EXPECT_EQ("", reply.TakeEarly());  // handed on once
  }
}

TEST(TunnelReplyTest, ByteByByteReplyOpensOnTheLastHeaderByte) {
  const std::string text = "HTTP/1.1 200 OK\r\nProxy-Agent: t\r\n\r\n";
  TunnelReply reply;
  // Stops one byte short, so the closing line feed is left for the check below. An earlier opening
  // would mean the header end was seen too soon.
  for (size_t i = 0; i + 1 < text.size(); ++i) ASSERT_EQ(State::kIncomplete, reply.Add(&text[i], 1)) << i;
  EXPECT_EQ(State::kOpen, reply.Add(&text.back(), 1));
}

}  // namespace
}  // namespace kx
