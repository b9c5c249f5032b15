// The nodes that scripts/cluster starts: a private PostgreSQL and several kxdiskd on it,
// stopped again by the same script (by the pids it wrote down).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/native/server/support/bytes.h"

namespace kx::servertest {

struct ClusterNode {
  std::string address;  // disk protocol on port 9910, HTTP on 9980
  uint16_t port = 9910;
  uint16_t httpPort = 9980;
  pid_t pid = 0;
};

class Cluster {
 public:
  Cluster();
  ~Cluster();
  Cluster(const Cluster&) = delete;
  Cluster& operator=(const Cluster&) = delete;

  // Settings lines every node gets besides its own. False with the reason in Error(); an
  // Unavailable() machine cannot run a cluster at all.
  bool Start(int nodes, const std::string& settings);
  void Stop();
  bool Unavailable() const { return unavailable_; }
  std::string Error() const;

  // SIGKILL, no chance to clean up; the node's pid stays written down for Stop.
  void Kill9(size_t node);

  // POST /api/login on a node: the HTTP status; the signature on success.
  int HttpLogin(size_t node, uint32_t uin, const std::string& password, Bytes* signature = nullptr,
                std::string* retryAfter = nullptr);

  std::vector<ClusterNode> nodes;
  std::map<uint32_t, std::string> passwords;  // of the demo users
  std::string dir;

 private:
  bool unavailable_ = false;
  bool started_ = false;
  int count_ = 0;
  std::string output_;
};

}  // namespace kx::servertest
