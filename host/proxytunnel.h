// The HTTP CONNECT handshake that opens a tunnel through a proxy: the request, and the
// proxy's reply gathered across reads.
#pragma once

#include <cstddef>
#include <string>

namespace kx {

// "CONNECT host:port HTTP/1.1" with its Host header; an IPv6 host goes in brackets.
std::string TunnelRequest(const std::string& host, int port);

class TunnelReply {
 public:
  enum class State { kIncomplete, kOpen, kRefused };
  // A proxy that has not ended its header by then is refused.
  static constexpr size_t kCap = 8 * 1024;

  // Adds bytes read from the proxy; once the state is not kIncomplete it stays.
  State Add(const char* bytes, size_t length);
  State Current() const { return state_; }
  // After kOpen: what followed the header, the target's first bytes.
  std::string TakeEarly();

 private:
  std::string reply_;
  std::string early_;
  State state_ = State::kIncomplete;
};

}  // namespace kx
