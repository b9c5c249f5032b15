// Starts the real kxdiskd on an address of the test's own with a temporary data folder, and
// stops it by its pid.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/native/server/support/bytes.h"

namespace kx::servertest {

struct ServerOptions {
  // Lines appended to the data folder's kxdiskd.conf.
  std::string config;
  std::vector<std::string> args;
  // Another server's data folder to serve too; empty: a new one.
  std::string shareDataOf;
};

struct LoginTokens {
  Bytes signature;
  Bytes valueAdded;
  int64_t expires = 0;
};

class KxdiskdProcess {
 public:
  KxdiskdProcess();
  ~KxdiskdProcess();

  // Writes the configuration (new data folder only), starts the server, waits for it.
  bool Start(const ServerOptions& options = {});
  // Starts again on the same address and folder.
  bool Restart();
  // Stops and starts again on a copy of the data folder in a filesystem of `size` (tmpfs size
  // text, "4m") of its own, in namespaces of the server's own; false when this machine does
  // not allow them (see Unavailable()).
  bool RestartInSmallFilesystem(const std::string& size);
  bool SmallFilesystemUnavailable() const { return smallUnavailable_; }
  void Stop();   // SIGTERM, then waits
  void Kill9();  // no chance to clean up

  // Runs "kxdiskd ARGS..."; the exit status.
  int Admin(const std::vector<std::string>& args);
  bool AddUser(uint32_t uin, const std::string& password, uint32_t level, const std::string& nickname = "tester");
  bool Befriend(uint32_t a, uint32_t b, const std::string& group = "");
  // POST /api/login; the HTTP status.
  int HttpLogin(uint32_t uin, const std::string& password, LoginTokens* tokens);
  // Log-in with the password every AddUser of these tests sets for uin.
  LoginTokens Tokens(uint32_t uin);
  static std::string PasswordOf(uint32_t uin) { return "pw-" + std::to_string(uin) + "-Zq9"; }

  std::string Log() const;
  std::string AdminLog() const;
  bool Running() const { return pid_ > 0; }
  // Resident memory of the running server, from /proc.
  long RssKiB() const;
  // Exit status of a server that ended during Start; -1 when it did not.
  int StartExitStatus() const { return startExit_; }

  std::string address;
  uint16_t port = 9910;
  uint16_t httpPort = 9980;
  std::string root;  // temporary folder of this server
  std::string data;

 private:
  bool Launch();

  pid_t pid_ = 0;
  int startExit_ = -1;
  std::string smallSize_;
  bool smallUnavailable_ = false;
  ServerOptions options_;
  std::string configPath_;
};

// Each call gives another 127.x.y.z of this test process.
std::string OwnLoopbackAddress();
std::string ReadFile(const std::string& path);

}  // namespace kx::servertest
