/*
 * Runs the command-line program as a child process against a freshly started server and collects
 * its exit status and output. SetUp builds a temporary folder, the server, the optional relay and
 * one user; TearDown undoes this. Every launch goes through Start, which forks and executes the
 * program. A run with output in files is completed by Finish, which needs the tag it was started
 * with, while RunOnTerminal reads the output from the pseudo-terminal as it comes.
 */
#include "tests/native/cli/support/kxdisk_fixture.h"

#include <fcntl.h>
#include <cerrno>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kx::clitest {

void KxdiskTest::SetUp() {
  char pattern[] = "/tmp/kxdisk_cliXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  top = pattern;
  data = top + "/data";
  passwordFile = top + "/password";
  std::ofstream(passwordFile) << servertest::KxdiskdProcess::PasswordOf(kUser) << "\n";
  chmod(passwordFile.c_str(), 0600);
  servertest::ServerOptions options;
  // The address is chosen before the server starts because it goes into the server's
  // configuration. The relay can listen there only later, since it needs the address and port of
  // the running server.
  if (throughRelay) {
    target = servertest::OwnLoopbackAddress();
    options.config = "server_list = " + target + "\n";
  }
  options.config += serverConfig;
  ASSERT_TRUE(server.Start(options)) << server.Log();
  if (throughRelay) {
    ASSERT_TRUE(relay.Start(target, 9910, server.address, server.port));
  } else {
    target = server.address;
  }
  ASSERT_TRUE(server.AddUser(kUser, servertest::KxdiskdProcess::PasswordOf(kUser), 2, "张三"));
}

void KxdiskTest::TearDown() {
  relay.Stop();
  server.Stop();
  std::filesystem::remove_all(top);
}

pid_t KxdiskTest::Spawn(std::vector<std::string> args, bool globals, const std::string& tag) {
  return Start(std::move(args), globals, nullptr, tag);
}

pid_t KxdiskTest::SpawnOnTerminal(std::vector<std::string> args, int* master) {
  return Start(std::move(args), true, master, "");
}

pid_t KxdiskTest::Start(std::vector<std::string> args, bool globals, int* master, const std::string& tag,
                        bool outputOnTerminal) {
  // Each insertion goes to the front, so the accounts option ends up before --server and --data,
  // and the command with its own arguments stays last.
  if (globals) args.insert(args.begin(), {"--server", target, "--data", data});
  // The accounts service is not relayed.
  if (globals && throughRelay)
    args.insert(args.begin(), {"--accounts", server.address + ":" + std::to_string(server.httpPort)});
  const std::string errPath = top + "/err" + tag;
  const std::string outPath = top + "/out" + tag;
  const pid_t pid = master != nullptr ? forkpty(master, nullptr, nullptr, nullptr) : fork();
  if (pid == 0) {
    if (master == nullptr) setsid();  // no controlling terminal: nothing can be asked
    // The terminal stays open in the child (past exec), so that the test's end reads until
    // kxdisk ends rather than meeting a terminal nobody holds.
    if (master != nullptr && dup(0) < 0) _exit(127);
    // Standard input is empty in both modes, so with a pseudo-terminal questions have to go
    // through /dev/tty. The output files are truncated at each start, so a tag can be reused once
    // the earlier run has been collected.
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    if (!outputOnTerminal) {
      dup2(out, 1);
      dup2(err, 2);
    }
    // These pointers refer to strings owned by this scope, which live until execve replaces the
    // process.
    std::vector<char*> argv{const_cast<char*>(KXDISK_PATH)};
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::string home = "HOME=" + top;
    std::string tz = "TZ=UTC0";
    // The environment is built from nothing, not inherited, so the tester's own locale or settings
    // cannot change the output. A variable that a test needs must be put in `environment`.
    std::vector<char*> env{&home[0]};
    if (master != nullptr) env.push_back(&tz[0]);
    for (std::string& e : environment) env.push_back(&e[0]);
    env.push_back(nullptr);
    execve(KXDISK_PATH, argv.data(), env.data());
    // Reached only if execve failed. _exit skips the exit handlers and buffered output copied from
    // the test process, which would otherwise run or appear twice.
    _exit(127);
  }
  return pid;
}

// The output is drained before the wait, because a child that fills the terminal's buffer would
// block and never end. `watch` gets all the text so far, not just the new chunk, so a phrase split
// between two reads is still found.
Outcome KxdiskTest::RunOnTerminal(std::vector<std::string> args,
                                  const std::function<void(pid_t, const std::string&)>& watch) {
  int master = -1;
  const pid_t pid = Start(std::move(args), true, &master, "", true);
  Outcome run;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once kxdisk and its copy of the terminal are gone
    run.out.append(buffer, static_cast<size_t>(n));
    if (watch) watch(pid, run.out);
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  // A death by signal is reported as a shell does it: signal 9 gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

Outcome KxdiskTest::Finish(pid_t pid, const std::string& tag) {
  Outcome run;
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = servertest::ReadFile(top + "/out" + tag);
  run.err = servertest::ReadFile(top + "/err" + tag);
  return run;
}

// Output is parsed only after a successful exit, since parse throws on text that is not JSON. The
// null value returned otherwise makes Named answer nullptr.
nlohmann::json KxdiskTest::List(const std::string& path) {
  const Outcome run = Kxdisk({"ls", "--json", path});
  EXPECT_EQ(0, run.status) << run.err;
  return run.status == 0 ? nlohmann::json::parse(run.out) : nlohmann::json();
}

// The result points into `list`, so the list must outlive it; do not pass a temporary.
const nlohmann::json* Named(const nlohmann::json& list, const std::string& name) {
  if (!list.is_array()) return nullptr;
  for (const nlohmann::json& o : list) {
    if (o.at("name") == name) return &o;
  }
  return nullptr;
}

}  // namespace kx::clitest
