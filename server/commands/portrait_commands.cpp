/*
 * Makes an image file on the user's disk the user's portrait. One handler takes the last complete
 * file of the portrait folder, the other a file the client names by its id field. Both check the
 * level before they look for the file and end in Publish, which vets the file and stores the
 * portrait record. Refusals go through Refused, so each is logged with a short reason.
 */
#include "protocol/command_ids.h"
#include "protocol/idfields.h"
#include "protocol/results.h"
#include "server/accounts/media_types.h"
#include "server/blob_cleanup.h"
#include "server/commands/handlers.h"
#include "server/commands/reply.h"
#include "server/commands/share_access.h"
#include "server/commands/share_handlers.h"
#include "server/config.h"
#include "server/log.h"
#include "server/store/disk_store.h"
#include "server/store/portrait_store.h"

namespace kx::server {
namespace {

constexpr uint32_t kPortraitFolder = 22;
constexpr uint32_t kMaxPortraitBytes = 2u << 20;
// Limit in bytes, applied to the name and to the remark separately.
constexpr size_t kMaxPortraitText = 1024;

// The user's portrait becomes a copy of the file; result code.
uint32_t Publish(Services& services, const SessionState& state, const FileRecord& f) {
  // A partial file is turned away before its blob is looked at, since its content is not all there
  // yet.
  if (f.attributes & ATTR_PARTIAL) return kResultIncomplete;
  if (f.link || !ImageTypeOfBlob(services.blobs, f.blobId)) return kResultRefused;
  // Exactly 2097152 bytes still pass.
  if (f.size > kMaxPortraitBytes) return kResultTooLarge;
  std::vector<std::string> unused;
  StoreStatus status =
      services.portraits.SetPortrait(state.uin, Portrait{f.blobId, f.name, f.size, services.now()}, &unused);
  // SetPortrait names blobs in `unused`; they are removed only after the store has returned.
  RemoveBlobs(services.blobs, unused);
  return ResultOf(status);
}

}  // namespace

void HandlePutPortrait(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  if (in.ReadUInt32() != state.uin)
    return done(Refused(CMD_PUT_PORTRAIT, kResultAccessDenied, state, "portrait: user"));
  if (!services.config.Limits(state.level).portrait) {
    return done(Refused(CMD_PUT_PORTRAIT, kResultAdvancedOnly, state, "portrait: level"));
  }
  // The host has just uploaded the picture into the portrait folder: the newest complete image.
  std::vector<FolderRecord> folders;
  std::vector<FileRecord> files;
  services.disk.List(state.uin, static_cast<int32_t>(kPortraitFolder), &folders, &files);
  const FileRecord* newest = nullptr;
  for (const FileRecord& f : files) {
    // No times are compared: the last match wins, so this relies on List returning newer files
    // later. Whether it is an image is decided only in Publish, and a refusal there does not fall
    // back to an earlier file. The pointer refers into `files`, which must stay unchanged until
    // Publish returns.
    if (f.parent == kPortraitFolder && !(f.attributes & ATTR_PARTIAL) && !f.link) newest = &f;
  }
  if (!newest) return done(Refused(CMD_PUT_PORTRAIT, kResultNotFound, state, "portrait: no picture"));
  const uint32_t result = Publish(services, state, *newest);
  if (result != kResultOk) return done(Refused(CMD_PUT_PORTRAIT, result, state, "portrait: picture"));
  KXD_DEBUG("%s: %u published a portrait", state.peer.c_str(), state.uin);
  done(MakeResponse(CMD_PUT_PORTRAIT, kResultOk));
}

void HandleActivatePortrait(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  uint8_t field[kItemIdSize];
  in.ReadBytes(field, sizeof(field));
  // Read only to reach the name that follows; Publish takes the size from the stored record.
  in.ReadUInt32();
  in.ReadUInt32();  // the size as the client knows it
  const std::string name = in.ReadShortString();
  const std::string remark = in.ReadShortString();
  if (name.size() > kMaxPortraitText || remark.size() > kMaxPortraitText) {
    return done(Refused(CMD_ACTIVATE_PORTRAIT, kResultBadRequest, state, "portrait: text"));
  }
  if (!services.config.Limits(state.level).portrait) {
    return done(Refused(CMD_ACTIVATE_PORTRAIT, kResultAdvancedOnly, state, "portrait: level"));
  }
  // Only an own file; the owner 0 makes FindReadableFile look in the own disk.
  const ReadableFile f = FindReadableFile(services, state, 0, field);
  uint32_t result = f.result == kResultOk ? Publish(services, state, f.file) : f.result;
  if (result != kResultOk) return done(Refused(CMD_ACTIVATE_PORTRAIT, result, state, "portrait: file"));
  KXD_DEBUG("%s: %u activated a portrait", state.peer.c_str(), state.uin);
  done(MakeResponse(CMD_ACTIVATE_PORTRAIT, kResultOk));
}

}  // namespace kx::server
