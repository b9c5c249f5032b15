/*
 * Serves sharing from both sides: who shares with the user, what a friend shares, whom one of the
 * user's folders is shared with, changing that set, leaving a friend's shares and copying a file
 * out of them. The handlers read the body in wire order, check it against the session and hand the
 * work to the share store. A change of a share passes the most checks: form, user, level and, for
 * added friends, the identify text.
 */
#include <set>

#include "protocol/command_ids.h"
#include "protocol/idfields.h"
#include "protocol/results.h"
#include "server/commands/handlers.h"
#include "server/commands/identify.h"
#include "server/commands/reply.h"
#include "server/commands/share_access.h"
#include "server/commands/share_handlers.h"
#include "server/commands/wire.h"
#include "server/config.h"
#include "server/decimal.h"
#include "server/log.h"
#include "server/names.h"
#include "server/store/disk_store.h"
#include "server/store/share_store.h"

namespace kx::server {
namespace {

constexpr uint32_t kShareSet = 1;
constexpr uint32_t kShareCancel = 9;
constexpr uint32_t kUserAdded = 1;
constexpr uint32_t kUserRemoved = 9;
// Far more than any level allows; bounds the work of one request.
constexpr uint32_t kMaxShareEntries = 1000;
constexpr size_t kMaxIdentifyText = 256;

// With `pairs` each number is followed by kUserAdded, the form in which HandleSetShareUsers reads
// its entries: 5 and 7 give 2, 5, 1, 7, 1. Without it they give 2, 5, 7.
Response NumberList(uint32_t command, const std::vector<uint32_t>& numbers, bool pairs) {
  ByteStream out(true);
  out.WriteInt32(static_cast<uint32_t>(numbers.size()));
  for (uint32_t n : numbers) {
    out.WriteInt32(n);
    if (pairs) out.WriteInt32(kUserAdded);
  }
  return OkReply(command, out);
}

}  // namespace

void HandleGetSharers(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  if (in.ReadUInt32() != state.uin) return done(Refused(CMD_GET_SHARERS, kResultAccessDenied, state, "sharers"));
  done(NumberList(CMD_GET_SHARERS, services.shares.Sharers(state.uin), false));
}

void HandleListShared(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  const uint32_t owner = in.ReadUInt32();
  // The user's own number is refused, as this listing covers only what others share.
  if (owner == state.uin) return done(Refused(CMD_LIST_SHARED, kResultAccessDenied, state, "own share listing"));
  std::vector<FolderRecord> folders;
  std::vector<FileRecord> files;
  // Someone who shares nothing with us lists empty, like a friend who stopped sharing.
  services.shares.ListShared(owner, state.uin, &folders, &files);
  ByteStream out(true);
  WriteListing(out, folders, files);
  done(OkReply(CMD_LIST_SHARED, out));
}

void HandleGetShareUsers(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  const uint32_t folder = in.ReadUInt32();
  const uint32_t uin = in.ReadUInt32();
  in.ReadUInt32();
  if (uin != state.uin) return done(Refused(CMD_GET_SHARE_USERS, kResultAccessDenied, state, "share users"));
  std::vector<uint32_t> friends;
  StoreStatus status = services.shares.ShareUsers(state.uin, folder, &friends);
  if (status != StoreStatus::kOk) return done(Refused(CMD_GET_SHARE_USERS, ResultOf(status), state, "share users"));
  done(NumberList(CMD_GET_SHARE_USERS, friends, true));
}

void HandleSetShareUsers(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  // Where the folder's name would be, the client sends the identify text of the added friends.
  const std::string identify = in.ReadString();
  const uint32_t uin = in.ReadUInt32();
  ShareChange change;
  change.folder = in.ReadUInt32();
  const uint32_t mode = in.ReadUInt32();
  const uint32_t count = in.ReadUInt32();
  // Checked before the loop, which would otherwise run as often as the client's number says.
  if (count > kMaxShareEntries) return done(Refused(CMD_SET_SHARE_USERS, kResultBadRequest, state, "share change"));
  std::set<uint32_t> added, removed;
  // Errors in form are only noted while reading, so that a wrong user number, tested after the
  // entries, is answered first and as access denied.
  bool wellFormed = (mode == kShareSet || mode == kShareCancel) && identify.size() <= kMaxIdentifyText;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t user = in.ReadUInt32();
    const uint32_t how = in.ReadUInt32();
    if (user == 0 || user == state.uin || (how != kUserAdded && how != kUserRemoved)) wellFormed = false;
    (how == kUserAdded ? added : removed).insert(user);
  }
  // A friend may not be added and removed in one request. A repeat of the same entry is no error,
  // because the sets keep it once.
  for (uint32_t user : added) {
    if (removed.count(user)) wellFormed = false;
  }
  // Cancelling may come with removals but not with additions.
  if (mode == kShareCancel && !added.empty()) wellFormed = false;
  if (uin != state.uin) return done(Refused(CMD_SET_SHARE_USERS, kResultAccessDenied, state, "share change"));
  if (!wellFormed) return done(Refused(CMD_SET_SHARE_USERS, kResultBadRequest, state, "share change"));
  const LevelLimits level = services.config.Limits(state.level);
  // Removing friends stays possible at a level that cannot share any more.
  if (!added.empty() && level.shareFriends == 0) {
    return done(Refused(CMD_SET_SHARE_USERS, kResultAdvancedOnly, state, "share change"));
  }
  if (!added.empty()) {
    // Exactly the friends the accounts service was asked about, so the list cannot be forged.
    std::set<uint32_t> covered;
    // Equality works both ways: if the text covers 5 and 7 but only 5 is added, the request fails,
    // and so does adding 7 when only 5 is covered. Removals need no such proof.
    if (!ReadIdentify(services, state, identify, &covered, &change.identifyHash) || covered != added) {
      return done(Refused(CMD_SET_SHARE_USERS, kResultBadSignature, state, "share change"));
    }
  }
  change.cancel = mode == kShareCancel;
  change.added.assign(added.begin(), added.end());
  change.removed.assign(removed.begin(), removed.end());
  // This handler only tests for a limit of 0; the number itself goes to the store along with the
  // change.
  change.maxFriends = level.shareFriends;
  uint32_t stamp = 0;
  StoreStatus status = services.shares.ChangeShare(state.uin, change, services.now(), &stamp);
  if (status != StoreStatus::kOk) return done(Refused(CMD_SET_SHARE_USERS, ResultOf(status), state, "share change"));
  KXD_DEBUG("%s: %u changed a share (%zu added, %zu removed)", state.peer.c_str(), state.uin, added.size(),
            removed.size());
  ByteStream out(true);
  out.WriteInt32(stamp);
  done(OkReply(CMD_SET_SHARE_USERS, out));
}

Response LeaveShare(Services& services, const SessionState& state, const ItemRef& item) {
  uint64_t owner = item.folder;
  // For a file item the friend's number is read from the key as decimal text, for a folder it is
  // the folder number itself. A key of "10001" yields 10001; one that does not parse within 32
  // bits becomes 0 and is refused below.
  if (item.isFile && !ParseDecimal(item.key, 0xFFFFFFFFull, &owner)) owner = 0;
  if (owner == 0 || owner == state.uin) return Refused(CMD_DELETE_ITEM, kResultBadRequest, state, "leaving a share");
  // No folder is passed on: the request concerns the friend's shares as a whole.
  services.shares.LeaveShares(static_cast<uint32_t>(owner), state.uin, services.now());
  KXD_DEBUG("%s: %u left the shares of %u", state.peer.c_str(), state.uin, static_cast<uint32_t>(owner));
  std::optional<DiskInfo> info = services.disk.GetDiskInfo(state.uin);
  ByteStream out(true);
  // The stamp is that of the user's own disk, or 0 when the store has no information on it.
  out.WriteInt32(info ? info->stamp : 0);
  return OkReply(CMD_DELETE_ITEM, out);
}

void HandleCopyFromShare(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  const uint32_t uin = in.ReadUInt32();
  CopyRequest copy;
  copy.target = in.ReadUInt32();
  in.ReadUInt32();
  const uint32_t owner = in.ReadUInt32();
  uint8_t field[kItemIdSize];
  in.ReadBytes(field, sizeof(field));
  // Size and times come from the source itself; the client's copies of them are not trusted.
  in.Skip(16);
  copy.name = in.ReadShortString();
  copy.remark = in.ReadShortString();
  if (uin != state.uin) return done(Refused(CMD_COPY_FROM_SHARE, kResultAccessDenied, state, "copy"));
  if (!IsAcceptableItemName(copy.name) || copy.remark.size() > kMaxRemarkBytes) {
    return done(Refused(CMD_COPY_FROM_SHARE, kResultBadRequest, state, "copy"));
  }
  // Owner 0 or the session's own number selects an own file, so this command can also copy within
  // the user's disk.
  const ReadableFile source = FindReadableFile(services, state, owner, field);
  if (source.result != kResultOk) return done(Refused(CMD_COPY_FROM_SHARE, source.result, state, "copy"));
  // Taken from the lookup rather than the request, where owner 0 may stand for the user.
  copy.owner = source.owner;
  copy.key = source.file.key;
  const LevelLimits level = services.config.Limits(state.level);
  // Limits of the user who receives the copy, not of the owner.
  const FileLimits limits{level.capacity, level.dailyUploads, level.maxFileSize};
  FileRecord created;
  uint32_t stamp = 0;
  StoreStatus status = services.shares.CopyFile(state.uin, copy, limits, services.now(), &created, &stamp);
  if (status != StoreStatus::kOk) return done(Refused(CMD_COPY_FROM_SHARE, ResultOf(status), state, "copy"));
  KXD_DEBUG("%s: %u copied a file of %u", state.peer.c_str(), state.uin, copy.owner);
  ByteStream out(true);
  // The client learns the key of the new file, not that of the source.
  WriteFileKey(out, created.key);
  done(OkReply(CMD_COPY_FROM_SHARE, out));
}

}  // namespace kx::server
