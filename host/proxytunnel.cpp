/*
 * Builds the CONNECT request and collects the proxy's reply until the blank line that ends its
 * header. The status then decides between open and refused, and bytes behind the header are kept
 * for the channel.
 */
#include "host/proxytunnel.h"

namespace kx {

namespace {

// "HTTP/1.x 200 ..." opens the tunnel; any other status refuses it.
bool Accepted(const std::string& reply) {
  if (reply.compare(0, 5, "HTTP/") != 0) return false;
  size_t space = reply.find(' ');
  // For "HTTP/1.1 200 OK" the space is at 8, the code at 9 to 11 and the character checked next at
  // 12; a code such as "2000" fails on that character.
  if (space == std::string::npos || reply.compare(space + 1, 3, "200") != 0) return false;
  char after = space + 4 < reply.size() ? reply[space + 4] : '\0';
  return after == ' ' || after == '\r';
}

}  // namespace

std::string TunnelRequest(const std::string& host, int port) {
  std::string target = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  target += ":" + std::to_string(port);
  return "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
}

TunnelReply::State TunnelReply::Add(const char* bytes, size_t length) {
  if (state_ != State::kIncomplete) return state_;
  reply_.append(bytes, length);
  size_t end = reply_.find("\r\n\r\n");
  if (end != std::string::npos) {
    if (Accepted(reply_)) {
      early_ = reply_.substr(end + 4);
      state_ = State::kOpen;
    } else {
      state_ = State::kRefused;
    }
    reply_.clear();
  } else if (reply_.size() > kCap) {
    state_ = State::kRefused;
  }
  return state_;
}

std::string TunnelReply::TakeEarly() {
  std::string early;
  early.swap(early_);
  return early;
}

}  // namespace kx
