/*
 * Keeps one process-wide directory and supplies the two steps that turn a server list reply into a
 * connection order. The decoder cuts the reply body into address texts, and the shuffle copies the
 * leading part of such a list in random order. Neither step touches the directory, so storing the
 * results is left to the caller.
 */
#include "protocol/serverdirectory.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace kx {

ServerDirectory& ProcessServerDirectory() {
  static ServerDirectory directory;
  return directory;
}

void ResetProcessServerDirectory() { ProcessServerDirectory() = ServerDirectory(); }

std::vector<std::string> DecodeServerList(const uint8_t* body, size_t length) {
  std::vector<std::string> out;
  if (length < 4) return out;
  uint32_t count = (uint32_t{body[0]} << 24) | (uint32_t{body[1]} << 16) | (uint32_t{body[2]} << 8) | body[3];
  if (count > kMaxListedServers) count = kMaxListedServers;
  for (size_t at = 4; out.size() < count && at + kServerAddressField <= length; at += kServerAddressField) {
    const char* field = reinterpret_cast<const char*>(body + at);
    const void* zero = std::memchr(field, 0, kServerAddressField);
    size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - field) : kServerAddressField;
    out.emplace_back(field, n);
  }
  return out;
}

std::vector<std::string> ShuffleServers(const std::vector<std::string>& servers, int32_t count) {
  size_t n = count < 0 ? 0 : static_cast<size_t>(count);
  if (n > servers.size()) n = servers.size();
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  std::vector<int32_t> keys(n);
  for (size_t i = 0; i < n; ++i) keys[i] = std::rand() & 0xFFFF;
  std::vector<std::string> out;
  out.reserve(n);
  for (size_t round = 0; round < n; ++round) {
    // Keys are never negative, so -1 marks a taken entry. Keys 5, 9, 9 give the order 1, 2, 0.
    int32_t best = -1;
    size_t pick = 0;
    for (size_t i = 0; i < n; ++i) {
      if (keys[i] > best) {
        best = keys[i];
        pick = i;
      }
    }
    out.push_back(servers[pick]);
    keys[pick] = -1;
  }
  return out;
}

}  // namespace kx
