/*
 * Turns a stream of bytes into one HTTP request at a time, with a state machine that can stop at
 * any byte and resume. Feed appends to buffer_, and Parse moves pos_ over it stage by stage: the
 * head, then a plain body or a run of chunks with their trailer. ParseHead picks the stage after
 * the head from the framing headers. A finished or failed state stays until Next discards the
 * consumed bytes and resets the rest, so the caller must be done with the request before calling
 * Next.
 */
#include "server/accounts/http_request.h"

#include <algorithm>
#include <cctype>

namespace kx::server {
namespace {

constexpr size_t kMaxChunkLine = 256;

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Accepts visible ASCII without the separators. The empty string, spaces, control characters and
// bytes from 127 up fail.
bool IsToken(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 32 || c >= 127 || std::string("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string::npos) {
      return false;
    }
  }
  return true;
}

// Decimal digits only, up to `limit`; false on anything else or above it.
bool ParseLength(const std::string& s, size_t limit, size_t* out, bool* tooLarge) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
  size_t v = 0;
  for (char c : s) {
    v = v * 10 + static_cast<size_t>(c - '0');
    // Checking after every digit stops a long number before it can wrap. With a limit of 100,
    // "1000" passes 1, 10 and 100 and stops at 1000. `tooLarge` lets the caller tell 413 from 400.
    if (v > limit) {
      *tooLarge = true;
      return false;
    }
  }
  *out = v;
  return true;
}

}  // namespace

std::string HttpRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return "";
}

HttpRequestParser::State HttpRequestParser::Feed(const char* data, size_t n) {
  // Bytes fed after a request is done or failed are not buffered, so Next has to come first.
  if (state_ != State::kNeedMore) return state_;
  buffer_.append(data, n);
  return Parse();
}

HttpRequestParser::State HttpRequestParser::Next() {
  // Bytes past the finished request stay in the buffer, so the Parse below may complete the next
  // request without another Feed.
  buffer_.erase(0, pos_);
  pos_ = 0;
  headScan_ = 0;
  stage_ = Stage::kHead;
  state_ = State::kNeedMore;
  remaining_ = 0;
  trailerBytes_ = 0;
  expectContinue_ = false;
  request_ = HttpRequest();
  return Parse();
}

HttpRequestParser::State HttpRequestParser::Fail(int status) {
  failStatus_ = status;
  state_ = State::kFailed;
  return state_;
}

// Lets ParseHead fail in one statement: the status and state are stored, and Parse returns the
// state on seeing false.
bool HttpRequestParser::Reject(int status) {
  Fail(status);
  return false;
}

bool HttpRequestParser::TakeBody() {
  // With 10 bytes due and 4 buffered, this takes 4 and leaves remaining_ at 6 for the next call.
  const size_t take = std::min(remaining_, buffer_.size() - pos_);
  request_.body.append(buffer_, pos_, take);
  pos_ += take;
  remaining_ -= take;
  return remaining_ == 0;
}

// Scans the head from where the last call stopped, so that a head fed a byte at a time is
// still read once.
bool HttpRequestParser::HasBareLineFeed(size_t end) {
  // Skipped blank lines can move pos_ past the scan: a lone "\r" is scanned, its "\n" arrives
  // later, and pos_ goes to 2 while headScan_ is 1.
  if (headScan_ < pos_) headScan_ = pos_;
  for (; headScan_ < end; ++headScan_) {
    if (buffer_[headScan_] == '\n' && (headScan_ == pos_ || buffer_[headScan_ - 1] != '\r')) return true;
  }
  return false;
}

HttpRequestParser::State HttpRequestParser::Parse() {
  for (;;) {
    switch (stage_) {
      case Stage::kHead: {
        // Blank lines before a request are allowed and skipped.
        while (buffer_.compare(pos_, 2, "\r\n") == 0) pos_ += 2;
        const size_t end = buffer_.find("\r\n\r\n", pos_);
        // A line ended by a bare LF is answered, not waited on until the head's limit.
        if (HasBareLineFeed(end == std::string::npos ? buffer_.size() : end)) return Fail(400);
        if (end == std::string::npos) {
          // An unfinished head is limited too, so the buffer cannot grow while the blank line is
          // awaited.
          return buffer_.size() - pos_ > maxHead_ ? Fail(431) : State::kNeedMore;
        }
        if (end - pos_ > maxHead_) return Fail(431);
        const std::string head = buffer_.substr(pos_, end - pos_);
        pos_ = end + 4;
        if (!ParseHead(head)) return state_;
        // ParseHead leaves the stage at kHead when no body follows, so the request is complete.
        if (stage_ == Stage::kHead) {
          state_ = State::kDone;
          return state_;
        }
        break;
      }
      case Stage::kBody:
        if (!TakeBody()) return State::kNeedMore;
        state_ = State::kDone;
        return state_;
      case Stage::kChunkSize: {
        const size_t end = buffer_.find("\r\n", pos_);
        if (end == std::string::npos) return buffer_.size() - pos_ > kMaxChunkLine ? Fail(400) : State::kNeedMore;
        std::string line = buffer_.substr(pos_, end - pos_);
        pos_ = end + 2;
        // Chunk extensions are dropped: "1a;x=y" becomes "1a", a chunk of 26 bytes.
        line = Trim(line.substr(0, line.find(';')));
        // At most eight hex digits reach stoul, so it can neither throw nor overflow.
        if (line.empty() || line.size() > 8 || line.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
          return Fail(400);
        }
        const size_t size = std::stoul(line, nullptr, 16);
        // The body never exceeds maxBody_, so the subtraction cannot wrap. With a limit of 100 and
        // 90 bytes stored, a chunk of 11 is refused before its data is read.
        if (size > maxBody_ - request_.body.size()) return Fail(413);
        remaining_ = size;
        stage_ = size == 0 ? Stage::kTrailer : Stage::kChunkData;
        break;
      }
      case Stage::kChunkData:
        if (!TakeBody()) return State::kNeedMore;
        stage_ = Stage::kChunkEnd;
        break;
      case Stage::kChunkEnd:
        if (buffer_.size() - pos_ < 2) return State::kNeedMore;
        if (buffer_.compare(pos_, 2, "\r\n") != 0) return Fail(400);
        pos_ += 2;
        stage_ = Stage::kChunkSize;
        break;
      case Stage::kTrailer: {
        // Trailer lines are read and dropped, counted against the head's limit.
        const size_t end = buffer_.find("\r\n", pos_);
        if (end == std::string::npos) {
          return trailerBytes_ + buffer_.size() - pos_ > maxHead_ ? Fail(431) : State::kNeedMore;
        }
        // Finished lines add up here, so many short trailer lines meet the same limit as one long
        // line.
        trailerBytes_ += end - pos_ + 2;
        if (trailerBytes_ > maxHead_) return Fail(431);
        const bool last = end == pos_;
        pos_ = end + 2;
        if (last) {
          state_ = State::kDone;
          return state_;
        }
        break;
      }
    }
  }
}

bool HttpRequestParser::ParseHead(const std::string& head) {
  // Control characters (a NUL above all) end a field early for one reader and not another; the
  // line ends are the head's own "\r\n" only.
  for (size_t i = 0; i < head.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(head[i]);
    const bool lineEnd = c == '\r' && i + 1 < head.size() && head[i + 1] == '\n';
    const bool afterCr = c == '\n' && i > 0 && head[i - 1] == '\r';
    if ((c < 0x20 && c != '\t' && !lineEnd && !afterCr) || c == 0x7F) return Reject(400);
  }
  size_t lineEnd = head.find("\r\n");
  const std::string first = head.substr(0, lineEnd);
  const size_t a = first.find(' ');
  const size_t b = a == std::string::npos ? a : first.find(' ', a + 1);
  // Exactly two spaces are required, so that method, target and version are unambiguous.
  if (b == std::string::npos || first.find(' ', b + 1) != std::string::npos) return Reject(400);
  request_.method = first.substr(0, a);
  const std::string target = first.substr(a + 1, b - a - 1);
  const std::string version = first.substr(b + 1);
  if (!IsToken(request_.method) || target.empty() || target[0] != '/') return Reject(400);
  // "HTTP/2.0" gets 505, while a version that does not begin with "HTTP/" gets 400.
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return Reject(version.compare(0, 5, "HTTP/") == 0 ? 505 : 400);
  request_.path = target.substr(0, target.find('?'));
  // This is the version's default; a Connection header below can override it.
  request_.keepAlive = version == "HTTP/1.1";

  bool haveLength = false;
  size_t length = 0;
  bool chunked = false;
  while (lineEnd != std::string::npos) {
    const size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    // The last header line has no "\r\n" of its own, because Parse cut the head before the blank
    // line.
    const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const size_t colon = line.find(':');
    // No folded lines, no space before the colon: either could hide a header from one reader.
    if (colon == std::string::npos || !IsToken(line.substr(0, colon))) return Reject(400);
    const std::string name = Lower(line.substr(0, colon));
    const std::string value = Trim(line.substr(colon + 1));
    if (name == "content-length") {
      size_t v = 0;
      bool tooLarge = false;
      if (!ParseLength(value, maxBody_, &v, &tooLarge)) return Reject(tooLarge ? 413 : 400);
      // Repeated lengths pass only when they agree.
      if (haveLength && v != length) return Reject(400);
      haveLength = true;
      length = v;
    } else if (name == "transfer-encoding") {
      // Only the single coding is accepted; "gzip, chunked" gets 501.
      if (Lower(value) != "chunked") return Reject(501);
      chunked = true;
    } else if (name == "connection") {
      const std::string v = Lower(value);
      if (v == "close") request_.keepAlive = false;
      if (v == "keep-alive") request_.keepAlive = true;
    } else if (name == "expect") {
      if (Lower(value) != "100-continue") return Reject(417);
      expectContinue_ = true;
    }
    request_.headers.emplace_back(name, value);
  }
  // Both framings at once is how requests are smuggled past another reader.
  if (chunked && haveLength) return Reject(400);
  // With neither chunks nor a positive length the stage stays kHead, which Parse takes as a
  // request without a body.
  if (chunked) {
    stage_ = Stage::kChunkSize;
  } else if (length > 0) {
    remaining_ = length;
    stage_ = Stage::kBody;
  }
  return true;
}

}  // namespace kx::server
