// Accepts disk-protocol connections on every listening address and keeps the sessions.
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
#include "server/net/session.h"

namespace kx::server {

class DiskServer : public SessionOwner {
 public:
  DiskServer(asio::io_context& io, Services& services);
  ~DiskServer() override;

  // Port 0 picks a free one; *bound gets the address in use.
  bool Listen(const HostPort& address, HostPort* bound, std::string* error);
  void Stop();
  size_t SessionCount() const { return sessions_.size(); }

  void SessionEnded(Session* session) override;

 private:
  struct Listener {
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer retry;
  };
  void Accept(Listener* listener);

  asio::io_context& io_;
  Services& services_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::set<Session*> sessions_;
  std::map<std::string, uint32_t> perAddress_;
  bool stopped_ = false;
};

}  // namespace kx::server
