/*
 * Signs a user in at the accounts service with JSON over HTTP, and answers friend-identify
 * commands for the signed-in user. SignIn fills the core only after both the login and the friend
 * list have parsed, so a failed sign-in leaves the core as it was. The command service later takes
 * the value-added signature from its core as the bearer and sends the request on a detached
 * thread. The result comes back through a job guarded by a mutex and a posted window message,
 * whose handler calls the sink.
 */
#include "host/accounts.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "host/hostcore.h"
#include "host/kxdata.h"
#include "platform/comobject.h"
#include "platform/msgwnd.h"
#include "platform/textcodec.h"
#include "util/hex.h"
#include "util/wipe.h"

namespace kx {

using nlohmann::json;

namespace {

// The length is checked as well as the digits: 32 bytes need exactly 64 digits.
bool FromHex(const std::string& hex, size_t bytes, std::string* out) {
  return hex.size() == bytes * 2 && FromHexText(hex, out);
}

// UTF-8 from the service to GBK; a character without a GBK form becomes '?'.
std::string ToGbk(const std::string& utf8) {
  std::string gbk;
  if (Utf8ToGbk(utf8, &gbk)) return gbk;
  // The whole text could not be converted, so it is walked one character at a time and only the
  // characters that fail are replaced.
  gbk.clear();
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length of the sequence: 0xE4 >> 4 is 14, so three bytes. A stray
    // continuation byte counts as one, so the loop always advances, and the next line shortens a
    // sequence cut off at the end of the text.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + n > utf8.size()) n = utf8.size() - i;
    std::string one;
    gbk += Utf8ToGbk(std::string_view(utf8).substr(i, n), &one) ? one : "?";
    i += n;
  }
  return gbk;
}

// On failure *out keeps its value, which lets ParseFriendsReply ignore the result for optional
// fields and keep their defaults.
bool ReadUint(const json& j, const char* key, uint32_t* out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return false;
  int64_t v = it->get<int64_t>();
  // Checked in 64 bits, so that -1 or 4294967296 is refused instead of wrapping into a valid
  // number.
  if (v < 0 || v > 0xFFFFFFFFLL) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// A missing field or one of another type gives an empty text, not an error.
std::string JsonText(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? ToGbk(it->get<std::string>()) : std::string();
}

// The service gives gender as its code (0 male, 1 female, 2 not given) or as a text.
std::string GenderText(const json& j) {
  auto it = j.find("gender");
  if (it == j.end()) return std::string();
  if (it->is_string()) return ToGbk(it->get<std::string>());
  if (it->is_number_integer()) {
    int64_t code = it->get<int64_t>();
    if (code == 0) return Gbk("男");
    if (code == 1) return Gbk("女");
  }
  return std::string();
}

}  // namespace

std::string LoginRequestBody(uint32_t uin, const std::string& password) {
  json body = {{"uin", uin}, {"password", password}};
  return body.dump();
}

bool ParseLoginReply(const std::string& text, uint32_t uin, AccountSession* session) {
  // With exceptions turned off, malformed JSON gives a discarded value, which is no object and so
  // fails the next check.
  json j = json::parse(text, nullptr, false);
  if (!j.is_object()) return false;
  auto sig = j.find("signature");
  auto va = j.find("value_added_signature");
  if (sig == j.end() || va == j.end() || !sig->is_string() || !va->is_string()) return false;
  // Filled locally and moved out at the end, so a refused reply leaves *session untouched. Both
  // signatures are required; the nickname and the expiry are optional.
  AccountSession s;
  s.uin = uin;
  if (!FromHex(sig->get<std::string>(), kSignatureSize, &s.signature)) return false;
  if (!FromHex(va->get<std::string>(), kValueAddedSignatureSize, &s.valueAdded)) return false;
  s.nickname = JsonText(j, "nickname");
  auto expires = j.find("expires");
  if (expires != j.end() && expires->is_number_integer()) s.expires = expires->get<int64_t>();
  *session = std::move(s);
  return true;
}

// Takes either a bare array of groups or an object holding it under "groups". One bad group id or
// user number rejects the whole reply, and *groups is replaced only on success. A group without
// "friends" is kept as an empty one.
bool ParseFriendsReply(const std::string& text, std::vector<FriendGroupInfo>* groups) {
  json j = json::parse(text, nullptr, false);
  const json* list = &j;
  if (j.is_object()) {
    auto it = j.find("groups");
    if (it == j.end()) return false;
    list = &*it;
  }
  if (!list->is_array()) return false;
  std::vector<FriendGroupInfo> out;
  for (const json& g : *list) {
    FriendGroupInfo group;
    if (!g.is_object() || !ReadUint(g, "id", &group.id)) return false;
    group.name = JsonText(g, "name");
    auto friends = g.find("friends");
    if (friends != g.end()) {
      if (!friends->is_array()) return false;
      for (const json& f : *friends) {
        FriendInfo info;
        if (!f.is_object() || !ReadUint(f, "uin", &info.uin)) return false;
        info.nickname = JsonText(f, "nickname");
        ReadUint(f, "image", &info.image);
        ReadUint(f, "status", &info.status);
        info.gender = GenderText(f);
        group.friends.push_back(std::move(info));
      }
    }
    out.push_back(std::move(group));
  }
  *groups = std::move(out);
  return true;
}

std::string IdentifyRequestBody(const std::vector<uint32_t>& uins) {
  json body = {{"uins", uins}};
  return body.dump();
}

// True means only that the reply carried an integer code. The identify text may still be empty, so
// the caller has to check both.
bool ParseIdentifyReply(const std::string& text, int* code, std::string* identify) {
  json j = json::parse(text, nullptr, false);
  if (!j.is_object()) return false;
  auto c = j.find("code");
  if (c == j.end() || !c->is_number_integer()) return false;
  *code = static_cast<int>(c->get<int64_t>());
  auto id = j.find("identify");
  identify->clear();
  if (id != j.end() && id->is_string()) *identify = id->get<std::string>();
  return true;
}

SignInResult SignIn(HttpClient& http, uint32_t uin, const std::string& password, HostCore* core, std::string* error) {
  std::string dummy;
  // A null error pointer is redirected to a local string, so the code below can write to err
  // without checking.
  std::string& err = error ? *error : dummy;
  HttpResponse login;
  std::string body = LoginRequestBody(uin, password);
  bool answered = http.Exchange("POST", "/api/login", body, std::string(), &login);
  // The body holds the password, so it is wiped before the first return.
  WipeSecret(&body);
  if (!answered) {
    err = "the accounts service cannot be reached";
    return SignInResult::kUnreachable;
  }
  if (login.status == 401 || login.status == 403) {
    err = "wrong user number or password";
    return SignInResult::kBadCredentials;
  }
  // Shares its result with a wrong password; only the text tells the two apart.
  if (login.status == 429) {
    err = "too many failed sign-ins; try again later";
    return SignInResult::kBadCredentials;
  }
  AccountSession session;
  bool parsed = login.status == 200 && ParseLoginReply(login.body, uin, &session);
  // Wiped before the result is looked at, so the signatures in the reply are cleared on both
  // outcomes.
  WipeSecret(&login.body);
  if (!parsed) {
    err = "the accounts service gave no usable sign-in answer (HTTP " + std::to_string(login.status) + ")";
    return SignInResult::kBadReply;
  }

  std::string bearer = HexText(session.valueAdded);
  HttpResponse friends;
  answered = http.Exchange("GET", "/api/friends", std::string(), bearer, &friends);
  WipeSecret(&bearer);
  std::vector<FriendGroupInfo> groups;
  if (!answered || friends.status != 200 || !ParseFriendsReply(friends.body, &groups)) {
    WipeSecret(&session.signature);
    WipeSecret(&session.valueAdded);
    err = answered ? "the accounts service gave no usable friend list (HTTP " + std::to_string(friends.status) + ")"
                   : "the accounts service cannot be reached";
    return answered ? SignInResult::kBadReply : SignInResult::kUnreachable;
  }

  core->SetUser(uin, session.nickname);
  core->SetSignatures(session.signature, session.valueAdded);
  core->SetFriends(groups);
  WipeSecret(&session.signature);
  WipeSecret(&session.valueAdded);
  err.clear();
  return SignInResult::kOk;
}

// ---------------------------------------------------------------------------

namespace {

constexpr uint32_t kMsgIdentifyDone = kWmUser + 1;

// Shared with the worker, which may outlive the service.
struct IdentifyJob {
  std::mutex lock;
  bool answered = false;
  int status = 0;
  bool parsed = false;
  // Starts at -1 so that a job without an answer cannot pass for code 0.
  int code = -1;
  std::string identify;
};

// pending_ and lastId_ have no lock: the worker never touches them, and SendCommand and Finish
// must run on the same thread. core_ is held without a reference, so the core must outlive the
// service.
class CsCmdService final : public ComObject<IKxCsCmdService> {
 public:
  CsCmdService(HttpClientFactory factory, IKxCore* core) : factory_(std::move(factory)), core_(core), window_(this) {}

  HRESULT KX_STDCALL QueryInterface(const Iid& iid, void** object) override {
    return Answer(iid, kIidIKxCsCmdService, object);
  }

  // S_OK means only that the request was started; its outcome reaches the sink later, from Finish.
  // When an error is returned, the sink is not called.
  HRESULT KX_STDCALL SendCommand(IKxData* request, IKxCsCmdSink* sink) override {
    if (request == nullptr || sink == nullptr) return E_POINTER;
    uint16_t command = 0;
    uint8_t type = 0;
    if (request->GetWord(kKeyCsCmdNo, &command) != S_OK || command != kCsCmdFriendIdentify) return E_NOTIMPL;
    if (request->GetByte(kKeyCharType1, &type) != S_OK || type != kFriendIdentifyType) return E_INVALIDARG;
    if (request->HasKey(kKeyArUins) != S_OK) return E_INVALIDARG;
    std::vector<uint32_t> uins;
    ComPtr<IKxArray> array;
    uint32_t count = 0;
    if (request->GetArray(kKeyArUins, array.Put()) != S_OK || array->GetCount(&count) != S_OK || count == 0) {
      return E_INVALIDARG;
    }
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t uin = 0;
      if (array->GetAt(i, &uin) != S_OK) return E_INVALIDARG;
      uins.push_back(uin);
    }
    std::string bearer;
    {
      ComPtr<IKxData> temp;
      std::string valueAdded;
      if (core_ == nullptr || core_->GetCurrentSysTempData(temp.Put()) != S_OK ||
          !ReadBytes(temp.Get(), kKeySz32byteValueAddedSignature, &valueAdded) || valueAdded.empty()) {
        return E_ACCESSDENIED;  // not signed in
      }
      bearer = HexText(valueAdded);
      WipeSecret(&valueAdded);
    }
    // Created on the first command and kept for later ones, since the worker needs a handle to
    // post its answer to.
    if (!window_.IsCreated() && !window_.Create()) return E_FAIL;

    auto job = std::make_shared<IdentifyJob>();
    uint32_t id = ++lastId_;
    try {
      // The entry exists before the thread starts, so Finish can find it however soon the answer
      // comes. It keeps the request and the sink alive until then, and the catch below removes it
      // if the start throws.
      Pending& p = pending_[id];
      request->AddRef();
      p.request = ComPtr<IKxData>(request);
      sink->AddRef();
      p.sink = ComPtr<IKxCsCmdSink>(sink);
      p.job = job;
      WindowHandle handle = window_.Handle();
      HttpClientFactory factory = factory_;
      std::string body = IdentifyRequestBody(uins);
      // Captures copies and the handle but not the service itself, which may be gone by the time
      // the answer arrives. It is mutable because the worker wipes its own copy of the bearer.
      std::thread([job, factory, body, bearer, handle, id]() mutable {
        HttpResponse response;
        bool answered = false;
        if (std::unique_ptr<HttpClient> http = factory ? factory() : nullptr) {
          answered = http->Exchange("POST", "/api/identify", body, bearer, &response);
        }
        WipeSecret(&bearer);
        {
          std::lock_guard<std::mutex> guard(job->lock);
          job->answered = answered;
          job->status = response.status;
          job->parsed =
              answered && response.status == 200 && ParseIdentifyReply(response.body, &job->code, &job->identify);
        }
        // Posted after the results are stored and the lock is released. The message carries only
        // the id, and the data stays in the job.
        MessageWindow::PostTo(handle, kMsgIdentifyDone, id, 0);
      }).detach();
    } catch (const std::exception&) {
      pending_.erase(id);
      return E_FAIL;
    }
    WipeSecret(&bearer);
    return S_OK;
  }

 private:
  struct Pending {
    ComPtr<IKxData> request;
    ComPtr<IKxCsCmdSink> sink;
    std::shared_ptr<IdentifyJob> job;
  };

  class Window final : public MessageWindow {
   public:
    explicit Window(CsCmdService* owner) : owner_(owner) {}
    // Destroyed here and not left to the base class, so that messages sent meanwhile still reach
    // this class's OnMessage.
    ~Window() override { Destroy(); }

   protected:
    LResult OnMessage(uint32_t msg, WParam wParam, LParam lParam) override {
      if (msg != kMsgIdentifyDone) return DefaultMessage(msg, wParam, lParam);
      // The sink may release the last outside reference to the service during its callback; this
      // one keeps the service alive until Finish has returned.
      owner_->AddRef();
      owner_->Finish(static_cast<uint32_t>(wParam));
      owner_->Release();
      return 0;
    }

   private:
    CsCmdService* owner_;
  };

  ~CsCmdService() override = default;

  void Finish(uint32_t id) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    // Taken out of the map before the sink is called, so a sink that sends another command from
    // its callback can change pending_ without disturbing this entry.
    Pending p = std::move(it->second);
    pending_.erase(it);
    bool ok = false;
    int code = -1;
    std::string identify;
    {
      // The results are taken out under the lock, so the sink runs without holding it.
      std::lock_guard<std::mutex> guard(p.job->lock);
      ok = p.job->parsed;
      code = p.job->code;
      identify.swap(p.job->identify);
    }
    // A non-zero code (a number that is no friend) is a failure, never a reply with an
    // empty text, which the module would take for a signature.
    ComPtr<IKxData> reply;
    if (ok && code == 0 && !identify.empty() && CreateKxData(reply.Put()) &&
        reply->SetWord(kKeyCsCmdNo, kCsCmdFriendIdentify) == S_OK && reply->SetByte(kKeyCharReplyCode, 0) == S_OK &&
        reply->SetBytes(kKeySzKxSpaceFriendIdentify, identify.data(), static_cast<uint32_t>(identify.size())) == S_OK) {
      p.sink->OnReply(reply.Get());
    } else {
      // A reply that parsed but cannot be passed on, such as one with code 5, gives
      // E_ACCESSDENIED; no answer or an unreadable one gives E_FAIL.
      p.sink->OnFailure(p.request.Get(), ok ? E_ACCESSDENIED : E_FAIL);
    }
    WipeSecret(&identify);
  }

  HttpClientFactory factory_;
  IKxCore* core_;
  Window window_;
  uint32_t lastId_ = 0;
  std::map<uint32_t, Pending> pending_;
};

}  // namespace

bool ParseAccountsAddress(const std::string& text, AccountsAddress* out) {
  // Split at the last colon, so the host may contain colons itself: "::1:8080" gives "::1" and
  // 8080. *out is written only when the whole text is valid.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
  int port = 0;
  for (size_t i = colon + 1; i < text.size(); ++i) {
    // The range is tested before each digit is added, so port never exceeds 655359 and cannot
    // overflow, however many digits follow.
    if (text[i] < '0' || text[i] > '9' || port > 65535) return false;
    port = port * 10 + (text[i] - '0');
  }
  if (port <= 0 || port > 65535) return false;
  out->host = text.substr(0, colon);
  out->port = port;
  return true;
}

AccountsAddress AccountsAddressFromEnvironment() {
  AccountsAddress a;
  // An unset or malformed variable leaves the defaults of AccountsAddress in place.
  if (const char* env = std::getenv("KX_ACCOUNTS")) ParseAccountsAddress(env, &a);
  return a;
}

HRESULT CreateCsCmdService(HttpClientFactory factory, IKxCore* core, IKxCsCmdService** out) {
  return NewComObject<CsCmdService>(out, std::move(factory), core);
}

}  // namespace kx
