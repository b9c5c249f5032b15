// kxdisk run as a process, as a user runs it, against a real kxdiskd on a loopback address of
// its own; optionally through a relay that the test can watch.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <functional>
#include <string>
#include <vector>

#include "tests/native/engine/support/relay.h"
#include "tests/native/server/support/kxdiskd_process.h"

namespace kx::clitest {

constexpr uint32_t kUser = 10001;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class KxdiskTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts kxdisk without a terminal (the server's address and the test's data folder first
  // unless `globals` is false); Finish waits for it. Processes that run at once need a `tag`
  // each, which names their output files.
  pid_t Spawn(std::vector<std::string> args, bool globals = true, const std::string& tag = "");
  // Starts kxdisk with a pseudo-terminal for its questions (its /dev/tty; stdout and stderr
  // still go to files, time in UTC); `master` is the test's end.
  pid_t SpawnOnTerminal(std::vector<std::string> args, int* master);
  // As SpawnOnTerminal, with stdout and stderr on the terminal too (the progress line is
  // drawn only there); everything it wrote is read from `master` until it ends.
  Outcome RunOnTerminal(std::vector<std::string> args, const std::function<void(pid_t, const std::string&)>& watch = {});
  Outcome Finish(pid_t pid, const std::string& tag = "");
  Outcome Kxdisk(std::vector<std::string> args, bool globals = true) { return Finish(Spawn(std::move(args), globals)); }
  Outcome Login() { return Kxdisk({"login", "--uin", std::to_string(kUser), "--password-file", passwordFile}); }
  // `ls --json PATH` parsed; null when it failed.
  nlohmann::json List(const std::string& path);

  pid_t Start(std::vector<std::string> args, bool globals, int* master, const std::string& tag,
              bool outputOnTerminal = false);

  // Set by a fixture's constructor: kxdisk reaches the server only through `relay`.
  bool throughRelay = false;
  std::string serverConfig;  // more lines for kxdiskd.conf
  servertest::KxdiskdProcess server;
  enginetest::TcpRelay relay;
  std::string target;  // what --server names
  std::string top;
  std::string data;
  std::string passwordFile;
  // More "NAME=value" for kxdisk's environment (LANG, for one).
  std::vector<std::string> environment;
};

const nlohmann::json* Named(const nlohmann::json& list, const std::string& name);

}  // namespace kx::clitest
