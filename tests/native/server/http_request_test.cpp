#include "server/accounts/http_request.h"

#include <gtest/gtest.h>

namespace kx::server {
namespace {

using State = HttpRequestParser::State;

TEST(HttpRequestParserTest, PlainAndChunkedBodiesWholeOrByteByByte) {
  const std::string plain = "POST /api/login?x=1 HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello";
  // The chunks carry 3 and 2 bytes, "hel" and "lo", so both texts must give the same body; the
  // extension after the size and the trailer header must not leak into it.
  const std::string chunked =
      "POST /api/login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;ext=1\r\nhel\r\n2\r\nlo\r\n0\r\nX-T: 1\r\n\r\n";
  for (const std::string& text : {plain, chunked}) {
    for (bool byteByByte : {false, true}) {
      HttpRequestParser p(8192, 65536);
      State s = State::kNeedMore;
      if (byteByByte) {
        for (size_t i = 0; i < text.size(); ++i) {
          // Checked before each byte goes in, so completion may not be reported ahead of the last
          // byte.
          ASSERT_EQ(State::kNeedMore, s) << i;
          s = p.Feed(&text[i], 1);
        }
      } else {
        s = p.Feed(text.data(), text.size());
      }
      ASSERT_EQ(State::kDone, s) << text;
      EXPECT_EQ("POST", p.request().method);
      EXPECT_EQ("/api/login", p.request().path);
      EXPECT_EQ("hello", p.request().body);
      EXPECT_TRUE(p.request().keepAlive);
    }
  }
}

TEST(HttpRequestParserTest, PipelinedRequestsAreKeptApart) {
  HttpRequestParser p(8192, 65536);
  const std::string two =
      "GET /a HTTP/1.1\r\nAuthorization: Bearer 1\r\n\r\nGET /b HTTP/1.0\r\nConnection: close\r\n\r\nGET /c";
  ASSERT_EQ(State::kDone, p.Feed(two.data(), two.size()));
  EXPECT_EQ("/a", p.request().path);
  EXPECT_EQ("Bearer 1", p.request().Header("authorization"));
  ASSERT_EQ(State::kDone, p.Next());
  EXPECT_EQ("/b", p.request().path);
  EXPECT_FALSE(p.request().keepAlive);
  EXPECT_EQ(State::kNeedMore, p.Next());
  // "GET /c" was left over from the first Feed; these 13 bytes finish its request line and head.
  EXPECT_EQ(State::kDone, p.Feed(" HTTP/1.1\r\n\r\n", 13));
  EXPECT_EQ("/c", p.request().path);
}

TEST(HttpRequestParserTest, OversizedOrAmbiguousRequestsFailWithTheirStatus) {
  struct Case {
    const char* what;
    std::string text;
    int status;
  };
  const Case cases[] = {
      {"body announced above the cap", "POST / HTTP/1.1\r\nContent-Length: 101\r\n\r\n", 413},
      {"length of many digits", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 413},
      {"chunks summing above the cap",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n" + std::string(64, 'x') + "\r\n30\r\n", 413},
      {"chunk size of many digits", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFF\r\n", 400},
      {"chunk without its line end", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nxyz", 400},
      {"head above the cap", "GET / HTTP/1.1\r\nX: " + std::string(300, 'h'), 431},
      {"both framings", "POST / HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
      {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
      {"unknown coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
      {"folded header", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", 400},
      {"space before the colon", "GET / HTTP/1.1\r\nContent-Length : 5\r\n\r\n", 400},
      {"no version", "GET /\r\n\r\n", 400},
      {"other version", "GET / HTTP/2.0\r\n\r\n", 505},
      {"target not a path", "GET http://x/ HTTP/1.1\r\n\r\n", 400},
      {"bare LF line ends", "GET / HTTP/1.1\nHost: a\n\n", 400},
      {"a bare LF inside the head", "GET / HTTP/1.1\r\nHost: a\nX: b\r\n\r\n", 400},
      {"a bare LF before the head ends", "GET / HTTP/1.1\r\nHost: a\n", 400},
      {"NUL in a header", std::string("GET / HTTP/1.1\r\nX-A: a\0b\r\n\r\n", 28), 400},
      {"NUL in the request line", std::string("GET /\0 HTTP/1.1\r\n\r\n", 19), 400},
      {"bare CR in a header", "GET / HTTP/1.1\r\nX-A: a\rb\r\n\r\n", 400},
      {"ESC in a header", "GET / HTTP/1.1\r\nX-A: a\x1b[2Jb\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    HttpRequestParser p(256, 100);
    EXPECT_EQ(State::kFailed, p.Feed(c.text.data(), c.text.size())) << c.what;
    EXPECT_EQ(c.status, p.failStatus()) << c.what;
    EXPECT_LE(p.request().body.size(), 100u) << c.what;
  }
}

TEST(HttpRequestParserTest, ContinueIsAskedForOnlyBeforeTheBody) {
  HttpRequestParser p(8192, 65536);
  const std::string head = "POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n";
  EXPECT_EQ(State::kNeedMore, p.Feed(head.data(), head.size()));
  EXPECT_TRUE(p.WantsContinue());
  EXPECT_EQ(State::kDone, p.Feed("ok", 2));
  EXPECT_FALSE(p.WantsContinue());
}

}  // namespace
}  // namespace kx::server
