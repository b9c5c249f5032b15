// Accepts disk-protocol connections on every listening address and keeps the sessions. The
// listeners and the count of sessions live on the main loop; each session runs on a loop of
// the pool.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server/config.h"
#include "server/net/io_pool.h"
#include "server/net/session.h"

namespace kx::server {

class DiskServer : public SessionOwner {
 public:
  DiskServer(asio::io_context& io, IoPool& sessionLoops, Services& services);
  ~DiskServer() override;

  // Port 0 picks a free one; *bound gets the address in use.
  bool Listen(const HostPort& address, HostPort* bound, std::string* error);
  // Ends every session; their loops finish it.
  void Stop();

  void SessionEnded(uint64_t id, const std::string& address) override;
  void SessionLoggedIn(uint64_t id) override;

 private:
  struct Listener {
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer retry;
  };
  void Accept(Listener* listener);
  static size_t WaitingShare(uint32_t maxSessions);
  void MakeRoom();

  asio::io_context& io_;
  IoPool& sessionLoops_;
  Services& services_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::map<uint64_t, std::weak_ptr<Session>> sessions_;
  // Connections not logged in yet, oldest first (ids grow).
  std::set<uint64_t> waiting_;
  uint64_t nextId_ = 0;
  std::map<std::string, uint32_t> perAddress_;
  bool stopped_ = false;
};

}  // namespace kx::server
