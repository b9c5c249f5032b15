/*
 * Lists a user's disk and creates, deletes, renames, moves or annotates its items. Each handler
 * reads its fields before it acts, because a short body throws during the reads and must leave the
 * disk unchanged and done uncalled. It then checks the input, calls the store under the session's
 * own number and answers with the store's status. Successful changes also return the stamp the
 * store gave. Contents that the store reports as unreferenced are removed after the metadata
 * change, and a delete flagged as a friend's folder goes to LeaveShare instead.
 */
#include "protocol/command_ids.h"
#include "protocol/idfields.h"
#include "protocol/itemflags.h"
#include "protocol/results.h"
#include "server/blob_cleanup.h"
#include "server/commands/handlers.h"
#include "server/commands/peer_log.h"
#include "server/commands/share_handlers.h"
#include "server/commands/wire.h"
#include "server/config.h"
#include "server/log.h"
#include "server/names.h"
#include "server/store/disk_store.h"
#include "server/store/system_folders.h"

namespace kx::server {
namespace {

// The stamp is written only on success; a refusal carries the result code and an empty body.
Response StampReply(uint32_t command, StoreStatus status, uint32_t stamp) {
  Response r = MakeResponse(command, ResultOf(status));
  if (status == StoreStatus::kOk) {
    ByteStream out(true);
    out.WriteInt32(stamp);
    r.body = TakeBody(out);
  }
  return r;
}

// The item an id field and its flag word name; false when the field is malformed.
bool ReadItem(ByteStream& in, ItemRef* item, uint32_t* flags) {
  // Both the field and the flag word are consumed before decoding, so the stream stands at the
  // next field and flags is set even when false is returned. HandleDeleteItem relies on that to
  // test the flags first.
  uint8_t field[kItemIdSize];
  in.ReadBytes(field, sizeof(field));
  *flags = in.ReadUInt32();
  item->isFile = (*flags & kItemFlagFolder) == 0;
  if (item->isFile) {
    // A key that cannot be one of ours names nothing.
    if (!DecodeFileKey(field, &item->key)) item->key = std::string(1, '\0');
    // Only a folder field can be malformed; a bad file key is left for the store lookup to answer.
    return true;
  }
  return DecodeFolderField(field, &item->folder);
}

// Climbs from the folder through its parents, counting the folder itself. If folder 12 lies in 7
// and 7 lies in the favorites, the third pass returns true. A missing folder or one that is its
// own parent ends the climb with false, and the bound of 1000 steps ends it if the parents form a
// loop.
bool InFavorites(DiskStore& disk, uint32_t uin, uint32_t folder) {
  for (int depth = 0; depth < 1000; ++depth) {
    if (folder == kFavoritesFolder) return true;
    std::optional<FolderRecord> f = disk.FindFolder(uin, folder);
    if (!f || f->parent == folder) return false;
    folder = f->parent;
  }
  return false;
}

// Refusals go through PeerLog, which limits how much of the log one peer can fill. The callers
// pass fixed phrases as what, so names and remarks from the request stay out of the log.
void LogChange(Services& services, const SessionState& state, const char* what, StoreStatus status) {
  if (status == StoreStatus::kOk) {
    KXD_DEBUG("%s: %u %s", state.peer.c_str(), state.uin, what);
  } else {
    PeerLog(services, state, "%u %s refused (%u)", state.uin, what, ResultOf(status));
  }
}

}  // namespace

void HandleListDisk(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  const uint32_t uin = in.ReadUInt32();
  const int32_t folder = in.ReadInt32();
  // The value is unused, but reading it makes a body without it fail to parse.
  in.ReadUInt32();  // flags
  // The number in the body must match the logged-in one, so this command lists no other user's
  // disk.
  if (uin != state.uin) {
    PeerLog(services, state, "%u asked for the listing of %u", state.uin, uin);
    done(MakeResponse(CMD_LIST_DISK, kResultAccessDenied));
    return;
  }
  std::vector<FolderRecord> folders;
  std::vector<FileRecord> files;
  StoreStatus status = services.disk.List(uin, folder, &folders, &files);
  Response r = MakeResponse(CMD_LIST_DISK, ResultOf(status));
  if (status == StoreStatus::kOk) {
    ByteStream out(true);
    WriteListing(out, folders, files);
    r.body = TakeBody(out);
  }
  done(std::move(r));
}

void HandleCreateItem(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  const uint32_t parent = in.ReadUInt32();
  const uint32_t kind = in.ReadUInt32();
  const uint32_t size = in.ReadUInt32();
  const uint32_t auxSize = in.ReadUInt32();
  const std::string name = in.ReadShortString();
  const std::string description = in.ReadShortString();
  const std::string extra = in.ReadShortString();
  // The text limits count bytes, not characters. All of these checks come before the store is
  // touched.
  if ((kind != kCreateKindFolder && kind != kCreateKindFile && kind != kCreateKindLink) || !IsAcceptableItemName(name) ||
      description.size() > kMaxDescriptionBytes || extra.size() > kMaxExtraTextBytes) {
    PeerLog(services, state, "%u create refused: bad kind, name or text", state.uin);
    done(MakeResponse(CMD_CREATE_ITEM, kResultBadRequest));
    return;
  }
  const int64_t now = services.now();
  uint32_t stamp = 0;
  StoreStatus status;
  // Filled in two steps: the new item's id here, then the common tail below. On failure it is
  // dropped unsent.
  ByteStream out(true);
  if (kind == kCreateKindFolder) {
    FolderRecord created;
    status = services.disk.CreateFolder(state.uin, parent, name, now, &created, &stamp);
    if (status == StoreStatus::kOk) WriteFolderField(out, created.id);
  } else {
    NewFile file;
    file.parent = parent;
    file.size = size;
    file.auxSize = auxSize;
    // Only the favorites keep link entries; elsewhere the same request makes a plain file.
    file.link = kind == kCreateKindLink && !description.empty() && InFavorites(services.disk, state.uin, parent);
    file.name = name;
    file.description = description;
    file.extra = extra;
    const LevelLimits level = services.config.Limits(state.level);
    // The limits follow the session's level and are handed to the store, which decides with them
    // whether the file may be created.
    const FileLimits limits{level.capacity, level.dailyUploads, level.maxFileSize};
    FileRecord created;
    std::vector<std::string> blobs;
    status = services.disk.CreateFile(state.uin, file, limits, now, &created, &stamp, &blobs);
    // Runs whatever the status was; an empty list removes nothing.
    RemoveBlobs(services.blobs, blobs);
    if (status == StoreStatus::kOk) WriteFileKey(out, created.key);
  }
  LogChange(services, state, kind == kCreateKindFolder ? "created a folder" : "created a file", status);
  Response r = MakeResponse(CMD_CREATE_ITEM, ResultOf(status));
  if (status == StoreStatus::kOk) {
    // These three words follow the id for folders and files alike, in this order.
    out.WriteInt32(0);
    out.WriteInt32(WireTime(now));
    out.WriteInt32(stamp);
    r.body = TakeBody(out);
  }
  done(std::move(r));
}

void HandleDeleteItem(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  ItemRef item;
  uint32_t flags = 0;
  const bool wellFormed = ReadItem(in, &item, &flags);
  // Tested before wellFormed because a friend's folder takes another path: its id field carries
  // the friend's number, which must not reach the delete on the user's own disk.
  if (flags & kItemFlagFriendFolder) {
    done(wellFormed ? LeaveShare(services, state, item) : MakeResponse(CMD_DELETE_ITEM, kResultBadRequest));
    return;
  }
  if (!wellFormed) {
    done(MakeResponse(CMD_DELETE_ITEM, kResultBadRequest));
    return;
  }
  uint32_t stamp = 0;
  std::vector<std::string> blobs;
  StoreStatus status = services.disk.Delete(state.uin, item, services.now(), &stamp, &blobs);
  // Metadata goes first. If the process stops between the two steps, a content is left without a
  // record, not a record without its content.
  RemoveBlobs(services.blobs, blobs);
  LogChange(services, state, "deleted an item", status);
  done(StampReply(CMD_DELETE_ITEM, status, stamp));
}

void HandleRenameItem(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  ItemRef item;
  uint32_t flags = 0;
  const bool wellFormed = ReadItem(in, &item, &flags);
  const std::string name = in.ReadShortString();
  // A new name must pass the same check as a name given at creation.
  if (!wellFormed || !IsAcceptableItemName(name)) {
    done(MakeResponse(CMD_RENAME_ITEM, kResultBadRequest));
    return;
  }
  uint32_t stamp = 0;
  StoreStatus status = services.disk.Rename(state.uin, item, name, services.now(), &stamp);
  LogChange(services, state, "renamed an item", status);
  done(StampReply(CMD_RENAME_ITEM, status, stamp));
}

void HandleMoveItem(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  ItemRef item;
  uint32_t flags = 0;
  const bool wellFormed = ReadItem(in, &item, &flags);
  // Both the source and the target folder come from the client and are passed on unchecked; the
  // store's status decides the reply.
  const uint32_t from = in.ReadUInt32();
  const uint32_t to = in.ReadUInt32();
  if (!wellFormed) {
    done(MakeResponse(CMD_MOVE_ITEM, kResultBadRequest));
    return;
  }
  uint32_t stamp = 0;
  StoreStatus status = services.disk.Move(state.uin, item, from, to, services.now(), &stamp);
  LogChange(services, state, "moved an item", status);
  done(StampReply(CMD_MOVE_ITEM, status, stamp));
}

void HandleSetRemark(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  ItemRef item;
  uint32_t flags = 0;
  const bool wellFormed = ReadItem(in, &item, &flags);
  const std::string remark = in.ReadShortString();
  // Only the byte length is limited here, so an empty remark reaches the store like any other.
  if (!wellFormed || remark.size() > kMaxRemarkBytes) {
    done(MakeResponse(CMD_SET_REMARK, kResultBadRequest));
    return;
  }
  uint32_t stamp = 0;
  StoreStatus status = services.disk.SetRemark(state.uin, item, remark, services.now(), &stamp);
  LogChange(services, state, "set a remark", status);
  done(StampReply(CMD_SET_REMARK, status, stamp));
}

}  // namespace kx::server
