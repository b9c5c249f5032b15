// The accounts API as the tests need it: user 10001 with one friend, 10002.
#pragma once

#include <string>
#include <utility>

#include "tests/win32/host/httpresponder.h"

namespace kx {

constexpr uint32_t kTestUin = 10001;
constexpr char kTestPassword[] = "pa55-Word";
// Hex of the signatures the fake service hands out.
constexpr char kTestSignatureHex[] = "101112131415161718191a1b1c1d1e1f2021222324252627";
// These 64 digits stand for 32 bytes. The same text doubles as the bearer token that later
// requests must present.
constexpr char kTestValueAddedHex[] = "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf";
constexpr char kTestIdentify[] = "identify-10002";

// Login is handled before the bearer check because it is the request that hands out the token.
// Everything after that check answers 401 without it, even for unknown paths.
inline std::pair<int, std::string> FakeAccounts(const HttpRequestSeen& r) {
  const std::string bearer = std::string("Bearer ") + kTestValueAddedHex;
  if (r.method == "POST" && r.path == "/api/login") {
    // The fields are found by plain text search, so the client's JSON must have no space after the
    // colons.
    bool good = r.body.find("\"uin\":10001") != std::string::npos &&
                r.body.find(std::string("\"password\":\"") + kTestPassword + "\"") != std::string::npos;
    if (!good) return {401, "{\"error\":\"bad credentials\"}"};
    return {200, std::string("{\"signature\":\"") + kTestSignatureHex + "\",\"value_added_signature\":\"" +
                     kTestValueAddedHex + "\",\"nickname\":\"测试用户\",\"expires\":4000000000}"};
  }
  if (r.authorization != bearer) return {401, "{}"};
  if (r.method == "GET" && r.path == "/api/friends") {
    return {200,
            "{\"groups\":[{\"id\":1,\"name\":\"我的好友\",\"friends\":[{\"uin\":10002,\"nickname\":\"小明\","
            "\"image\":3,\"gender\":0,\"status\":20}]}]}"};
  }
  if (r.method == "POST" && r.path == "/api/identify") {
    // The whole body is compared, so any other list gets code 3 under status 200.
    if (r.body == "{\"uins\":[10002]}")
      return {200, std::string("{\"code\":0,\"identify\":\"") + kTestIdentify + "\"}"};
    return {200, "{\"code\":3}"};
  }
  return {404, "{}"};
}

}  // namespace kx
