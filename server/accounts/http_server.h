// A small HTTP/1.1 server on asio for the accounts service. Sockets are read and written on a
// thread of its own without blocking, so slow peers hold no worker; each request has one
// deadline for all of it, connections per address are capped, and handlers run on a small pool.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/thread_pool.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/accounts/http_request.h"

namespace kx::server {

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, the body is `streamLength` bytes pulled through it piece by piece (file contents
  // never sit in memory whole): it fills up to n bytes at the offset into the body and returns
  // how many, 0 or less ending the reply early.
  std::function<long(uint64_t offset, char* data, size_t n)> stream;
  uint64_t streamLength = 0;
};

struct HttpLimits {
  size_t maxHead = 8192;
  size_t maxBody = 64 * 1024;
  // Seconds from the start of the wait for a request to its last byte, and for each reply.
  uint32_t requestSeconds = 10;
  uint32_t maxConnections = 1024;
  uint32_t perAddress = 16;
  size_t workers = 4;
};

class HttpServer {
 public:
  // Runs on a worker thread; fills the response.
  using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

  explicit HttpServer(const HttpLimits& limits);
  ~HttpServer();

  // Before Start.
  void Route(const std::string& method, const std::string& path, Handler handler);
  // Every path that begins with the prefix and is longer; exact routes are found first.
  void RoutePrefix(const std::string& method, const std::string& prefix, Handler handler);
  // Binds (port 0 picks a free one; a port in use is an error) and serves on a thread of its own.
  bool Start(const std::string& host, uint16_t port, uint16_t* boundPort, std::string* error);
  // Ends every connection; handlers that run are waited for.
  void Stop();

 private:
  class Connection;
  friend class Connection;

  void Accept();
  // On the network thread.
  void Opened(Connection* c);
  void Closed(Connection* c);
  const Handler* Find(const HttpRequest& request, int* status) const;

  const HttpLimits limits_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  std::vector<std::pair<std::pair<std::string, std::string>, Handler>> prefixes_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  asio::thread_pool workers_;
  std::thread thread_;
  std::set<Connection*> connections_;
  std::map<std::string, uint32_t> perAddress_;
  bool stopped_ = false;
};

// "HTTP/1.1 200 OK" and the rest of the head.
std::string HttpResponseHead(const HttpResponse& response, bool keepAlive);

}  // namespace kx::server
