/*
 * Answers three JSON endpoints: a log-in that trades a user number and password for signatures,
 * and a friend list and an identify call that take the value-added signature back as a bearer
 * token. The constructor registers the routes, so they are in place before Start. Handlers run on
 * the HTTP server's worker threads and share one store, token service and throttle. A log-in
 * passes the throttle, then the password check, and only then gets tokens.
 */
#include "server/accounts/http_service.h"

#include <nlohmann/json.hpp>

#include "server/accounts/bearer.h"
#include "server/accounts/tokens.h"
#include "server/log.h"
#include "server/security/random.h"
#include "server/security/secrets.h"
#include "server/store/account_store.h"
#include "util/hex.h"

namespace kx::server {
namespace {

using nlohmann::json;

// Bounds the friend lookups one identify request can cause, since each number in it costs a store
// call.
constexpr size_t kMaxIdentifyUsers = 1000;
// Group ids 2 and 3 are the host's own groups, which its friend pickers skip.
uint32_t GroupId(size_t index) { return index == 0 ? 1 : static_cast<uint32_t>(index + 3); }
// Friend status as the host's pickers read it: 30 draws the face grey, others plain.
constexpr int kStatusOnline = 10;
constexpr int kStatusOffline = 30;

// Bytes that are not valid UTF-8, say in a stored nickname, become replacement characters; with
// the default error handler dump would throw instead.
void Reply(HttpResponse& res, int status, const json& body) {
  res.status = status;
  res.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
}

void Error(HttpResponse& res, int status, const std::string& message) { Reply(res, status, json{{"error", message}}); }

// Takes only a JSON integer from 1 to 4294967295. Negative numbers, fractions and text fail the
// type test, and 4294967296 is refused, where a bare cast would turn it into 0. On false *uin is
// left as it was.
bool ReadUin(const json& value, uint32_t* uin) {
  if (!value.is_number_unsigned()) return false;
  uint64_t v = value.get<uint64_t>();
  if (v == 0 || v > 0xFFFFFFFFull) return false;
  *uin = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

// The decoy is a hash of random bytes made once here with the configured iteration count. Routes
// runs in the body because it needs server_ already built.
AccountsHttpService::AccountsHttpService(AccountStore& store, TokenService& tokens, std::function<int64_t()> now,
                                         const HttpLimits& limits, uint32_t hashIterations,
                                         ThrottleStore* sharedThrottle)
    : store_(store),
      tokens_(tokens),
      now_(std::move(now)),
      throttle_(sharedThrottle),
      decoy_(HashSecret(RandomBytes(16).data(), 16, hashIterations)),
      server_(limits) {
  Routes();
}

bool AccountsHttpService::Start(const std::string& host, uint16_t port, uint16_t* boundPort, std::string* error) {
  return server_.Start(host, port, boundPort, error);
}

void AccountsHttpService::Stop() { server_.Stop(); }

void AccountsHttpService::Login(const HttpRequest& req, HttpResponse& res) {
  // With exceptions off, a malformed body gives a discarded value, which the is_object test below
  // turns into a 400.
  json in = json::parse(req.body, nullptr, false);
  uint32_t uin = 0;
  // is_object has to come first, because value() throws on anything but an object. A missing uin
  // becomes null, which ReadUin refuses.
  if (!in.is_object() || !ReadUin(in.value("uin", json()), &uin) || !in.contains("password") ||
      !in["password"].is_string()) {
    Error(res, 400, "expected {\"uin\": number, \"password\": text}");
    return;
  }
  const int64_t now = now_();
  // Counted before the slow check, so that requests in parallel cannot pass the count.
  if (int64_t wait = throttle_.Admit(req.peer, uin, now); wait > 0) {
    res.headers.emplace_back("Retry-After", std::to_string(wait));
    Reply(res, 429, json{{"error", "too many failed log-ins"}, {"retry_after", wait}});
    return;
  }
  const std::string password = in["password"].get<std::string>();
  std::optional<UserRecord> user = store_.GetUser(uin);
  // The check runs before the user is tested for existence, so an unknown number costs a hash as
  // well.
  const bool right = VerifySecret(password, user ? user->passwordHash : decoy_);
  // An unknown user and a wrong password share one answer, so the reply does not tell which
  // numbers exist.
  if (!user || !right) {
    KXD_INFO("accounts: log-in of %u from %s refused", uin, req.peer.c_str());
    Error(res, 401, "bad user number or password");
    return;
  }
  // Takes back the failure Admit counted up front; without this, right passwords would use up the
  // free attempts too.
  throttle_.Succeeded(req.peer, uin);
  LoginTokens t = tokens_.IssueLogin(uin, now);
  KXD_INFO("accounts: %u logged in", uin);
  Reply(res, 200,
        json{{"signature", HexText(t.signature.data(), t.signature.size())},
             {"value_added_signature", HexText(t.valueAdded.data(), t.valueAdded.size())},
             {"nickname", user->nickname},
             {"expires", t.expires}});
}

void AccountsHttpService::Routes() {
  // Returns the user of a valid bearer value-added signature, or answers 401.
  auto bearer = [this](const HttpRequest& req, HttpResponse& res, uint32_t* uin) {
    const std::optional<uint32_t> who = BearerUser(req.Header("authorization"), tokens_, now_());
    if (!who) {
      Error(res, 401, "missing, unknown or expired signature");
      return false;
    }
    *uin = *who;
    return true;
  };

  server_.Route("POST", "/api/login", [this](const HttpRequest& req, HttpResponse& res) { Login(req, res); });

  // The handlers copy the bearer lambda, because it is a local of Routes and they run long after
  // Routes has returned.
  server_.Route("GET", "/api/friends", [this, bearer](const HttpRequest& req, HttpResponse& res) {
    uint32_t uin = 0;
    if (!bearer(req, res, &uin)) return;
    const int64_t now = now_();
    json groups = json::array();
    std::vector<std::string> names;
    // Groups are built in order of first appearance, and names[i] stays the name of groups[i], so
    // one index serves both.
    for (const FriendLink& link : store_.Friends(uin)) {
      size_t index = 0;
      while (index < names.size() && names[index] != link.group) ++index;
      if (index == names.size()) {
        names.push_back(link.group);
        // Ids follow from the position: the first three groups get 1, 4 and 5.
        groups.push_back(json{{"id", GroupId(index)}, {"name", link.group}, {"friends", json::array()}});
      }
      std::optional<UserRecord> f = store_.GetUser(link.uin);
      // A link to a user that is no longer found is skipped, but its group has been added by now
      // and may stay empty.
      if (!f) continue;
      // Online here means holding an unexpired log-in token, not having an open connection.
      groups[index]["friends"].push_back(
          json{{"uin", f->uin},
               {"nickname", f->nickname},
               {"image", f->image},
               {"gender", f->gender},
               {"status", store_.HasLiveToken(f->uin, TokenKind::kLogin, now) ? kStatusOnline : kStatusOffline}});
    }
    Reply(res, 200, json{{"groups", groups}});
  });

  server_.Route("POST", "/api/identify", [this, bearer](const HttpRequest& req, HttpResponse& res) {
    uint32_t uin = 0;
    if (!bearer(req, res, &uin)) return;
    json in = json::parse(req.body, nullptr, false);
    if (!in.is_object() || !in.contains("uins") || !in["uins"].is_array() || in["uins"].size() > kMaxIdentifyUsers) {
      Error(res, 400, "expected {\"uins\": [numbers]}");
      return;
    }
    std::vector<uint32_t> friends;
    // All or nothing: the first bad number or non-friend ends the request, and no text is issued
    // for the ones before it.
    for (const json& v : in["uins"]) {
      uint32_t f = 0;
      if (!ReadUin(v, &f)) {
        Error(res, 400, "user numbers are positive 32-bit numbers");
        return;
      }
      if (!store_.IsFriend(uin, f)) {
        // Refusals about the list's content are sent with status 200 and a nonzero code, so
        // callers must read the code and not only the status.
        Reply(res, 200, json{{"code", 1}, {"error", "not a friend"}, {"uin", f}});
        return;
      }
      friends.push_back(f);
    }
    if (friends.empty()) {
      Reply(res, 200, json{{"code", 2}, {"error", "no user numbers"}});
      return;
    }
    Reply(res, 200, json{{"code", 0}, {"identify", tokens_.IssueIdentify(uin, friends, now_())}});
  });
}

}  // namespace kx::server
