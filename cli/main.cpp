// kxdisk: the command-line client of the network disk.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/app.h"
#include "kx_version.h"
#include "platform/posix/localnames.h"

int main(int argc, char** argv) {
  // A closed pipe on stdout ends a write with an error, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  // The engines hold local paths in GBK, as on Windows; the file system here takes UTF-8.
  kx::SetLocalNamesUtf8(true);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("kxdisk %s\n", KX_VERSION);
    return 0;
  }
  kx::cli::Console console(stdout, stderr, false, isatty(STDOUT_FILENO) == 1);
  auto operations = kx::cli::MakeEngineOperations();
  return kx::cli::RunKxdisk(
      args, [](const char* name) { return std::getenv(name); }, console, *operations);
}
