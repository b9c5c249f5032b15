// A small HTTP/1.1 responder on 127.0.0.1 for the tests: one thread, one request per
// connection, answered by a function of the test.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kx {

// What is kept of a request. Other headers are dropped, and authorization is empty when the header
// was not sent.
struct HttpRequestSeen {
  std::string method, path, authorization, body;
};

class HttpResponder {
 public:
  // Answer: status and body for a request.
  using Handler = std::function<std::pair<int, std::string>(const HttpRequestSeen&)>;

  // The port is left at 0, so the system picks a free one and getsockname tells which. The thread
  // starts last because Run uses the listener. Since listen has already been called, a client may
  // connect as soon as the constructor returns.
  explicit HttpResponder(Handler handler) : handler_(std::move(handler)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 8);
    int len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  // stop_ is set before the connection is made, so the woken thread sees it and leaves. The
  // listener is closed after the join, when nobody is using it any more.
  ~HttpResponder() {
    stop_ = true;
    // Wakes the blocking accept with a connection of our own.
    SOCKET poke = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<u_short>(port_));
    connect(poke, reinterpret_cast<sockaddr*>(&a), sizeof a);
    thread_.join();
    closesocket(poke);
    closesocket(listener_);
  }

  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Returns a copy made under the lock, because the responder's thread may be adding a request
  // meanwhile.
  std::vector<HttpRequestSeen> Seen() {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_;
  }

 private:
  void Run() {
    while (!stop_) {
      SOCKET s = accept(listener_, nullptr, nullptr);
      // stop_ is tested again after accept, so the destructor's own connection is closed and not
      // served as a request.
      if (s == INVALID_SOCKET || stop_) {
        if (s != INVALID_SOCKET) closesocket(s);
        break;
      }
      Serve(s);
      closesocket(s);
    }
  }

  // name must be given in lower case. The search runs on a lowered copy, while the value is cut
  // from the original so that its case survives. The 3 skips the leading line break and the colon.
  static std::string Header(const std::string& head, const std::string& name) {
    std::string lower = head;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    size_t at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) return std::string();
    size_t start = head.find_first_not_of(' ', at + name.size() + 3);
    size_t end = head.find("\r\n", start);
    return head.substr(start, end - start);
  }

  void Serve(SOCKET s) {
    std::string in;
    char buf[4096];
    size_t headEnd;
    // A request may arrive in pieces, so reading continues until the blank line that ends the
    // headers. A connection that ends early is dropped without being recorded.
    while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
      int n = recv(s, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, n);
    }
    // Keeps the line break of the last header, which Header needs to find where a value ends.
    std::string head = in.substr(0, headEnd + 2);
    // Without a content-length header this is atoi of an empty string, which gives 0 and so no
    // body.
    size_t length = static_cast<size_t>(atoi(Header(head, "content-length").c_str()));
    while (in.size() < headEnd + 4 + length) {
      int n = recv(s, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, n);
    }
    HttpRequestSeen r;
    size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    r.method = head.substr(0, sp1);
    r.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    r.authorization = Header(head, "authorization");
    r.body = in.substr(headEnd + 4, length);
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Recorded before the answer is sent, so a client that has its response will find the
      // request in Seen().
      seen_.push_back(r);
    }
    auto [status, body] = handler_(r);
    std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\n" +
                      "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    send(s, out.data(), static_cast<int>(out.size()), 0);
    shutdown(s, SD_SEND);
  }

  Handler handler_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<HttpRequestSeen> seen_;
};

}  // namespace kx
