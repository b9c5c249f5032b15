// A TCP relay on a loopback address of the test's own, between the engine and kxdiskd, that
// the test can freeze (the server's bytes are held back) or cut (every connection closed).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kx::enginetest {

class TcpRelay {
 public:
  TcpRelay() = default;
  ~TcpRelay() { Stop(); }
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  bool Start(const std::string& address, uint16_t port, const std::string& toAddress, uint16_t toPort);
  void Stop();
  // While frozen nothing the server sends reaches the engine; requests still go through.
  void Freeze(bool frozen);
  // Closes every relayed connection; new ones are relayed again.
  void Cut();
  // Bytes the engine has sent through the relay so far.
  uint64_t BytesFromClient() const { return fromClient_.load(); }
  // Bytes the server has sent through the relay so far.
  uint64_t BytesFromServer() const { return fromServer_.load(); }

 private:
  struct Pair {
    int client = -1;
    int server = -1;
    std::string toClient;
    std::string toServer;
  };
  void Run();
  void Wake();
  static void ClosePair(Pair& p);

  std::string toAddress_;
  uint16_t toPort_ = 0;
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> frozen_{false};
  std::atomic<bool> cut_{false};
  std::atomic<uint64_t> fromClient_{0};
  std::atomic<uint64_t> fromServer_{0};
  std::vector<Pair> pairs_;
};

}  // namespace kx::enginetest
