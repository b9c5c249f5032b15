// kxdiskd: the storage service.
#include <string>
#include <vector>

#include "server/app.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return kx::server::RunMain(args);
}
