// The accounts service over HTTP and JSON: log-in, friend list, friends' identification text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "server/accounts/http_server.h"
#include "server/accounts/throttle.h"

namespace kx::server {

class AccountStore;
class TokenService;

class AccountsHttpService {
 public:
  AccountsHttpService(AccountStore& store, TokenService& tokens, std::function<int64_t()> now, const HttpLimits& limits,
                      uint32_t hashIterations, ThrottleStore* sharedThrottle = nullptr);

  // Binds (port 0 picks a free one) and serves on a thread of its own.
  bool Start(const std::string& host, uint16_t port, uint16_t* boundPort, std::string* error);
  void Stop();
  // For routes of other parts of the HTTP side, added before Start.
  HttpServer& Server() { return server_; }

 private:
  void Routes();
  void Login(const HttpRequest& req, HttpResponse& res);

  AccountStore& store_;
  TokenService& tokens_;
  std::function<int64_t()> now_;
  LoginThrottle throttle_;
  // Checked against for unknown users, so that a refusal takes as long whoever is named.
  const std::string decoy_;
  HttpServer server_;
};

}  // namespace kx::server
