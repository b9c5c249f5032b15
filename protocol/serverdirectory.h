// What every protocol center of the process shares: the disk servers the service named,
// the order of the three ports, and whether the service has been confirmed open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx {

constexpr int kPortCount = 3;
constexpr int32_t kDefaultPorts[kPortCount] = {9910, 80, 443};
// A server list reply names at most this many servers.
constexpr uint32_t kMaxListedServers = 64;
constexpr size_t kServerAddressField = 15;

struct ServerDirectory {
  std::vector<std::string> servers;  // arrival order
  int32_t serverCount = 0;           // 0 until a list arrived
  int32_t ports[kPortCount] = {kDefaultPorts[0], kDefaultPorts[1], kDefaultPorts[2]};
  bool serviceConfirmed = false;  // a service query reported state 2
};

// The process's one directory; touched only on the UI thread.
ServerDirectory& ProcessServerDirectory();
// Back to the state of a new process (tests).
void ResetProcessServerDirectory();

// The addresses of a CMD_GET_SERVER_LIST body: at most 64, each a 15-byte field, read while a
// whole field remains.
std::vector<std::string> DecodeServerList(const uint8_t* body, size_t length);

// The copy a protocol center works through: each address keyed by rand() & 0xFFFF, then taken
// by greatest key, the lowest index winning among equal keys.
std::vector<std::string> ShuffleServers(const std::vector<std::string>& servers, int32_t count);

}  // namespace kx
