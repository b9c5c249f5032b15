// What the server benchmarks share: raw loopback copies as the reference, and a kxdiskd with a
// user whose sessions create, upload, finish, download and delete whole files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/native/server/support/kxdiskd_process.h"
#include "tests/native/server/support/raw_client.h"

namespace kx::servertest {

constexpr size_t kPiece = 4u << 20;

// Seconds until `copies` loopback connections have each moved `bytes` with nothing in between.
// toFile: the receiving side writes what it gets to a file and syncs it, as an upload does.
double RawCopies(int copies, size_t bytes, bool toFile);

class BenchServer {
 public:
  static constexpr uint32_t kUser = 10001;

  // Starts kxdiskd with room for large files; false when it did not start.
  bool Start();
  // A session logged in as kUser, or one that is not open.
  bool Open(DiskClient* client);
  // A new file's key; empty on failure.
  std::string Create(DiskClient& client, size_t size);
  // One CMD_UPLOAD_DATA of the whole file from offset 0, until its reply.
  bool Upload(DiskClient& client, const std::string& key, size_t size);
  bool Finish(DiskClient& client, const std::string& key);
  // One CMD_DOWNLOAD_DATA of the whole file, read through without keeping it.
  bool Download(DiskClient& client, const std::string& key, size_t size);
  bool Delete(DiskClient& client, const std::string& key);

  KxdiskdProcess process;

 private:
  LoginTokens tokens_;
  int serial_ = 0;
};

}  // namespace kx::servertest
