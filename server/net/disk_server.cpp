#include "server/net/disk_server.h"

#include <asio/post.hpp>
#include <algorithm>

#include "server/log.h"
#include "server/net/endpoint.h"

namespace kx::server {

DiskServer::DiskServer(asio::io_context& io, IoPool& sessionLoops, Services& services)
    : io_(io), sessionLoops_(sessionLoops), services_(services) {}

DiskServer::~DiskServer() { Stop(); }

bool DiskServer::Listen(const HostPort& address, HostPort* bound, std::string* error) {
  asio::ip::tcp::endpoint ep;
  if (!ToEndpoint(address, &ep, error)) return false;
  // Held by pointer because pending handlers keep the raw Listener address, which must survive
  // growth of listeners_.
  auto listener = std::make_unique<Listener>(Listener{asio::ip::tcp::acceptor(io_), asio::steady_timer(io_)});
  asio::error_code ec;
  listener->acceptor.open(ep.protocol(), ec);
  if (!ec) listener->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) listener->acceptor.bind(ep, ec);
  if (!ec) listener->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "cannot listen on " + address.host + ":" + std::to_string(address.port) + ": " + ec.message();
    return false;
  }
  // Read back from the socket because a request for port 0 lets the system choose the port.
  auto local = listener->acceptor.local_endpoint(ec);
  bound->host = local.address().to_string();
  bound->port = local.port();
  Accept(listener.get());
  listeners_.push_back(std::move(listener));
  return true;
}

void DiskServer::Accept(Listener* listener) {
  // The new socket belongs to the loop its session will run on.
  auto& loop = sessionLoops_.Next();
  listener->acceptor.async_accept(loop, [this, listener](const asio::error_code& ec, asio::ip::tcp::socket socket) {
    if (stopped_ || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, for example: try again shortly instead of spinning.
      KXD_WARN("accept failed: %s", ec.message().c_str());
      listener->retry.expires_after(std::chrono::milliseconds(100));
      listener->retry.async_wait([this, listener](const asio::error_code& e) {
        if (!e && !stopped_) Accept(listener);
      });
      return;
    }
    auto session = std::make_shared<Session>(std::move(socket), services_, *this, ++nextId_);
    const auto counted = perAddress_.find(session->address());
    const uint32_t fromAddress = counted == perAddress_.end() ? 0 : counted->second;
    Session::Greeting greeting = Session::Greeting::kHello;
    if (services_.config.refuseSessions) {
      greeting = Session::Greeting::kRefused;
    } else if (sessions_.size() >= services_.config.maxSessions ||
               fromAddress >= services_.config.maxSessionsPerAddress) {
      // One address cannot take the places of all the others.
      greeting = Session::Greeting::kTryOther;
    } else if (waiting_.size() >= WaitingShare(services_.config.maxSessions)) {
      // Connections that have not logged in have a share of their own: when it is full the
      // oldest makes room, so that idle ones can never keep a real client out.
      MakeRoom();
    }
    ++perAddress_[session->address()];
    sessions_.emplace(nextId_, session);
    if (greeting == Session::Greeting::kHello) waiting_.insert(nextId_);
    asio::post(session->executor(), [session, greeting]() { session->Start(greeting); });
    Accept(listener);
  });
}

void DiskServer::Stop() {
  if (stopped_) return;
  stopped_ = true;
  for (auto& l : listeners_) {
    asio::error_code ec;
    l->acceptor.close(ec);
    // A wait that has already expired can still deliver success, which is why the handler tests
    // stopped_ too.
    l->retry.cancel();
  }
  for (auto& [key, weak] : sessions_) {
    if (std::shared_ptr<Session> s = weak.lock()) asio::post(s->executor(), [s]() { s->Close(); });
  }
}

void DiskServer::SessionEnded(uint64_t id, const std::string& address) {
  asio::post(io_, [this, id, address]() {
    waiting_.erase(id);
    if (sessions_.erase(id) == 0) return;
    auto it = perAddress_.find(address);
    if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
  });
}

void DiskServer::SessionLoggedIn(uint64_t id) {
  asio::post(io_, [this, id]() { waiting_.erase(id); });
}

// A quarter of the places, at least 16 (all of them on a small server).
size_t DiskServer::WaitingShare(uint32_t maxSessions) {
  return std::min<size_t>(maxSessions, std::max<size_t>(16, maxSessions / 4));
}

// The oldest connection that has not logged in leaves its place at once; its session reports
// its end later, which then finds nothing to count.
void DiskServer::MakeRoom() {
  const uint64_t oldest = *waiting_.begin();
  waiting_.erase(waiting_.begin());
  auto found = sessions_.find(oldest);
  if (found == sessions_.end()) return;
  std::shared_ptr<Session> s = found->second.lock();
  sessions_.erase(found);
  if (!s) return;
  auto it = perAddress_.find(s->address());
  if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
  asio::post(s->executor(), [s]() { s->Evict(); });
}

}  // namespace kx::server
