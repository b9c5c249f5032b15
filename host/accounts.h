// The accounts client of the messenger stand-ins: signs in to the storage service's
// accounts API, fills the core's records, and answers the friend signature request.
// The HTTP exchange itself is the platform's (cpp-httplib natively, WinHTTP on Win32).
// No password or signature ever goes into an error text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/friends.h"
#include "platform/hostapi.h"

namespace kx {

class HostCore;

struct HttpResponse {
  int status = 0;
  std::string body;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // One JSON exchange; `bearer` (may be empty) goes into the Authorization header.
  // False when no HTTP answer came at all.
  virtual bool Exchange(const std::string& method, const std::string& path, const std::string& jsonBody,
                        const std::string& bearer, HttpResponse* response) = 0;
};

// Makes a client for one exchange; called on worker threads.
using HttpClientFactory = std::function<std::unique_ptr<HttpClient>()>;

// Where the accounts API listens.
struct AccountsAddress {
  std::string host = "127.0.0.1";  // a local storage service by default
  int port = 9980;
};

// "host:port"; false (and `out` unchanged) for anything else.
bool ParseAccountsAddress(const std::string& text, AccountsAddress* out);
// KX_ACCOUNTS ("host:port") overrides the default.
AccountsAddress AccountsAddressFromEnvironment();

struct AccountSession {
  uint32_t uin = 0;
  std::string nickname;    // GBK
  std::string signature;   // 24 bytes
  std::string valueAdded;  // 32 bytes
  int64_t expires = 0;
};

enum class SignInResult { kOk, kBadCredentials, kUnreachable, kBadReply };

// Wire forms, kept apart from the exchange so that both builds share them.
std::string LoginRequestBody(uint32_t uin, const std::string& password);
bool ParseLoginReply(const std::string& json, uint32_t uin, AccountSession* session);
bool ParseFriendsReply(const std::string& json, std::vector<FriendGroupInfo>* groups);
std::string IdentifyRequestBody(const std::vector<uint32_t>& uins);
bool ParseIdentifyReply(const std::string& json, int* code, std::string* identify);

// Signs in, reads the friend list and fills `core`; `error` is safe to show.
SignInResult SignIn(HttpClient& http, uint32_t uin, const std::string& password, HostCore* core, std::string* error);

// The server-command service. Command 29 asks /api/identify for the numbers in "arUins";
// the exchange runs on a worker and the answer reaches the sink on the UI thread. The
// bearer is read from `core` (not owned: the core outlives the services it holds).
HRESULT CreateCsCmdService(HttpClientFactory factory, IKxCore* core, IKxCsCmdService** out);

}  // namespace kx
