/*
 * Runs a user's session with the disk service and turns its event-driven replies into blocking
 * calls that return an exit status and an error text. SignIn or Restore puts the user in place,
 * then Open starts the session, logs in and checks a disk password if there is one; the listing
 * calls come after that and fill the model. A request to the protocol centre has a handler that
 * stores the reply in variables, while Await runs the message loop until they change. Open leaves
 * the log-in's figures in info_, from which ListWholeDisk judges its cache. Friend lists, plain
 * GETs and identification go over HTTP instead, with valueAdded_ in hex as the bearer.
 */
#include "cli/diskclient.h"

#include <algorithm>

#include "cli/messages.h"

#include "host/posix/accounts_posix.h"
#include "platform/posix/messageloop.h"
#include "platform/records.h"
#include "platform/textcodec.h"
#include "protocol/results.h"
#include "protocol/settings.h"
#include "util/hex.h"
#include "util/wipe.h"

namespace kx::cli {
namespace {

// Every step has its own time-outs (connects, the greeting, the idle alarms); this only
// stops a run that would otherwise wait for ever.
constexpr int kSafetyNetMs = 10 * 60 * 1000;

// Starts from the environment's options, then parses the command line's accounts address over
// theirs.
NativeHostOptions HostOptions(const GlobalOptions& options) {
  NativeHostOptions o = NativeHostOptionsFromEnvironment();
  ParseAccountsAddress(options.accounts, &o.accounts);
  return o;
}

}  // namespace

// Words the codes for which kxdisk has its own text, such as the hint at the password option; the
// rest go to ServiceCodeText.
std::string ResultText(uint32_t code) {
  switch (code) {
    case kResultMalformedReply:
      return "the service sent a reply that cannot be read";
    case kResultBadRequest:
      return "the service refused the request";
    case kResultBadPassword:
      return "wrong disk password";
    case kResultPasswordRequired:
      return "the disk is protected by a disk password (--disk-password-file F)";
    case kResultServiceNotOpen:
      return "the disk service is not open for this user";
    default:
      return ServiceCodeText(code);
  }
}

// One core, taken from host_, serves the password store, the model and the protocol centre. The
// centre also gets the password store, which is how a password set in Open reaches the check.
DiskClient::DiskClient(const GlobalOptions& options) : options_(options), host_(HostOptions(options)) {
  MessageLoop::Instance().SetClock(MessageLoop::Clock::kReal);
  SetDiscoveryHost(options_.server);
  passwords_.AttachCore(host_.Core());
  model_ = std::make_unique<CKxDiskDataManager>(host_.Core(), options_.data);
  center_ = std::make_unique<CPIMProtocolCenter>();
  center_->AttachCore(host_.Core());
  center_->SetPasswordStore(&passwords_);
  // Waiting means running the message loop, so replies are delivered while a call blocks. RunUntil
  // is bounded by kSafetyNetMs, 600000 ms or ten minutes.
  watch_ = std::make_unique<SessionWatch>(
      *center_, [](const std::function<bool()>& done) { return MessageLoop::Instance().RunUntil(done, kSafetyNetMs); });
}

DiskClient::~DiskClient() {
  WipeSecret(&valueAdded_);
  // The order matters: the watch was built on the centre and goes first, the session is closed
  // while the centre still exists, and the loop then runs what is queued. The model goes last,
  // after its prune has ended.
  watch_.reset();
  if (center_) center_->CloseSession();
  center_.reset();
  MessageLoop::Instance().RunUntilIdle();
  if (model_) model_->WaitForPrune();
  model_.reset();
}

WaitEnd DiskClient::Await(const std::function<bool()>& done) { return watch_->Wait(done); }

int DiskClient::SignIn(uint32_t uin, const std::string& password, SessionRecord* record, std::string* error) {
  const SignInResult r = host_.SignIn(uin, password, error);
  if (r != SignInResult::kOk) {
    // Only here does the address help the user; other failures keep the host's own text.
    if (r == SignInResult::kUnreachable) *error += " (" + options_.accounts + ")";
    return kExitFailed;
  }
  uin_ = uin;
  ComPtr<IKxData> temp;
  ComPtr<IKxData> user;
  record->uin = uin;
  // Both signatures are required, since Restore hands both to the host in a later run; the
  // nickname below is optional and its absence does not fail the sign-in.
  if (host_.Core()->GetCurrentSysTempData(temp.Put()) != S_OK ||
      !ReadBytes(temp.Get(), kKeySz24byteSignature, &record->signature) ||
      !ReadBytes(temp.Get(), kKeySz32byteValueAddedSignature, &record->valueAdded)) {
    *error = "the sign-in gave no signatures";
    return kExitFailed;
  }
  if (host_.Core()->GetCurrentUserData(user.Put()) == S_OK) ReadText(user.Get(), kKeyStrNickname, &record->nickname);
  return kExitOk;
}

// Stands in for SignIn when a record was kept. The record is not checked here, so a session that
// has ended shows up only in a later call, for instance as the 401 in HttpGet.
void DiskClient::Restore(const SessionRecord& record) {
  uin_ = record.uin;
  valueAdded_ = record.valueAdded;
  nickname_ = record.nickname;
  host_.Host()->SetUser(record.uin, record.nickname);
  host_.Host()->SetSignatures(record.signature, record.valueAdded);
}

int DiskClient::Open(const DiskPasswordSource& diskPassword, std::string* error) {
  // The value -1 stands for no reply yet; the handler overwrites it, and that change ends the
  // wait.
  int session = -1;
  center_->SessionResult.Register(
      this, [&session](int code) { session = code; }, alive_);
  if (!center_->StartSession() || Await([&] { return session != -1; }) != WaitEnd::kDone) {
    *error = "cannot start a session with the disk service";
    return kExitTemporary;
  }
  center_->SessionResult.Remove(this);
  if (session != kSessionEstablished) {
    *error = session == kSessionRefused
                 ? "the disk service at " + options_.server + " refused the session"
                 : "cannot reach the disk service at " + options_.server +
                       " (ports 9910, 80 and 443); check the network and --server, then try again";
    // A refusal is an answer and trying again is not suggested, while an unreachable service may
    // come back, hence the two exit codes.
    return session == kSessionRefused ? kExitFailed : kExitTemporary;
  }

  int login = -1;
  center_->LoginResult.Register(
      this,
      [&](int code, const LoginInfo& info) {
        login = code;
        if (code == 0) info_ = info;
      },
      alive_);
  // A request that could not be sent counts as kGaveUp at once, since waiting for its reply would
  // be pointless.
  const WaitEnd loginEnd = center_->Login() ? Await([&] { return login != -1; }) : WaitEnd::kGaveUp;
  center_->LoginResult.Remove(this);
  // The end of the wait is tested before the code: without a reply login is still -1, which is no
  // code of the service.
  if (loginEnd != WaitEnd::kDone || login != 0) {
    *error = loginEnd != WaitEnd::kDone         ? WaitEndText(loginEnd, "the log-in")
             : login == kLoginFailed            ? "the log-in to the disk failed"
             : login == kLoginOpenServiceFailed ? "the disk service could not be opened for this user"
                                                : ResultText(static_cast<uint32_t>(login));
    return loginEnd != WaitEnd::kDone ? kExitTemporary : kExitFailed;
  }
  // A log-in can return code 0 and still carry account level 0, which is treated as a service that
  // is not open.
  if (info_.accountLevel == 0) {
    *error = ResultText(kResultServiceNotOpen);
    return kExitFailed;
  }
  // The password source is consulted only past this point, so an unprotected disk never causes a
  // password to be read.
  if (info_.passwordProtected == 0) return kExitOk;

  std::string password;
  // An empty std::function is tested first because calling one throws.
  if (!diskPassword || !diskPassword(&password, error)) {
    *error = "the disk is protected by a disk password: " + *error;
    return kExitFailed;
  }
  // The digest is of the password as the Windows module types it: in GBK.
  std::string gbk;
  const bool converted = Utf8ToGbk(password, &gbk);
  // Each plain copy is wiped as soon as the next form exists, on the failing path as well.
  WipeSecret(&password);
  if (!converted) {
    WipeSecret(&gbk);
    *error = "the disk password cannot be written in the disk's character set (GBK)";
    return kExitFailed;
  }
  // Has to precede VerifyPassword, because the centre takes the password from this store and not
  // as an argument.
  passwords_.SetCurrentPassword(gbk);
  WipeSecret(&gbk);
  // Zero means success here, so all ones marks a reply that has not come.
  uint32_t verified = 0xFFFFFFFFu;
  center_->PasswordVerifyResult.Register(
      this,
      [&](uint32_t result, const LoginInfo& info) {
        verified = result;
        // Replaces the log-in's info, so that ListWholeDisk works with what came with the accepted
        // password.
        if (result == 0) info_ = info;
      },
      alive_);
  const WaitEnd asked =
      center_->VerifyPassword() ? Await([&] { return verified != 0xFFFFFFFFu; }) : WaitEnd::kGaveUp;
  center_->PasswordVerifyResult.Remove(this);
  if (asked != WaitEnd::kDone || verified != 0) {
    *error = asked == WaitEnd::kDone ? ResultText(verified) : WaitEndText(asked, "the password check");
    return asked == WaitEnd::kDone ? kExitFailed : kExitTemporary;
  }
  return kExitOk;
}

// Sends one listing request and waits for its reply on the given event. Returns 0 with the listing
// filled, a service code with error left for the caller to word, or kNoAnswer with error already
// set.
uint32_t DiskClient::AwaitListing(EventSource<uint32_t, const DiskListing&>& event, const std::function<bool()>& send,
                                  DiskListing* listing, std::string* error) {
  uint32_t result = kNoAnswer;
  event.Register(
      this,
      [&](uint32_t r, const DiskListing& l) {
        result = r;
        if (r == 0) *listing = l;
      },
      alive_);
  const WaitEnd end = send() ? Await([&] { return result != kNoAnswer; }) : WaitEnd::kGaveUp;
  if (end != WaitEnd::kDone) {
    // Set again so that a wait which ended early is never taken for a reply.
    result = kNoAnswer;
    *error = WaitEndText(end, "the listing");
  }
  // The handler refers to the local result, so it has to be gone before this call returns.
  event.Remove(this);
  return result;
}

int DiskClient::ListWholeDisk(std::string* error) {
  DiskAccountInfo account;
  account.diskStamp = info_.diskStamp;
  account.capacity = info_.capacity;
  account.usedSpace = info_.usedSpace;
  account.accountLevel = info_.accountLevel;
  account.passwordProtected = info_.passwordProtected;
  // The kept listing is the disk as it is while the log-in's stamp is the one it was kept
  // with, as the window reads it; any change anywhere moves the stamp.
  DiskListing listing;
  uint32_t keptStamp = 0;
  // A stamp of 0 never counts as current. With a kept stamp of 41, a log-in stamp of 41 reuses the
  // kept listing, while 42 asks the service again.
  if (!options_.refresh && info_.diskStamp != 0 && model_->LoadLocalList(&keptStamp, &listing) &&
      keptStamp == info_.diskStamp) {
    model_->SetAccountInfo(account);
    model_->SetDiskStamp(info_.diskStamp);
    model_->ApplyRootListing(listing);
    listedFromCache_ = true;
    return kExitOk;
  }
  // LoadLocalList may have filled this with an outdated copy, which must not mix with the new
  // reply.
  listing = DiskListing();
  const uint32_t result = AwaitListing(
      center_->ListingResult, [this] { return center_->ListDisk(kWholeDisk, 0); }, &listing, error);
  if (result != 0) {
    // For kNoAnswer the text from AwaitListing stands.
    if (result != kNoAnswer) *error = "the listing failed: " + ResultText(result);
    return result == kNoAnswer ? kExitTemporary : kExitFailed;
  }
  model_->SetAccountInfo(account);
  model_->SetDiskStamp(info_.diskStamp);
  model_->ApplyRootListing(listing);
  // A cache that cannot be written does not fail the command: the listing is already in the model,
  // so the result is kExitOk with a text in error.
  if (!model_->SaveLocalList()) *error = "the listing could not be kept in " + model_->CacheFilePath();
  return kExitOk;
}

int DiskClient::ListFriend(uint32_t friendUin, std::string* error) {
  DiskListing listing;
  const uint32_t result = AwaitListing(
      center_->SharedListingResult, [&] { return center_->ListShared(friendUin); }, &listing, error);
  if (result != 0) {
    if (result != kNoAnswer) {
      *error = "the shares of " + std::to_string(friendUin) + " cannot be listed: " + ResultText(result);
    }
    return kExitFailed;
  }
  // The shared root is built for this one friend, which gives the listing a folder to go into.
  model_->BuildSharedRoot({static_cast<int32_t>(friendUin)});
  DiskItem* folder = model_->FindFriendFolder(static_cast<int32_t>(friendUin));
  if (folder == nullptr) {
    *error = "the shares of " + std::to_string(friendUin) + " have no place in the tree";
    return kExitFailed;
  }
  model_->ApplyFriendListing(folder, listing);
  if (listing.dirs.empty() && listing.files.empty()) {
    // The service lists a stranger as it lists a friend who shares nothing: the friend list tells.
    std::vector<uint32_t> friends;
    std::string why;
    const int status = LoadFriends(&friends, &why);
    // The friend list decides only if it could be loaded. A number missing from it gives
    // kExitNoFolder; a friend on it who shares nothing, or a list that could not be loaded, gives
    // kExitOk with the explanation in error.
    const bool known = status == kExitOk && std::find(friends.begin(), friends.end(), friendUin) != friends.end();
    if (status == kExitOk && !known) {
      *error = std::to_string(friendUin) + " is not among your friends: there are no shares of theirs to see";
      return kExitNoFolder;
    }
    *error = status == kExitOk ? "your friend " + std::to_string(friendUin) + " shares nothing with you"
                               : "the shares of " + std::to_string(friendUin) + " are empty (" + why + ")";
  }
  return kExitOk;
}

int DiskClient::LoadFriends(std::vector<uint32_t>* uins, std::string* error) {
  AccountsAddress address;
  if (!ParseAccountsAddress(options_.accounts, &address)) {
    *error = "not an accounts address: " + options_.accounts;
    return kExitUsage;
  }
  std::unique_ptr<HttpClient> http = HttplibClientFactory(address)();
  std::string bearer = HexText(valueAdded_);
  HttpResponse reply;
  // The hex text is as good as the signature itself, so it is wiped right after the exchange,
  // before any of the returns.
  const bool answered = http->Exchange("GET", "/api/friends", std::string(), bearer, &reply);
  WipeSecret(&bearer);
  std::vector<FriendGroupInfo> groups;
  if (!answered) {
    *error = "cannot reach the accounts service at " + options_.accounts + " for the friend list";
    return kExitTemporary;
  }
  if (reply.status != 200 || !ParseFriendsReply(reply.body, &groups)) {
    *error = "the accounts service gave no usable friend list (HTTP " + std::to_string(reply.status) + ")";
    return kExitFailed;
  }
  // Cleared only once the reply has parsed, so a failure leaves the caller's list alone. The
  // groups are flattened, and a friend who stands in two groups appears twice.
  uins->clear();
  for (const FriendGroupInfo& g : groups) {
    for (const FriendInfo& f : g.friends) uins->push_back(f.uin);
  }
  return kExitOk;
}

// On failure uins keeps what it held, as the handler copies the numbers only for result 0.
int DiskClient::ShareUsers(uint32_t folder, std::vector<uint32_t>* uins, std::string* error) {
  uint32_t result = kNoAnswer;
  center_->ShareUsersResult.Register(
      this,
      [&](uint32_t r, const std::vector<uint32_t>& numbers) {
        result = r;
        if (r == 0) *uins = numbers;
      },
      alive_);
  const WaitEnd asked = center_->GetShareUsers(folder) ? Await([&] { return result != kNoAnswer; }) : WaitEnd::kGaveUp;
  center_->ShareUsersResult.Remove(this);
  if (asked != WaitEnd::kDone) {
    *error = WaitEndText(asked, "the list of the folder's friends");
    return kExitTemporary;
  }
  if (result != 0) {
    *error = "the folder's friends cannot be listed: " + ResultText(result);
    return kExitFailed;
  }
  return kExitOk;
}

int DiskClient::HttpGet(const std::string& path, std::string* body, std::string* error) {
  AccountsAddress address;
  if (!ParseAccountsAddress(options_.accounts, &address)) {
    *error = "not an accounts address: " + options_.accounts;
    return kExitUsage;
  }
  std::unique_ptr<HttpClient> http = HttplibClientFactory(address)();
  std::string bearer = HexText(valueAdded_);
  HttpResponse reply;
  const bool answered = http->Exchange("GET", path, std::string(), bearer, &reply);
  WipeSecret(&bearer);
  if (!answered) {
    *error = "cannot reach the service at " + options_.accounts;
    return kExitTemporary;
  }
  // Told apart from other failures because a new log-in is the remedy.
  if (reply.status == 401) {
    *error = "the session is no longer valid; run \"kxdisk login\" again";
    return kExitFailed;
  }
  if (reply.status == 404) {
    *error = "not found at the service";
    return kExitNoFile;
  }
  if (reply.status != 200 && reply.status != 206) {
    *error = "the service answered HTTP " + std::to_string(reply.status);
    // Server errors may pass, so 503 gives kExitTemporary, while 403 gives kExitFailed.
    return reply.status >= 500 ? kExitTemporary : kExitFailed;
  }
  *body = std::move(reply.body);
  return kExitOk;
}

int DiskClient::Identify(const std::vector<uint32_t>& uins, std::string* identify, std::string* error) {
  AccountsAddress address;
  if (!ParseAccountsAddress(options_.accounts, &address)) {
    *error = "not an accounts address: " + options_.accounts;
    return kExitUsage;
  }
  std::unique_ptr<HttpClient> http = HttplibClientFactory(address)();
  std::string bearer = HexText(valueAdded_);
  HttpResponse reply;
  const bool answered = http->Exchange("POST", "/api/identify", IdentifyRequestBody(uins), bearer, &reply);
  WipeSecret(&bearer);
  // Starts at -1 so that only a code read from the reply can pass the test for 0.
  int code = -1;
  if (!answered) {
    *error = "cannot reach the accounts service at " + options_.accounts;
    return kExitTemporary;
  }
  // HTTP 200 is not enough: the body must parse, its code must be 0 and the identification must
  // not be empty.
  if (reply.status != 200 || !ParseIdentifyReply(reply.body, &code, identify) || code != 0 || identify->empty()) {
    *error = "the accounts service would not vouch for these friends (HTTP " + std::to_string(reply.status) + ")";
    return kExitFailed;
  }
  return kExitOk;
}

// Lists the friends who share, then each one's shares. A friend whose listing fails is added to
// failures and the rest go on, so kExitOk does not mean that all were listed.
int DiskClient::ListAllFriends(std::vector<std::string>* failures, std::string* error) {
  uint32_t result = kNoAnswer;
  std::vector<uint32_t> sharers;
  center_->SharersResult.Register(
      this,
      [&](uint32_t r, const std::vector<uint32_t>& uins) {
        result = r;
        if (r == 0) sharers = uins;
      },
      alive_);
  const WaitEnd asked = center_->GetSharers() ? Await([&] { return result != kNoAnswer; }) : WaitEnd::kGaveUp;
  if (asked != WaitEnd::kDone) result = kNoAnswer;
  center_->SharersResult.Remove(this);
  if (result != 0) {
    *error = result != kNoAnswer ? "the friends who share cannot be listed: " + ResultText(result)
                                 : WaitEndText(asked, "the list of sharing friends");
    return kExitFailed;
  }
  // The model keeps these numbers signed: 3000000000 becomes -1294967296. The same cast in the
  // FindFriendFolder call below makes the two match.
  std::vector<int32_t> uins(sharers.begin(), sharers.end());
  model_->BuildSharedRoot(uins);
  for (uint32_t uin : sharers) {
    DiskListing listing;
    std::string why;
    // One friend at a time, because the handler in AwaitListing gets no number that would tell
    // whose listing has arrived.
    const uint32_t r = AwaitListing(
        center_->SharedListingResult, [&] { return center_->ListShared(uin); }, &listing, &why);
    DiskItem* folder = model_->FindFriendFolder(static_cast<int32_t>(uin));
    if (r != 0 || folder == nullptr) {
      failures->push_back("the shares of " + std::to_string(uin) + " cannot be listed: " +
                          (r == kNoAnswer ? (why.empty() ? std::string("no answer") : why) : ResultText(r)));
      continue;
    }
    model_->ApplyFriendListing(folder, listing);
  }
  return kExitOk;
}

}  // namespace kx::cli
