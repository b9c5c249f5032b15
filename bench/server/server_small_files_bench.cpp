// Many small files through kxdiskd alone, without a client's own costs: create, upload and
// finish of files of 1-4 KiB in 100 folders on one connection, files/s, on an empty disk and
// on one that already holds many items (the rate should not fall with the disk's size).
// KXDISKD_UNDER_TEST=PATH runs another build's kxdiskd, for a figure before and after a change.
// usage: server_small_files_bench [FILES] [ITEMS_ALREADY_THERE]   (defaults 3000 and 30000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/server/loopback.h"
#include "tests/native/server/support/share_client.h"

namespace kx::servertest {
namespace {

// files/s of `count` puts into the folders; 0 on a failure.
double Put(DiskClient& client, const std::vector<uint32_t>& folders, int count, int* serial) {
  std::mt19937 rng(7);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    Bytes content(1024 + rng() % 3072, static_cast<uint8_t>(i));
    const std::string name = "f" + std::to_string((*serial)++) + ".bin";
    if (PutFile(client, folders[static_cast<size_t>(i) % folders.size()], name, content).empty()) return 0;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return count / seconds;
}

int Run(int files, int existing) {
  BenchServer server;
  DiskClient client;
  if (!server.Start() || !server.Open(&client)) {
    std::fprintf(stderr, "small files: kxdiskd did not start\n");
    return 1;
  }
  std::vector<uint32_t> folders;
  for (int i = 0; i < 100; ++i) {
    const uint32_t id = MakeFolder(client, 1, "d" + std::to_string(i));
    if (id == 0) return 1;
    folders.push_back(id);
  }
  int serial = 0;
  const double empty = Put(client, folders, files, &serial);
  const double filling = Put(client, folders, existing - files, &serial);
  const double full = Put(client, folders, files, &serial);
  if (empty == 0 || filling == 0 || full == 0) {
    std::fprintf(stderr, "small files: a put failed\n%s", server.process.Log().c_str());
    return 1;
  }
  std::printf("server small files: %d files of 1-4 KiB, files/s\n", files);
  std::printf("  empty disk           %7.0f\n", empty);
  std::printf("  at %6d items       %7.0f   (%.2f x the empty disk)\n", existing + 100, full, full / empty);
  return 0;
}

}  // namespace
}  // namespace kx::servertest

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 3000;
  const int existing = argc > 2 ? std::atoi(argv[2]) : 30000;
  if (files <= 0 || existing < files) {
    std::fprintf(stderr, "usage: server_small_files_bench [FILES] [ITEMS_ALREADY_THERE >= FILES]\n");
    return 2;
  }
  return kx::servertest::Run(files, existing);
}
