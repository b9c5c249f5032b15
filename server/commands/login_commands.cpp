/*
 * Signs a session in, and describes or opens the disk service for its account. HandleLogin resets
 * the session, checks the signature and fills in the state that later decides which commands may
 * run. The disk password is then settled in one of three ways: none is needed, a worker checks the
 * digest sent along, or the reply tells the client to ask for it. HandleOpenService moves an
 * account from level 0 to the configured level and updates the session to match.
 */
#include <cstring>

#include "platform/textcodec.h"
#include "protocol/command_ids.h"
#include "protocol/results.h"
#include "server/accounts/tokens.h"
#include "server/commands/handlers.h"
#include "server/commands/hasher.h"
#include "server/commands/peer_log.h"
#include "server/commands/wire.h"
#include "server/config.h"
#include "server/log.h"
#include "server/store/account_store.h"
#include "server/store/disk_store.h"
#include "util/cipher.h"

namespace kx::server {
namespace {

constexpr size_t kNicknameField = 32;
constexpr size_t kMaxCipher = 256;

// Saturates instead of wrapping: 5,368,709,120 goes out as 4,294,967,295, where a plain cast would
// give 1,073,741,824.
uint32_t Clamp32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

Response LoginReply(Services& services, const SessionState& state, bool askPassword) {
  ByteStream out(true);
  if (state.level == 0) {
    // Five zeros keep the body as long as the one written for an opened account.
    for (int i = 0; i < 5; ++i) out.WriteInt32(0);
  } else {
    // Without disk info the stamp and the used space go out as 0, while the limits of the level
    // are still sent.
    std::optional<DiskInfo> info = services.disk.GetDiskInfo(state.uin);
    const LevelLimits limits = services.config.Limits(state.level);
    out.WriteInt32(info ? info->stamp : 0);
    out.WriteInt32(limits.capacity);
    out.WriteInt32(info ? Clamp32(info->usedSpace) : 0);
    out.WriteInt32(state.level);
    out.WriteInt32(askPassword ? 1 : 0);
  }
  Response r = MakeResponse(CMD_LOGIN, kResultOk);
  r.body = TakeBody(out);
  return r;
}

}  // namespace

// The digest the client proves, taken out of its cipher; false when the cipher does not open.
bool OpenPasswordCipher(const SessionState& state, const std::string& cipher, uint8_t digest[16]) {
  // The key is state.signature, so HandleLogin has to store the new signature before it calls
  // this.
  if (cipher.empty()) return false;
  uint8_t plain[kMaxCipher];
  size_t length = sizeof(plain);
  // The size is tested before decryption starts, and digest is written only when every test has
  // passed.
  if (cipher.size() > kMaxCipher ||
      !CipherDecrypt(reinterpret_cast<const uint8_t*>(cipher.data()), cipher.size(), state.signature.data(), plain,
                     &length) ||
      length != 16) {
    return false;
  }
  std::memcpy(digest, plain, 16);
  return true;
}

void HandleLogin(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  const uint32_t uin = in.ReadUInt32();
  std::array<uint8_t, kSignatureSize> signature{};
  in.ReadBytes(signature.data(), signature.size());
  in.Skip(8);
  in.ReadUInt32();  // alternate-edition flag
  // A 16-bit length bounds the allocation at 65,535 bytes. A cipher of more than kMaxCipher bytes
  // does not fail the log-in: OpenPasswordCipher rejects it and the client is asked for the
  // password.
  const uint16_t n = in.ReadUInt16();
  std::string cipher(n, '\0');
  in.ReadBytes(cipher.data(), n);
  in.Skip(kNicknameField);

  // A failed log-in also ends what the session was signed in as.
  SessionState fresh;
  // Only what describes the connection is carried over. The body has been read completely by now,
  // so a malformed request throws before the old log-in is dropped.
  fresh.peer = state.peer;
  fresh.address = state.address;
  fresh.localAddress = state.localAddress;
  state = fresh;

  const int64_t now = services.now();
  int64_t expires = 0;
  std::optional<uint32_t> owner =
      services.tokens.CheckLoginSignature(signature.data(), signature.size(), now, &expires);
  // The signature must have been issued to the same user the body names. A mismatch and an account
  // that does not exist both end in the same refusal.
  std::optional<UserRecord> user = owner && *owner == uin ? services.accounts.GetUser(uin) : std::nullopt;
  if (!user) {
    PeerLog(services, state, "log-in as %u refused: signature not valid for it", uin);
    done(MakeResponse(CMD_LOGIN, kResultBadSignature));
    return;
  }
  state.loggedIn = true;
  state.uin = uin;
  state.expires = expires;
  state.level = user->level;
  state.signature = signature;
  // Done before any reply, because LoginReply reads the disk's info.
  if (user->level != 0) services.disk.EnsureDisk(uin, now);
  if (user->level == 0 || !user->diskPasswordHash) {
    state.verified = true;
    PeerLog(services, state, "%u logged in (level %u)", uin, user->level);
    done(LoginReply(services, state, false));
    return;
  }
  // With verified still false, this makes GateCommand hold back the disk commands until the
  // password is proved.
  state.protectedDisk = true;
  uint8_t digest[16];
  if (!OpenPasswordCipher(state, cipher, digest)) {
    PeerLog(services, state, "%u logged in, disk password to be verified", uin);
    done(LoginReply(services, state, true));
    return;
  }
  // A right digest in the log-in verifies the session at once.
  const bool checking =
      TryCheckDiskPassword(services, uin, digest, *user->diskPasswordHash, [&services, &state, done, uin](bool ok) {
        // The check ends later on another thread, and the session may have logged in as someone
        // else meanwhile. The outcome belongs to uin alone.
        if (!state.loggedIn || state.uin != uin) return done(MakeResponse(CMD_LOGIN, kResultServerError));
        state.verified = ok;
        PeerLog(services, state, "%u logged in, disk password %s", uin, ok ? "verified" : "wrong");
        // A wrong password does not undo the log-in; the client is only told to ask for it.
        done(LoginReply(services, state, !ok));
      });
  if (!checking) {
    // Guessed too often lately: the client asks for the password, which then waits its turn.
    PeerLog(services, state, "%u logged in, disk password not checked yet", uin);
    // The callback never runs in this case, so the reply has to be sent from here.
    done(LoginReply(services, state, true));
  }
}

void HandleServiceInfo(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  in.ReadUInt32();  // query kind: the answer depends only on the account
  const uint32_t serviceState = state.level == 0 ? 0 : 2;
  // Only an account at level 0 gets the notice; for others the field is sent empty, so the
  // bulletin keeps its place in the body.
  const std::string notice = serviceState == 0 ? Gbk(services.config.serviceNotice) : std::string();
  const std::string bulletin = Gbk(services.config.serviceBulletin);
  ByteStream out(true);
  out.WriteInt32(serviceState);
  out.WriteString(notice);
  out.WriteString(bulletin);
  Response r = MakeResponse(CMD_GET_SERVICE_INFO, kResultOk);
  r.body = TakeBody(out);
  done(std::move(r));
}

void HandleOpenService(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  in.ReadUInt32();
  // Opening a service that is already open changes nothing and still answers kResultOk.
  if (state.level == 0) {
    const uint32_t level = services.config.openLevel;
    // The account is updated before the session, so a failed write leaves the session at level 0.
    if (!services.accounts.SetLevel(state.uin, level)) {
      done(MakeResponse(CMD_OPEN_SERVICE, kResultServerError));
      return;
    }
    services.disk.EnsureDisk(state.uin, services.now());
    state.level = level;
    state.verified = true;
    PeerLog(services, state, "%u opened the disk service (level %u)", state.uin, level);
  }
  done(MakeResponse(CMD_OPEN_SERVICE, kResultOk));
}

}  // namespace kx::server
