/*
 * Carries the accounts exchange over cpp-httplib. The factory makes a separate client for each
 * call, so worker threads do not share a connection object. An exchange reports only whether an
 * answer came, and judging the status is left to the caller.
 */
#include "host/posix/accounts_posix.h"

#include <httplib.h>

namespace kx {

namespace {

constexpr time_t kConnectSeconds = 5;
// Limits each wait on the socket, reading or writing, not the exchange as a whole.
constexpr time_t kAnswerSeconds = 15;

class HttplibClient final : public HttpClient {
 public:
  explicit HttplibClient(const AccountsAddress& address) : client_(address.host, address.port) {
    client_.set_connection_timeout(kConnectSeconds, 0);
    client_.set_read_timeout(kAnswerSeconds, 0);
    client_.set_write_timeout(kAnswerSeconds, 0);
  }

  bool Exchange(const std::string& method, const std::string& path, const std::string& jsonBody,
                const std::string& bearer, HttpResponse* response) override {
    httplib::Headers headers;
    // Without a bearer the header is left out altogether.
    if (!bearer.empty()) headers.emplace("Authorization", "Bearer " + bearer);
    // Anything other than "GET" is sent as a POST, and a GET ignores `jsonBody`.
    httplib::Result result = method == "GET" ? client_.Get(path.c_str(), headers)
                                             : client_.Post(path.c_str(), headers, jsonBody, "application/json");
    // Fails only when no answer was received; a 404 or 500 still returns true with its status.
    if (!result) return false;
    response->status = result->status;
    response->body = result->body;
    return true;
  }

 private:
  httplib::Client client_;
};

}  // namespace

HttpClientFactory HttplibClientFactory(const AccountsAddress& address) {
  // The address is captured by value, so the factory may outlive the caller's copy.
  return [address]() -> std::unique_ptr<HttpClient> { return std::make_unique<HttplibClient>(address); };
}

}  // namespace kx
