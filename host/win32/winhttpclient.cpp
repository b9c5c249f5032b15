/*
 * Performs one blocking WinHTTP request per Exchange call, with a session, connection and request
 * of its own that close on every return path. The response is filled in only after the whole
 * answer has been read, so a false result leaves it untouched. True means only that an answer
 * came: an HTTP error status such as 404 is also true, and the caller must look at the status.
 */
#include "host/win32/winhttpclient.h"

#include <windows.h>
#include <winhttp.h>

#include <vector>

#include "util/wipe.h"

namespace kx {

namespace {

// Milliseconds, each for its own step and not for the exchange as a whole, which can therefore
// take longer than any one of them.
constexpr int kResolveMs = 5000;
constexpr int kConnectMs = 5000;
constexpr int kSendMs = 15000;
constexpr int kReceiveMs = 15000;
constexpr size_t kMaxAnswer = 4u << 20;  // the accounts API answers small JSON documents

// Owns one WinHTTP handle. Copying is disabled because two owners would close it twice.
class Handle {
 public:
  explicit Handle(HINTERNET h = nullptr) : h_(h) {}
  ~Handle() {
    if (h_) WinHttpCloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET Get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

// Widens char by char without a code page, so it is right for ASCII only.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(const AccountsAddress& address) : address_(address) {}

  bool Exchange(const std::string& method, const std::string& path, const std::string& jsonBody,
                const std::string& bearer, HttpResponse* response) override {
    // Direct: the accounts service is reached without the system's proxy settings.
    Handle session(
        WinHttpOpen(L"kxhost", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return false;
    WinHttpSetTimeouts(session.Get(), kResolveMs, kConnectMs, kSendMs, kReceiveMs);
    Handle connection(
        WinHttpConnect(session.Get(), Widen(address_.host).c_str(), static_cast<INTERNET_PORT>(address_.port), 0));
    if (!connection) return false;
    Handle request(WinHttpOpenRequest(connection.Get(), Widen(method).c_str(), Widen(path).c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    if (!request) return false;

    std::wstring headers = L"Content-Type: application/json\r\n";
    if (!bearer.empty()) headers += L"Authorization: Bearer " + Widen(bearer) + L"\r\n";
    // The total length equals the length passed here, so the whole body goes out with this call.
    BOOL sent = WinHttpSendRequest(request.Get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                   jsonBody.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(jsonBody.data()),
                                   static_cast<DWORD>(jsonBody.size()), static_cast<DWORD>(jsonBody.size()), 0);
    // Wiped before the result is checked, so the header text with the bearer token is cleared on
    // failure too.
    WipeSecret(&headers);
    if (!sent || !WinHttpReceiveResponse(request.Get(), nullptr)) return false;

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      return false;
    std::string body;
    for (;;) {
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(request.Get(), &available)) return false;
      if (available == 0) break;
      // The limit is 4194304 bytes: with 4194000 read and 500 more available, the body is dropped,
      // but the call still succeeds with the real status.
      if (body.size() + available > kMaxAnswer) {
        body.clear();  // an answer this large is not one of the API's: it parses as bad
        break;
      }
      size_t at = body.size();
      body.resize(at + available);
      DWORD read = 0;
      if (!WinHttpReadData(request.Get(), &body[at], available, &read)) return false;
      // A read may return less than was announced; this cuts off the unused zero bytes.
      body.resize(at + read);
    }
    response->status = static_cast<int>(status);
    response->body = std::move(body);
    return true;
  }

 private:
  AccountsAddress address_;
};

}  // namespace

std::unique_ptr<HttpClient> CreateWinHttpClient(const AccountsAddress& address) {
  return std::make_unique<WinHttpClient>(address);
}

HttpClientFactory WinHttpClientFactory(const AccountsAddress& address) {
  // The lambda holds its own copy of the address, so the factory may outlive the argument.
  return [address]() -> std::unique_ptr<HttpClient> { return CreateWinHttpClient(address); };
}

}  // namespace kx
