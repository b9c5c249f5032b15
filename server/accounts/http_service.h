// The accounts service over HTTP and JSON: log-in, friend list, friends' identification text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "server/accounts/throttle.h"

namespace httplib {
class Server;
}

namespace kx::server {

class AccountStore;
class TokenService;

class AccountsHttpService {
 public:
  AccountsHttpService(AccountStore& store, TokenService& tokens, std::function<int64_t()> now);
  ~AccountsHttpService();

  // Binds (port 0 picks a free one) and serves on a thread of its own.
  bool Start(const std::string& host, uint16_t port, uint16_t* boundPort, std::string* error);
  void Stop();

 private:
  void Routes();

  AccountStore& store_;
  TokenService& tokens_;
  std::function<int64_t()> now_;
  LoginThrottle throttle_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
};

}  // namespace kx::server
