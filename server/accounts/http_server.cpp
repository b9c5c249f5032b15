/*
 * Serves HTTP with one thread for all socket work and a worker pool for the handlers. Each
 * connection loops through reading, parsing, routing, handling and answering, then waits for the
 * next request or closes. A handler's response is posted back to the socket's executor, so
 * connection state changes on the I/O thread alone. The route tables are read without a lock, so
 * routes must be registered before Start. Stop closes the connections and joins both the thread
 * and the pool.
 */
#include "server/accounts/http_server.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include "server/log.h"
#include "server/net/endpoint.h"

namespace kx::server {
namespace {

const char* Reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      // Other statuses get a phrase by class: 418 gives "Error", 502 "Server Error".
      return status < 500 ? "Error" : "Server Error";
  }
}

constexpr size_t kStreamPiece = 64 * 1024;

// The message goes into the JSON unescaped, so it must contain no quotes, backslashes or control
// characters.
HttpResponse ErrorResponse(int status, const std::string& message) {
  HttpResponse r;
  r.status = status;
  r.body = "{\"error\":\"" + message + "\"}";
  return r;
}

}  // namespace

std::string HttpResponseHead(const HttpResponse& response, bool keepAlive) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) + "\r\n";
  head += "Content-Type: " + response.contentType + "\r\n";
  // When a stream is set, its announced length counts and `body` is ignored.
  head += "Content-Length: " + std::to_string(response.stream ? response.streamLength : response.body.size()) + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return head;
}

// Pending callbacks hold the shared pointer that keeps a connection alive, while the server keeps
// only a raw pointer. Every path must therefore start another operation or end in Close, which
// removes that raw pointer before the object goes away.
class HttpServer::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(HttpServer& server, asio::ip::tcp::socket socket, std::string peer)
      : server_(server),
        socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        parser_(server.limits_.maxHead, server.limits_.maxBody),
        peer_(std::move(peer)) {}

  const std::string& peer() const { return peer_; }

  void Start() { WaitForRequest(); }

  // Answers at once and closes: the server is full.
  void Turn(int status, const char* why) { Answer(ErrorResponse(status, why), false); }

  void Close() {
    // Several callbacks may report the same end, so only the first call counts the connection out
    // of the server.
    if (closed_) return;
    closed_ = true;
    asio::error_code ec;
    timer_.cancel();
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    server_.Closed(this);
  }

 private:
  // One deadline for the wait and the whole request: a peer that sends a byte now and then
  // cannot hold the connection past it.
  void Arm() {
    // Re-arming cancels the previous wait, but a wait that has already expired may still deliver
    // its callback without an error. The changed generation makes that stale callback do nothing.
    const uint64_t generation = ++generation_;
    timer_.expires_after(std::chrono::seconds(server_.limits_.requestSeconds));
    timer_.async_wait([self = shared_from_this(), generation](const asio::error_code& ec) {
      if (ec || generation != self->generation_ || self->closed_) return;
      KXD_DEBUG("http %s: request timed out", self->peer_.c_str());
      self->Close();
    });
  }

  void WaitForRequest() {
    Arm();
    // Next may find a whole request already buffered, so its state goes through OnParsed instead
    // of straight to a read.
    OnParsed(parser_.Next());
  }

  void Read() {
    socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](const asio::error_code& ec, size_t n) {
      if (ec || self->closed_) return self->Close();
      self->OnParsed(self->parser_.Feed(self->buffer_, n));
    });
  }

  void OnParsed(HttpRequestParser::State state) {
    if (closed_) return;
    if (state == HttpRequestParser::State::kFailed) {
      KXD_INFO("http %s: malformed request (%d)", peer_.c_str(), parser_.failStatus());
      return Answer(ErrorResponse(parser_.failStatus(), "malformed request"), false);
    }
    if (state == HttpRequestParser::State::kDone) return Handle();
    // The interim reply goes out once per request; without continued_ each further piece of the
    // body would send it again. A body that arrived whole with its head never gets here.
    if (parser_.WantsContinue() && !continued_) {
      continued_ = true;
      // The text is kept in a member because async_write uses it after this function has returned.
      continue_ = "HTTP/1.1 100 Continue\r\n\r\n";
      return asio::async_write(socket_, asio::buffer(continue_),
                               [self = shared_from_this()](const asio::error_code& ec, size_t) {
                                 if (ec) return self->Close();
                                 self->Read();
                               });
    }
    Read();
  }

  void Handle() {
    continued_ = false;
    HttpRequest& request = parser_.request();
    request.peer = peer_;
    int status = 0;
    // The pointer leads into the route tables and is used later on a worker, so the tables must
    // not change while the server runs.
    const Handler* handler = server_.Find(request, &status);
    if (!handler)
      return Answer(ErrorResponse(status, status == 405 ? "method not allowed" : "not found"), request.keepAlive);
    // The deadline stays armed: a handler never blocks this thread, and the reply is bounded too.
    asio::post(server_.workers_, [self = shared_from_this(), handler]() {
      // No read is pending while the handler runs, so the worker has the parser's request to
      // itself.
      HttpResponse response;
      try {
        (*handler)(self->parser_.request(), response);
      } catch (const std::exception& e) {
        KXD_ERROR("http %s: %s failed: %s", self->peer_.c_str(), self->parser_.request().path.c_str(), e.what());
        // Replaces whatever the handler had filled in before it threw, so no half-built response
        // is sent.
        response = ErrorResponse(500, "server error");
      }
      // Returns to the I/O thread. If the deadline closed the connection meanwhile, Answer drops
      // the response.
      asio::post(self->socket_.get_executor(), [self, response = std::move(response)]() mutable {
        self->Answer(std::move(response), self->parser_.request().keepAlive);
      });
    });
  }

  void Answer(HttpResponse response, bool keepAlive) {
    if (closed_) return;
    // A small body is joined to the head and sent in one write; a streamed one follows piece by
    // piece after the head. reply_ is a member because it must outlive the write.
    reply_ = HttpResponseHead(response, keepAlive);
    if (response.stream) {
      stream_ = std::move(response.stream);
      streamLeft_ = response.streamLength;
      streamPos_ = 0;
      piece_.resize(kStreamPiece);
    } else {
      reply_ += response.body;
    }
    // Gives the reply a deadline of its own, apart from the time the request has used.
    Arm();
    asio::async_write(socket_, asio::buffer(reply_),
                      [self = shared_from_this(), keepAlive](const asio::error_code& ec, size_t) {
                        if (ec) return self->Close();
                        if (self->stream_) return self->SendPiece(keepAlive);
                        if (!keepAlive) return self->Close();
                        self->WaitForRequest();
                      });
  }

  // One piece of a streamed body after another; each piece the peer takes re-arms the deadline,
  // so a long download lives while it moves and a peer that stops reading is cut off.
  void SendPiece(bool keepAlive) {
    // Also reached at once by a stream of length 0, after its head has been sent.
    if (streamLeft_ == 0) {
      stream_ = nullptr;
      // Swapping with an empty vector frees the 64 KiB; clear() would keep the capacity while the
      // connection idles.
      std::vector<char>().swap(piece_);
      if (!keepAlive) return Close();
      return WaitForRequest();
    }
    // A body of 150000 bytes goes out as 65536, 65536 and 18928, if the source fills each piece.
    const size_t want = streamLeft_ < piece_.size() ? static_cast<size_t>(streamLeft_) : piece_.size();
    const long n = stream_(streamPos_, piece_.data(), want);
    // The length is already announced: a body that cannot be read to its end ends the connection.
    if (n <= 0) {
      KXD_ERROR("http %s: a streamed body ended early", peer_.c_str());
      stream_ = nullptr;
      return Close();
    }
    // The source may return fewer bytes than wanted; the next call continues from where it ended.
    streamPos_ += static_cast<uint64_t>(n);
    streamLeft_ -= static_cast<uint64_t>(n);
    Arm();
    asio::async_write(socket_, asio::buffer(piece_.data(), static_cast<size_t>(n)),
                      [self = shared_from_this(), keepAlive](const asio::error_code& ec, size_t) {
                        if (ec) return self->Close();
                        self->SendPiece(keepAlive);
                      });
  }

  HttpServer& server_;
  asio::ip::tcp::socket socket_;
  asio::steady_timer timer_;
  HttpRequestParser parser_;
  std::string peer_;
  char buffer_[4096];
  std::string continue_;
  std::string reply_;
  std::function<long(uint64_t, char*, size_t)> stream_;
  uint64_t streamLeft_ = 0;
  uint64_t streamPos_ = 0;
  // Held only while a body streams.
  std::vector<char> piece_;
  uint64_t generation_ = 0;
  bool continued_ = false;
  bool closed_ = false;
};

HttpServer::HttpServer(const HttpLimits& limits) : limits_(limits), acceptor_(io_), workers_(limits.workers) {}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::Route(const std::string& method, const std::string& path, Handler handler) {
  // Registering the same method and path again replaces the earlier handler.
  routes_[{method, path}] = std::move(handler);
}

void HttpServer::RoutePrefix(const std::string& method, const std::string& prefix, Handler handler) {
  // Prefixes are tried in order of registration, so a longer prefix must be added before a shorter
  // one that also matches its paths.
  prefixes_.push_back({{method, prefix}, std::move(handler)});
}

// An exact route wins over any prefix. `status` has meaning only when the result is null: 405 if
// the path is known under another method, else 404.
const HttpServer::Handler* HttpServer::Find(const HttpRequest& request, int* status) const {
  auto it = routes_.find({request.method, request.path});
  if (it != routes_.end()) return &it->second;
  *status = 404;
  for (const auto& [key, handler] : routes_) {
    if (key.second == request.path) *status = 405;
  }
  for (const auto& [key, handler] : prefixes_) {
    // Something must follow the prefix: for "/d/", the path "/d/x" matches and "/d/" itself does
    // not.
    if (request.path.size() <= key.second.size() || request.path.compare(0, key.second.size(), key.second) != 0) {
      continue;
    }
    if (key.first == request.method) return &handler;
    *status = 405;
  }
  return nullptr;
}

// Opening, binding and listening happen on the caller's thread, so their errors can be returned
// before the I/O thread exists. With port 0, `boundPort` receives the port the system chose.
bool HttpServer::Start(const std::string& host, uint16_t port, uint16_t* boundPort, std::string* error) {
  asio::ip::tcp::endpoint ep;
  if (!ToEndpoint(HostPort{host, port}, &ep, error)) {
    *error = "http: " + *error;
    return false;
  }
  asio::error_code ec;
  acceptor_.open(ep.protocol(), ec);
  // SO_REUSEADDR only: unlike SO_REUSEPORT it lets no second server listen on the port.
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  // Each step runs only if the one before succeeded, so `ec` keeps the first error.
  if (!ec) acceptor_.bind(ep, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "http: cannot bind " + host + ":" + std::to_string(port) + ": " + ec.message();
    return false;
  }
  *boundPort = acceptor_.local_endpoint(ec).port();
  // The accept must be pending before the thread starts, since run() returns at once when there is
  // no work.
  Accept();
  thread_ = std::thread([this]() { io_.run(); });
  return true;
}

void HttpServer::Accept() {
  acceptor_.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
    if (stopped_ || ec == asio::error::operation_aborted) return;
    if (ec) {
      KXD_WARN("http: accept failed: %s", ec.message().c_str());
      // Out of descriptors, for example: try again shortly instead of spinning.
      auto retry = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
      // The callback holds `retry`, which keeps the timer alive until it fires.
      retry->async_wait([this, retry](const asio::error_code& e) {
        if (!e && !stopped_) Accept();
      });
      return;
    }
    asio::error_code e;
    const auto remote = socket.remote_endpoint(e);
    // The peer may already be gone; such connections share the count of "?".
    const std::string peer = e ? "?" : remote.address().to_string();
    auto connection = std::make_shared<Connection>(*this, std::move(socket), peer);
    // Counting comes before the checks, so the limits include this connection: with a limit of 10
    // per address, the eleventh is turned away. Refused connections count as well until they
    // close.
    Opened(connection.get());
    if (perAddress_[peer] > limits_.perAddress) {
      KXD_INFO("http %s: too many connections from this address", peer.c_str());
      connection->Turn(503, "too many connections from this address");
    } else if (connections_.size() > limits_.maxConnections) {
      connection->Turn(503, "too many connections");
    } else {
      connection->Start();
    }
    Accept();
  });
}

void HttpServer::Opened(Connection* c) {
  connections_.insert(c);
  ++perAddress_[c->peer()];
}

void HttpServer::Closed(Connection* c) {
  connections_.erase(c);
  auto it = perAddress_.find(c->peer());
  // Dropping a count that reaches zero keeps the map to addresses with open connections.
  if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
}

// Must not be called from a handler or from the I/O thread, because it joins both. A second call,
// such as the destructor's, finds the thread no longer joinable and skips the shutdown steps.
void HttpServer::Stop() {
  if (thread_.joinable()) {
    asio::post(io_, [this]() {
      // Set on the I/O thread, where the accept callbacks read it, so it needs no lock.
      stopped_ = true;
      asio::error_code ec;
      acceptor_.close(ec);
      // Iterates over a copy because each Close erases its entry from connections_.
      std::set<Connection*> open = connections_;
      for (Connection* c : open) c->Close();
      io_.stop();
    });
    thread_.join();
  }
  // Replies of handlers still running go to connections already closed and are dropped.
  workers_.join();
}

}  // namespace kx::server
