/*
 * Runs a real kxdiskd as a child process on a loopback address and a temporary folder of its own.
 * Start writes the configuration and launches the server; Restart launches it again with the same
 * settings and data. Launch returns once the server's ready file appears, and from then on the pid
 * is held until the child has been reaped. Accounts and friendships are made by running the same
 * binary with admin commands, whose output goes to a separate log.
 */
#include "tests/native/server/support/kxdiskd_process.h"

#include "tests/native/server/support/pg_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

// POSIX leaves this declaration to the program; it is handed to posix_spawn so that children
// inherit the environment.
extern char** environ;

namespace kx::servertest {
namespace {

// The kxdiskd of this build; a benchmark may name another build's with KXDISKD_UNDER_TEST to
// compare the two.
std::string ServerBinary() {
  const char* other = std::getenv("KXDISKD_UNDER_TEST");
  return other != nullptr && *other != '\0' ? other : KXDISKD_PATH;
}

namespace fs = std::filesystem;

constexpr char kBaseConfig[] =
    "hash_iterations = 1000\n"
    "log_level = debug\n"
    "level.1.capacity = 104857600\n"
    "level.1.daily_uploads = 1000\n"
    "level.1.max_file_size = 52428800\n"
    "level.2.capacity = 1073741824\n"
    "level.2.daily_uploads = 1000\n"
    "level.2.max_file_size = 1073741824\n";

// Runs a program with its output appended to `log`. With `background` it returns 0 at once and the
// caller must reap the pid; without it, it waits and returns the exit status, or -1 when the
// program could not be started or was ended by a signal. args[0] must be a path, since posix_spawn
// does not search PATH.
int Spawn(const std::vector<std::string>& args, const std::string& log, pid_t* background) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Runs after the open, so standard error shares the descriptor of standard output.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  if (background) {
    *background = pid;
    return 0;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes FromHexText(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace

// The counter separates servers of one test process and the pid separates processes. The first
// call in process 1234 gives the last three parts 80, 1234 % 250 + 1 = 235 and 1234 / 250 + 1 = 5.
// The remainders keep each part within a byte, so the second part repeats after 160 calls.
std::string OwnLoopbackAddress() {
  static std::atomic<int> counter{0};
  const int n = counter++;
  const int pid = static_cast<int>(getpid());
  return "127." + std::to_string(80 + n % 160) + "." + std::to_string(pid % 250 + 1) + "." +
         std::to_string(pid / 250 % 250 + 1);
}

// A file that is missing or cannot be read gives an empty string, and callers depend on that.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

KxdiskdProcess::KxdiskdProcess() {
  char pattern[] = "/tmp/kxdiskd_testXXXXXX";
  if (mkdtemp(pattern)) root = pattern;
  data = root + "/data";
  address = OwnLoopbackAddress();
}

KxdiskdProcess::~KxdiskdProcess() {
  Stop();
  if (!root.empty()) fs::remove_all(root);
}

// Either sets up a data folder of its own or joins the one named by shareDataOf. In the second
// case the configuration goes to this process's root, so the other server's file is not
// overwritten.
bool KxdiskdProcess::Start(const ServerOptions& options) {
  options_ = options;
  if (options.shareDataOf.empty()) {
    fs::create_directories(data);
    std::ofstream(data + "/kxdiskd.conf") << kBaseConfig << NewMetadataSettings() << BlobSettings() << options.config;
  } else {
    // Same folder, a configuration file of its own.
    data = options.shareDataOf;
    configPath_ = root + "/kxdiskd.conf";
    // Servers on one data folder must also share the metadata, so the PostgreSQL connection, if
    // the folder has one, is copied into this configuration.
    const std::string shared = MetadataConnection(data);
    std::ofstream(configPath_) << kBaseConfig << (shared.empty() ? "" : "metadata = postgresql\npostgresql = " + shared + "\n")
                               << BlobSettings() << options.config;
  }
  return Launch();
}

bool KxdiskdProcess::Restart() {
  Stop();
  return Launch();
}

bool KxdiskdProcess::RestartInSmallFilesystem(const std::string& size) {
  Stop();
  // Can this machine give a process a mount of its own?
  const int probe = Spawn({"/usr/bin/unshare", "-rm", "/bin/true"}, root + "/admin.log", nullptr);
  if (probe != 0) {
    smallUnavailable_ = true;
    return false;
  }
  // Stays set, so later restarts run in a small filesystem too, each from a new copy of `data`;
  // what the server wrote in there is lost when it ends.
  smallSize_ = size;
  return Launch();
}

bool KxdiskdProcess::Launch() {
  const std::string ready = root + "/ready";
  // A ready file left by an earlier run would make the loop below report success at once.
  fs::remove(ready);
  std::string dataArg = data;
  std::vector<std::string> args;
  if (!smallSize_.empty()) {
    // The copy lives in a tmpfs mounted over a folder of its own, seen only by the server.
    dataArg = root + "/small";
    fs::create_directories(dataArg);
    // For sh -c the first argument after the script is $0, here the mount point, and the next is
    // $1, the data to copy. After the shift only the server's command line is left in "$@". The
    // exec lets the server keep the spawned pid, so signals sent to pid_ reach it and not a shell.
    args = {"/usr/bin/unshare",
            "-rm",
            "/bin/sh",
            "-c",
            "mount -t tmpfs -o size=" + smallSize_ +
                ",mode=0700 tmpfs \"$0\" && cp -a \"$1\"/. \"$0\"/ && shift && "
                "exec \"$@\"",
            dataArg,
            data};
  }
  args.insert(args.end(), {ServerBinary(), "--data", dataArg, "--listen", address + ":" + std::to_string(port), "--http",
                           address + ":" + std::to_string(httpPort), "--ready-file", ready});
  if (!configPath_.empty()) {
    args.push_back("--config");
    args.push_back(configPath_);
  }
  args.insert(args.end(), options_.args.begin(), options_.args.end());
  startExit_ = -1;
  if (Spawn(args, root + "/server.log", &pid_) != 0) return false;
  // The ready file appears once every port is bound; the loop is only a safety net.
  for (int i = 0; i < 2000; ++i) {
    if (fs::exists(ready)) return true;
    int status = 0;
    // The server ended before it was ready. It has been reaped here, so the pid is cleared to keep
    // Stop from signalling a number that may be used again; 128 stands for an end by a signal.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = 0;
      startExit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Not ready after 2000 waits of 10 ms, 20 seconds. pid_ is kept, so Stop can still end the
  // server.
  return false;
}

void KxdiskdProcess::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // Under ThreadSanitizer a stop sent right after the start is now and then never handled; it is
  // sent again every 2 s (a server that ignores it still never ends).
  for (int waited = 0; waitpid(pid_, &status, WNOHANG) == 0; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // True at waits 199, 399 and so on, which is every 200 times 10 ms.
    if (waited % 200 == 199) kill(pid_, SIGTERM);
  }
  pid_ = 0;
  // A crash or a sanitizer report at shutdown shows here.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "kxdiskd did not stop cleanly (status " << status << "):\n" << Log();
  }
}

// Unlike Stop, it does not look at the exit status, since an end by a signal is what was asked
// for. The wait reaps the child, so a restart cannot meet the old process.
void KxdiskdProcess::Kill9() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = 0;
}

int KxdiskdProcess::Admin(const std::vector<std::string>& args) {
  std::vector<std::string> all = {ServerBinary()};
  all.insert(all.end(), args.begin(), args.end());
  return Spawn(all, root + "/admin.log", nullptr);
}

// The password is handed over in a file under the root, which goes away with the rest of the
// folder.
bool KxdiskdProcess::AddUser(uint32_t uin, const std::string& password, uint32_t level, const std::string& nickname) {
  const std::string file = root + "/password-" + std::to_string(uin);
  std::ofstream(file) << password << "\n";
  return Admin({"useradd", "--data", data, "--uin", std::to_string(uin), "--password-file", file, "--nickname",
                nickname, "--level", std::to_string(level)}) == 0;
}

bool KxdiskdProcess::Befriend(uint32_t a, uint32_t b, const std::string& group) {
  std::vector<std::string> args = {"friend", "--data", data, "--uin", std::to_string(a), "--with", std::to_string(b)};
  if (!group.empty()) {
    args.push_back("--group");
    args.push_back(group);
  }
  return Admin(args) == 0;
}

int KxdiskdProcess::HttpLogin(uint32_t uin, const std::string& password, LoginTokens* tokens) {
  httplib::Client client(address, httpPort);
  client.set_connection_timeout(10);
  client.set_read_timeout(20);
  nlohmann::json body = {{"uin", uin}, {"password", password}};
  auto res = client.Post("/api/login", body.dump(), "application/json");
  if (!res) return -1;
  if (res->status == 200 && tokens) {
    nlohmann::json j = nlohmann::json::parse(res->body);
    tokens->signature = FromHexText(j.at("signature").get<std::string>());
    tokens->valueAdded = FromHexText(j.at("value_added_signature").get<std::string>());
    tokens->expires = j.at("expires").get<int64_t>();
  }
  return res->status;
}

// The login status is dropped: after a failed login the tokens come back as they were constructed.
LoginTokens KxdiskdProcess::Tokens(uint32_t uin) {
  LoginTokens t;
  HttpLogin(uin, PasswordOf(uin), &t);
  return t;
}

std::string KxdiskdProcess::Log() const { return ReadFile(root + "/server.log"); }
long KxdiskdProcess::RssKiB() const {
  const std::string status = ReadFile("/proc/" + std::to_string(pid_) + "/status");
  const size_t at = status.find("VmRSS:");
  // Skips the six characters of "VmRSS:"; strtol passes over the blanks and stops at the unit, so
  // "VmRSS:  5120 kB" gives 5120. Without such a line, as when no server runs, the result is -1.
  return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + 6, nullptr, 10);
}

std::string KxdiskdProcess::AdminLog() const { return ReadFile(root + "/admin.log"); }

}  // namespace kx::servertest
