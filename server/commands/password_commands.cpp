/*
 * Verifies, changes or removes a user's disk password. The handler has the current password proven
 * first and acts in a callback: the proof runs through ProveCurrent, CheckDiskPassword and
 * TryCheckDiskPassword to the throttle and the hasher, and the verdict returns through the chain
 * of `then` functions. A reply may therefore be sent after the handler has returned, so the
 * services and the session state, both captured by reference, must outlive the pending work.
 */
#include <algorithm>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstring>
#include <memory>

#include "protocol/command_ids.h"
#include "protocol/results.h"
#include "server/accounts/throttle.h"
#include "server/commands/handlers.h"
#include "server/commands/hasher.h"
#include "server/commands/peer_log.h"
#include "server/config.h"
#include "server/log.h"
#include "server/store/account_store.h"

namespace kx::server {
namespace {

// Operation codes as they stand in the request body. HandleDiskPassword refuses whatever is
// greater than kRemove, so the codes must stay contiguous with kRemove the highest.
constexpr uint32_t kVerify = 0;
constexpr uint32_t kChange = 1;
constexpr uint32_t kRemove = 2;

bool IsZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i]) return false;
  }
  return true;
}

// Like TryCheckDiskPassword, but a check that comes too soon waits for its turn instead of
// being answered: the answer stays true, only later.
void CheckDiskPassword(Services& services, uint32_t uin, std::vector<uint8_t> digest, std::string record,
                       std::function<void(bool)> then) {
  // `then` is passed as a copy, so it is still here for the retry when the attempt returns false.
  if (TryCheckDiskPassword(services, uin, digest.data(), record, then)) return;
  // The attempt also returns false when the hasher does not take the job, and the throttle may
  // then ask for no wait. The floor of one second keeps that case from retrying in a tight loop: 0
  // waits 1 second, 5 waits 5.
  const int64_t wait = std::max<int64_t>(1, services.passwordThrottle.Admit(uin, services.now()));
  auto timer = std::make_shared<asio::steady_timer>(services.io, std::chrono::seconds(wait));
  // The handler holds the timer's shared pointer, since the local one is gone once this function
  // returns and a destroyed timer would cancel its wait. `mutable` lets the captured values move
  // on into the next attempt.
  timer->async_wait([&services, uin, digest = std::move(digest), record = std::move(record), then = std::move(then),
                     timer](const asio::error_code& ec) mutable {
    if (!ec) CheckDiskPassword(services, uin, std::move(digest), std::move(record), std::move(then));
  });
}

// Runs `then(ok)` once the current password is proven (true at once when the disk has none).
void ProveCurrent(Services& services, const SessionState& state, const std::optional<std::string>& stored,
                  const std::string& cipher, std::function<void(bool)> then) {
  // Without a stored password the cipher is not even opened, which is how a first password can be
  // set.
  if (!stored) {
    then(true);
    return;
  }
  uint8_t digest[16];
  if (!OpenPasswordCipher(state, cipher, digest)) {
    then(false);
    return;
  }
  CheckDiskPassword(services, state.uin, std::vector<uint8_t>(digest, digest + 16), *stored, std::move(then));
}

}  // namespace

bool TryCheckDiskPassword(Services& services, uint32_t uin, const uint8_t digest[16], const std::string& record,
                          std::function<void(bool)> then) {
  // Counted before the hash runs, so that checks in parallel cannot pass the count.
  if (services.passwordThrottle.Admit(uin, services.now()) > 0) return false;
  return services.hasher.Verify(uin, std::vector<uint8_t>(digest, digest + 16), record,
                                [&services, uin, then = std::move(then)](bool ok) {
                                  if (ok) services.passwordThrottle.Succeeded(uin);
                                  then(ok);
                                });
}

void HandleDiskPassword(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  const uint32_t uin = in.ReadUInt32();
  const uint32_t operation = in.ReadUInt32();
  const std::string current = in.ReadShortString();
  const std::string next = in.ReadShortString();
  if (uin != state.uin) {
    done(MakeResponse(CMD_DISK_PASSWORD, kResultAccessDenied));
    return;
  }
  if (operation > kRemove) {
    done(MakeResponse(CMD_DISK_PASSWORD, kResultBadRequest));
    return;
  }
  std::optional<UserRecord> user = services.accounts.GetUser(uin);
  if (!user) {
    done(MakeResponse(CMD_DISK_PASSWORD, kResultServerError));
    return;
  }
  if (operation == kVerify) {
    ProveCurrent(services, state, user->diskPasswordHash, current, [&services, &state, done](bool ok) {
      if (ok) state.verified = true;
      PeerLog(services, state, "%u disk password %s", state.uin, ok ? "verified" : "wrong");
      done(MakeResponse(CMD_DISK_PASSWORD, ok ? kResultOk : kResultBadPassword));
    });
    return;
  }
  // A level without the feature may still remove a password it has.
  if (operation == kChange && !services.config.Limits(state.level).diskPassword) {
    done(MakeResponse(CMD_DISK_PASSWORD, kResultAdvancedOnly));
    return;
  }
  uint8_t newDigest[16] = {};
  // The order inside the brackets matters: OpenPasswordCipher fills the digest before IsZero looks
  // at it. A removal skips the whole test, so `next` is ignored there.
  if (operation == kChange && (!OpenPasswordCipher(state, next, newDigest) || IsZero(newDigest, 16))) {
    // An empty digest would lock the owner out: the client never sends one at log-in.
    done(MakeResponse(CMD_DISK_PASSWORD, kResultBadRequest));
    return;
  }
  // A copy the callback can own: the array ends with this function, while the proof may finish
  // later.
  std::vector<uint8_t> digest(newDigest, newDigest + 16);
  ProveCurrent(services, state, user->diskPasswordHash, current, [&services, &state, done, operation, digest](bool ok) {
    if (!ok) {
      PeerLog(services, state, "%u disk password change refused: wrong password", state.uin);
      done(MakeResponse(CMD_DISK_PASSWORD, kResultBadPassword));
      return;
    }
    if (operation == kRemove) {
      const bool stored = services.accounts.SetDiskPassword(state.uin, std::nullopt);
      state.protectedDisk = false;
      state.verified = true;
      PeerLog(services, state, "%u removed the disk password", state.uin);
      done(MakeResponse(CMD_DISK_PASSWORD, stored ? kResultOk : kResultServerError));
      return;
    }
    // Only the salted slow hash of the digest is kept.
    const bool queued = services.hasher.Hash(
        state.uin, digest, services.config.hashIterations, [&services, &state, done](std::string record) {
          // An empty record counts as a failed hash and is not stored. The session flags change
          // only once the store has accepted the record, so they do not claim a protection the
          // disk lacks.
          const bool stored = !record.empty() && services.accounts.SetDiskPassword(state.uin, record);
          if (stored) {
            state.protectedDisk = true;
            state.verified = true;
          }
          PeerLog(services, state, "%u set a disk password", state.uin);
          done(MakeResponse(CMD_DISK_PASSWORD, stored ? kResultOk : kResultServerError));
        });
    // When the job is queued the callback above sends the reply, so this one is for a refused job
    // only.
    if (!queued) done(MakeResponse(CMD_DISK_PASSWORD, kResultBusy));
  });
}

}  // namespace kx::server
