/*
 * Runs a whole cluster for a test by calling the cluster script and reading back the files it
 * leaves in a temporary folder. Start passes its settings through the environment, then fills the
 * node list and the demo passwords that the other methods need. The nodes are children of the
 * script and not of the test, so they are watched through /proc and stopped by the script again.
 */
#include "tests/native/server/support/cluster.h"

#include <httplib.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/native/server/support/kxdiskd_process.h"

namespace kx::servertest {
namespace {

// The script's output goes to a file of the cluster's folder; the exit status comes back.
int RunScript(const std::string& command, const std::string& dir, const std::string& after, const std::string& log) {
  const std::string line = "'" + std::string(KX_SOURCE_DIR) + "/scripts/cluster' " + command + " '" + dir + "' " +
                           after + " >>'" + log + "' 2>&1";
  const int status = std::system(line.c_str());
  // -1 stands for a shell that could not be run or was ended by a signal, apart from any exit
  // status of the script.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Cluster::Cluster() {
  char pattern[] = "/tmp/kxdiskd_clusterXXXXXX";
  if (mkdtemp(pattern)) dir = pattern;
}

Cluster::~Cluster() {
  Stop();
  if (!dir.empty() && !std::getenv("KX_KEEP_CLUSTER")) std::filesystem::remove_all(dir);
}

bool Cluster::Start(int count, const std::string& settings) {
  // These must be set before the script runs, because it inherits the environment of this process.
  setenv("KXDISKD", KXDISKD_PATH, 1);
  setenv("KX_CLUSTER_HASH_ITERATIONS", "1000", 1);
  setenv("KX_CLUSTER_CONFIG", settings.c_str(), 1);
  // Set before the outcome is known, so that Stop also clears up after a start that failed
  // halfway.
  started_ = true;
  // The script's own output stays out of the folder it fills.
  const std::string log = dir + ".log";
  const int rc = RunScript("start", dir, std::to_string(count), log);
  // The output is kept in memory for Error(), as the log is deleted on the next line.
  output_ = ReadFile(log);
  std::filesystem::remove(log);
  count_ = count;
  // The script exits with 3 when this machine cannot run a cluster.
  if (rc == 3) unavailable_ = true;
  if (rc != 0) return false;
  std::ifstream in(dir + "/nodes");
  std::string disk, diskAddress, http, httpAddress, pidWord;
  long pid = 0;
  // Each entry is three pairs of a word and its value; reading stops at the first entry that does
  // not fit. The ports are cut off, as ClusterNode has them as defaults.
  while (in >> disk >> diskAddress >> http >> httpAddress >> pidWord >> pid) {
    ClusterNode n;
    n.address = diskAddress.substr(0, diskAddress.find(':'));
    n.pid = static_cast<pid_t>(pid);
    nodes.push_back(n);
  }
  std::ifstream accounts(dir + "/demo-accounts.txt");
  std::string line;
  while (std::getline(accounts, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    uint32_t uin = 0;
    std::string password;
    if (fields >> uin >> password) passwords[uin] = password;
  }
  return !nodes.empty() && !passwords.empty();
}

void Cluster::Stop() {
  if (!started_ || dir.empty()) return;
  // Cleared first, so a second call, such as the destructor's, does nothing.
  started_ = false;
  RunScript("stop", dir, "", "/dev/null");
  nodes.clear();
}

std::string Cluster::Error() const {
  std::string logs = output_;
  for (int n = 1; n <= count_; ++n) logs += ReadFile(dir + "/node" + std::to_string(n) + ".log");
  return logs;
}

void Cluster::Kill9(size_t node) {
  if (node >= nodes.size() || nodes[node].pid <= 0) return;
  // Only while the pid is still that node's.
  if (ReadFile("/proc/" + std::to_string(nodes[node].pid) + "/cmdline").find(dir + "/node") == std::string::npos) return;
  kill(nodes[node].pid, SIGKILL);
  // Not our child (the script started it): wait until it is gone or a zombie.
  const std::string stat = "/proc/" + std::to_string(nodes[node].pid) + "/stat";
  // Waits at most 500 times 10 ms, 5 seconds. The state letter stands two places after the last
  // ')', as in "12 (name) Z"; the search runs from the end because the name may itself hold a ')'.
  for (int i = 0; i < 500; ++i) {
    const std::string text = ReadFile(stat);
    const size_t paren = text.rfind(')');
    if (text.empty() || (paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z')) break;
    usleep(10000);
  }
}

// Returns -1 when no HTTP reply came. The signature is written only on a 200, while Retry-After is
// copied from any reply and is empty without that header.
int Cluster::HttpLogin(size_t node, uint32_t uin, const std::string& password, Bytes* signature,
                       std::string* retryAfter) {
  httplib::Client client(nodes[node].address, nodes[node].httpPort);
  client.set_connection_timeout(10);
  client.set_read_timeout(20);
  nlohmann::json body = {{"uin", uin}, {"password", password}};
  auto res = client.Post("/api/login", body.dump(), "application/json");
  if (!res) {
    std::fprintf(stderr, "POST /api/login on %s: %s\n", nodes[node].address.c_str(),
                 httplib::to_string(res.error()).c_str());
    return -1;
  }
  if (retryAfter) *retryAfter = res->get_header_value("Retry-After");
  if (res->status == 200 && signature) {
    const std::string hex = nlohmann::json::parse(res->body).at("signature").get<std::string>();
    signature->clear();
    for (size_t i = 0; i + 1 < hex.size(); i += 2) signature->push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return res->status;
}

}  // namespace kx::servertest
