/*
 * Turns a file's id field into a record the session may read, or into a result code. An own file
 * needs only to exist; a friend's file must also lie in a folder the share store lets this session
 * read. FindReadableFile is told the owner, while FindReadableByKey learns it from the store.
 */
#include "server/commands/share_access.h"

#include "protocol/idfields.h"
#include "protocol/results.h"
#include "server/store/disk_store.h"
#include "server/store/share_store.h"

namespace kx::server {
namespace {

ReadableFile OfFriend(Services& services, const SessionState& state, uint32_t owner, std::optional<FileRecord> f) {
  ReadableFile r;
  // Outside the shared subtrees a friend's item does not exist for us, whatever the reason.
  if (!f || !services.shares.CanRead(owner, state.uin, f->parent)) {
    r.result = kResultNoDownloadRight;
    return r;
  }
  r.owner = owner;
  r.file = std::move(*f);
  return r;
}

}  // namespace

ReadableFile FindReadableFile(Services& services, const SessionState& state, uint32_t owner,
                              const uint8_t field[kItemIdSize]) {
  std::string key;
  const bool valid = DecodeFileKey(field, &key);
  const bool own = owner == 0 || owner == state.uin;
  // A field that does not decode goes on as nullopt, so it ends in the same refusal as a friend's
  // file out of reach.
  if (!own) return OfFriend(services, state, owner, valid ? services.disk.FindFile(owner, key) : std::nullopt);
  ReadableFile r;
  std::optional<FileRecord> f;
  if (valid) f = services.disk.FindFile(state.uin, key);
  if (!f) {
    r.result = kResultNotFound;
    return r;
  }
  r.owner = state.uin;
  r.file = std::move(*f);
  return r;
}

ReadableFile FindReadableByKey(Services& services, const SessionState& state, const uint8_t field[kItemIdSize]) {
  std::string key;
  uint32_t owner = 0;
  std::optional<FileRecord> f;
  if (DecodeFileKey(field, &key)) f = services.shares.FindAnyFile(key, &owner);
  // An own file skips the share check; `owner` is meaningful only while `f` is set.
  if (f && owner != state.uin) return OfFriend(services, state, owner, std::move(f));
  ReadableFile r;
  if (!f) {
    r.result = kResultNotFound;
    return r;
  }
  r.owner = owner;
  r.file = std::move(*f);
  return r;
}

}  // namespace kx::server
