/*
 * Times parallel socket copies and drives a kxdiskd process through the file operations that the
 * benchmarks measure. Start must succeed before Open, which logs in with the signature Start
 * stored. A new file goes through Create, Upload and Finish in that order, tied together by the
 * key Create returns. Each operation sends its request and reads the reply on the client it is
 * given, so one client can carry only one operation at a time.
 */
#include "bench/server/loopback.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/support/loopback_copy.h"

namespace kx::servertest {
namespace {

using Clock = std::chrono::steady_clock;

// Built once, on first use, then shared read-only. Adding i >> 12 makes neighbouring 4096-byte
// blocks differ: 4096 * 31 is a multiple of 256, so without it byte 4096 would repeat byte 0,
// while with it they are 1 and 0.
const Bytes& Pattern() {
  static const Bytes pattern = [] {
    Bytes b(kPiece);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
    return b;
  }();
  return pattern;
}

// One copy: the far side receives into a file (as an upload does) or sends.
void OneCopy(size_t bytes, bool toFile, double* seconds) {
  *seconds = bench::RawLoopbackCopy(bytes, kPiece, 256 * 1024, toFile,
                                    toFile ? bench::RawReceiver::kSyncedFile : bench::RawReceiver::kDrop);
}

}  // namespace

double RawCopies(int copies, size_t bytes, bool toFile) {
  // Sized before any thread starts, because each thread holds a pointer to its own element and
  // growth would move them.
  std::vector<double> seconds(static_cast<size_t>(copies));
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int i = 0; i < copies; ++i) threads.emplace_back(OneCopy, bytes, toFile, &seconds[static_cast<size_t>(i)]);
  for (std::thread& t : threads) t.join();
  // Wall time for the whole group, thread start and connection setup included: four copies of 2
  // seconds side by side give about 2, not 8.
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool BenchServer::Start() {
  ServerOptions options;
  // The raised limits are for level 2, the same number AddUser is given below.
  options.config =
      "log_level = warning\nmax_sessions_per_address = 1000\n"
      "level.2.capacity = 4000000000\nlevel.2.max_file_size = 2000000000\nlevel.2.daily_uploads = 1000000\n";
  if (!process.Start(options) || !process.AddUser(kUser, KxdiskdProcess::PasswordOf(kUser), 2)) return false;
  tokens_ = process.Tokens(kUser);
  return !tokens_.signature.empty();
}

bool BenchServer::Open(DiskClient* client) {
  // Login is tried only on an open connection; if either step fails, the client is closed before
  // returning.
  if (client->Open(process.address, process.port) && client->Login(kUser, tokens_.signature) == 0) return true;
  client->Close();
  return false;
}

std::string BenchServer::Create(DiskClient& client, size_t size) {
  Bytes create;
  PutBE32(create, 0);
  PutBE32(create, 0);
  PutBE32(create, static_cast<uint32_t>(size));
  PutBE32(create, static_cast<uint32_t>(size));
  // The serial goes up before use, so names run bench-1.bin, bench-2.bin and do not repeat within
  // one BenchServer.
  PutShort(create, "bench-" + std::to_string(++serial_) + ".bin");
  PutShort(create, "");
  PutShort(create, "");
  Reply r = client.Call(kCreateItem, create);
  return r.result == 0 ? KeyOf(r) : std::string();
}

bool BenchServer::Upload(DiskClient& client, const std::string& key, size_t size) {
  Bytes head = KeyField(key);
  PutBE32(head, 0);
  PutBE32(head, static_cast<uint32_t>(size));
  // The size is passed separately from head because the file's bytes follow in sends of their own.
  if (!client.Send(Request(kUploadData, head, static_cast<uint32_t>(size)))) return false;
  for (size_t sent = 0; sent < size; sent += kPiece) {
    const size_t n = std::min(kPiece, size - sent);
    // Full pieces send the shared pattern directly; only a shorter tail needs a copy. A 10 MiB
    // file goes as 4, 4 and 2 MiB.
    const bool ok = n == kPiece ? client.Send(Pattern())
                                : client.Send(Bytes(Pattern().begin(), Pattern().begin() + static_cast<long>(n)));
    if (!ok) return false;
  }
  Reply r;
  return client.Read(&r) && r.result == 0;
}

bool BenchServer::Finish(DiskClient& client, const std::string& key) {
  return client.Call(kUploadFinish, KeyField(key)).result == 0;
}

bool BenchServer::Download(DiskClient& client, const std::string& key, size_t size) {
  Bytes body;
  PutBE32(body, 0);
  PutField(body, key, 30);
  PutBE32(body, 0);
  PutBE32(body, static_cast<uint32_t>(size));
  if (!client.Send(Request(kDownloadData, body))) return false;
  Bytes header;
  // The file's bytes follow this header directly, so a nonzero result at offset 10 ends the
  // download before any are read.
  if (!client.ReadExact(82, &header) || GetBE32(header, 10) != 0) return false;
  Bytes piece;
  // Reads exactly size bytes, leaving none in front of the next reply; 256 MiB takes 64 pieces.
  for (size_t got = 0; got < size; got += kPiece) {
    if (!client.ReadExact(std::min(kPiece, size - got), &piece)) return false;
  }
  return true;
}

bool BenchServer::Delete(DiskClient& client, const std::string& key) {
  Bytes body = KeyField(key);
  PutBE32(body, 0);
  return client.Call(kDeleteItem, body).result == 0;
}

}  // namespace kx::servertest
