// One HTTP/1.1 request read incrementally, with the head and the body (plain or chunked) held
// to fixed limits before anything is stored.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kx::server {

struct HttpRequest {
  std::string method;
  std::string path;                                          // without the query
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  bool keepAlive = true;
  std::string peer;  // the peer's address, without the port

  // The first header of that (lower-case) name; empty when there is none.
  std::string Header(const std::string& name) const;
};

class HttpRequestParser {
 public:
  enum class State { kNeedMore, kDone, kFailed };

  HttpRequestParser(size_t maxHead, size_t maxBody) : maxHead_(maxHead), maxBody_(maxBody) {}

  // Takes the bytes that arrived and parses as far as they go; bytes past a complete request
  // are kept for the next one.
  State Feed(const char* data, size_t n);
  State state() const { return state_; }
  // The status to answer a failed request with: 400, 413, 417, 431, 501 or 505.
  int failStatus() const { return failStatus_; }
  // The head is read and asks for "100 Continue" before its body.
  bool WantsContinue() const { return state_ == State::kNeedMore && stage_ != Stage::kHead && expectContinue_; }
  HttpRequest& request() { return request_; }
  // Starts the next request, parsing what is already buffered.
  State Next();

 private:
  enum class Stage { kHead, kBody, kChunkSize, kChunkData, kChunkEnd, kTrailer };

  State Parse();
  bool HasBareLineFeed(size_t end);
  bool ParseHead(const std::string& head);
  State Fail(int status);
  bool Reject(int status);
  // Moves what has arrived of the body or chunk into the request; true once it is all there.
  bool TakeBody();

  const size_t maxHead_;
  const size_t maxBody_;
  std::string buffer_;
  size_t headScan_ = 0;  // the head is checked for bare LFs up to here
  size_t pos_ = 0;
  Stage stage_ = Stage::kHead;
  State state_ = State::kNeedMore;
  int failStatus_ = 0;
  size_t remaining_ = 0;  // bytes still due of the body or of the current chunk
  size_t trailerBytes_ = 0;
  bool expectContinue_ = false;
  HttpRequest request_;
};

}  // namespace kx::server
