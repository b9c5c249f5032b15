/*
 * Moves file contents in and out of the blob store and reports how far an upload has come. An
 * upload piece starts in BeginUpload, which checks it, takes the file's lease and opens the blob,
 * and ends in EndUpload, which closes the blob and gives the lease back. HandleUploadQuery tells
 * the client where to resume, and HandleUploadFinish syncs the content, records its checksum and
 * marks the file complete. Downloads go through FindReadableFile, so they also reach files that
 * friends share, while uploads look only at the session's own disk.
 */
#include "protocol/command_ids.h"
#include "protocol/idfields.h"
#include "protocol/results.h"
#include "server/blob_cleanup.h"
#include "server/commands/handlers.h"
#include "server/commands/peer_log.h"
#include "server/commands/share_access.h"
#include "server/commands/upload.h"
#include "server/commands/upload_digests.h"
#include "server/commands/wire.h"
#include "server/config.h"
#include "server/log.h"
#include "server/store/disk_store.h"

namespace kx::server {
namespace {

// Width of the host text in the download server reply. The longest dotted IPv4 address, four
// groups of three digits and three dots, fills it exactly.
constexpr size_t kAddressField = 15;

// An undecodable key and an unknown file both give nullopt, so callers answer them alike. The
// lookup uses the session's number, which keeps other users' files out of reach.
std::optional<FileRecord> ReadOwnFile(Services& services, const SessionState& state, ByteStream& in) {
  uint8_t field[kItemIdSize];
  in.ReadBytes(field, sizeof(field));
  std::string key;
  if (!DecodeFileKey(field, &key)) return std::nullopt;
  return services.disk.FindFile(state.uin, key);
}

// A complete file reports its recorded size without asking the blob store. A partial one reports
// what is stored, capped at that size: with a size of 1000, 400 stored bytes give 400 and 1200
// give 1000.
uint64_t StoredBytes(Services& services, const FileRecord& f) {
  if ((f.attributes & ATTR_PARTIAL) == 0) return f.size;
  uint64_t stored = services.blobs.StoredBytes(f.blobId);
  return stored < f.size ? stored : f.size;
}

// Host and port must both match; the same host with another port counts as a different server.
bool IsOwnListenAddress(const Config& config, const HostPort& hp) {
  for (const HostPort& l : config.listen) {
    if (l.host == hp.host && l.port == hp.port) return true;
  }
  return false;
}

}  // namespace

void HandleUploadQuery(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  std::optional<FileRecord> f = ReadOwnFile(services, state, in);
  const uint32_t uin = in.ReadUInt32();
  if (uin != state.uin) {
    done(MakeResponse(CMD_UPLOAD_QUERY, kResultAccessDenied));
    return;
  }
  if (!f) {
    done(MakeResponse(CMD_UPLOAD_QUERY, kResultNotFound));
    return;
  }
  ByteStream out(true);
  // The client can resume at this offset. With 400 bytes stored it gets 400, which BeginUpload
  // accepts because it leaves no gap.
  out.WriteInt32(static_cast<uint32_t>(StoredBytes(services, *f)));
  Response r = MakeResponse(CMD_UPLOAD_QUERY, kResultOk);
  r.body = TakeBody(out);
  done(std::move(r));
}

void HandleUploadFinish(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  std::optional<FileRecord> f = ReadOwnFile(services, state, in);
  if (!f) {
    done(MakeResponse(CMD_UPLOAD_FINISH, kResultNotFound));
    return;
  }
  uint32_t stamp = 0;
  StoreStatus status = StoreStatus::kOk;
  if ((f->attributes & ATTR_PARTIAL) == 0) {
    // A repeated finish (its first reply was lost) succeeds again.
    std::optional<DiskInfo> info = services.disk.GetDiskInfo(state.uin);
    // Nothing changes on a repeat, so the reply carries the disk's current stamp, or 0 when there
    // is no disk information.
    stamp = info ? info->stamp : 0;
  } else {
    // The lease is tried only to learn whether an upload stream still holds the file. The size is
    // compared first, so a short upload returns without having taken a lease that would need
    // releasing.
    if (services.blobs.StoredBytes(f->blobId) != f->size || services.uploads.TryAcquire(f->key) == false) {
      done(MakeResponse(CMD_UPLOAD_FINISH, kResultIncomplete));
      return;
    }
    services.uploads.Release(f->key);
    // The content is on disk before the file is reported complete.
    const BlobStore::Outcome synced = services.blobs.SyncBlob(f->blobId);
    // A busy blob is passed on as a busy result and not logged as an error; other outcomes become
    // a server error.
    if (synced != BlobStore::Outcome::kOk) {
      if (synced == BlobStore::Outcome::kFailed) KXD_ERROR("%s: syncing a blob failed", state.peer.c_str());
      done(MakeResponse(CMD_UPLOAD_FINISH, synced == BlobStore::Outcome::kBusy ? kResultBusy : kResultServerError));
      return;
    }
    const std::string sum = services.digests.Finish(services.blobs, f->blobId, f->size);
    if (sum.empty()) {
      KXD_ERROR("%s: reading a blob for its checksum failed", state.peer.c_str());
      done(MakeResponse(CMD_UPLOAD_FINISH, kResultServerError));
      return;
    }
    // The checksum is stored before CompleteFile, so a file is not marked complete while its sum
    // is still unrecorded.
    services.disk.PutChecksum(f->blobId, sum);
    std::vector<std::string> blobs;
    status = services.disk.CompleteFile(state.uin, f->key, services.now(), &stamp, &blobs);
    // Completing a file can leave contents that the metadata no longer references; they go once
    // the store has made the change.
    RemoveBlobs(services.blobs, blobs);
    KXD_DEBUG("%s: %u finished an upload of %u bytes", state.peer.c_str(), state.uin, f->size);
  }
  Response r = MakeResponse(CMD_UPLOAD_FINISH, ResultOf(status));
  if (status == StoreStatus::kOk) {
    ByteStream out(true);
    out.WriteInt32(stamp);
    r.body = TakeBody(out);
  }
  done(std::move(r));
}

void HandleDownloadServer(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  uint8_t field[kItemIdSize];
  in.ReadBytes(field, sizeof(field));
  const uint32_t owner = in.ReadUInt32();
  const ReadableFile f = FindReadableFile(services, state, owner, field);
  if (f.result != kResultOk) {
    done(MakeResponse(CMD_GET_DOWNLOAD_SERVER, f.result));
    return;
  }
  // An empty address and port 0 keep the download on this connection.
  HostPort target;
  const std::optional<HostPort>& fs = services.config.fileServer;
  // A configured file server that is one of this server's own listen addresses would only lead the
  // client back here, so the target stays empty.
  if (fs && !IsOwnListenAddress(services.config, *fs)) target = *fs;
  ByteStream out(true);
  out.WriteFixedText(target.host, kAddressField);
  out.WriteInt16(target.port);
  Response r = MakeResponse(CMD_GET_DOWNLOAD_SERVER, kResultOk);
  r.body = TakeBody(out);
  done(std::move(r));
}

void HandleDownloadData(Services& services, SessionState& state, const Request& request, Done done) {
  ByteStream in;
  AttachBody(in, request);
  const uint32_t owner = in.ReadUInt32();
  uint8_t field[kItemIdSize];
  in.ReadBytes(field, sizeof(field));
  const uint32_t offset = in.ReadUInt32();
  const uint32_t length = in.ReadUInt32();
  const ReadableFile readable = FindReadableFile(services, state, owner, field);
  // The record counts only when the result is kResultOk, which is why each test below checks the
  // result first.
  const FileRecord* f = &readable.file;
  uint32_t result = readable.result;
  // A partial file is refused whatever the range. The sum is taken in 64 bits: offset 4294967295
  // with length 2 would wrap to 1 in 32 bits and pass. A link counts as size 0, so only an empty
  // read at offset 0 succeeds.
  if (result == kResultOk && (f->attributes & ATTR_PARTIAL)) {
    result = kResultIncomplete;
  } else if (result == kResultOk && (uint64_t{offset} + length > (f->link ? 0 : f->size) || length > kMaxReplyBody)) {
    result = kResultOutOfRange;
  }
  if (result != kResultOk) {
    PeerLog(services, state, "%u download refused (%u)", state.uin, result);
    done(MakeResponse(CMD_DOWNLOAD_DATA, result));
    return;
  }
  Response r = MakeResponse(CMD_DOWNLOAD_DATA, kResultOk);
  // An empty read succeeds without opening the blob.
  if (length > 0) {
    r.content = services.blobs.OpenForRead(f->blobId);
    if (!r.content.IsOpen()) {
      KXD_ERROR("%s: content of a file of %u is missing", state.peer.c_str(), state.uin);
      done(MakeResponse(CMD_DOWNLOAD_DATA, kResultServerError));
      return;
    }
    r.contentOffset = offset;
    r.contentLength = length;
  }
  done(std::move(r));
}

// Returns a plan even when the piece is refused. EndUpload must still be called on it, because a
// failed open leaves the lease held.
UploadPlan BeginUpload(Services& services, const SessionState& state, const uint8_t* head, uint32_t dataLength) {
  UploadPlan plan;
  ByteStream in;
  in.AttachSource(head, kUploadHeadSize, true);
  uint8_t field[kItemIdSize];
  in.ReadBytes(field, sizeof(field));
  const uint32_t offset = in.ReadUInt32();
  const uint32_t length = in.ReadUInt32();
  std::optional<FileRecord> f;
  if (DecodeFileKey(field, &plan.key)) f = services.disk.FindFile(state.uin, plan.key);
  // The lease is tried last, so a piece refused by an earlier test never holds one. With 400 of
  // 1000 bytes stored, offset 400 is accepted and 401 is not; at offset 400 a length of 600 fits
  // and 601 does not. An offset below 400 is allowed and writes over stored bytes.
  if (length != dataLength) {
    plan.result = kResultBadRequest;
  } else if (!f) {
    plan.result = kResultNotFound;
  } else if ((f->attributes & ATTR_PARTIAL) == 0 || f->link) {
    plan.result = kResultRefused;
  } else if (offset > services.blobs.StoredBytes(f->blobId) || uint64_t{offset} + length > f->size) {
    // No holes, and nothing past the size announced at creation.
    plan.result = kResultOutOfRange;
  } else if (!services.uploads.TryAcquire(plan.key)) {
    plan.result = kResultBusy;
  } else {
    // Set only once the lease is ours, so EndUpload cannot release one that another stream holds.
    plan.leased = true;
    BlobStore::Outcome opened = BlobStore::Outcome::kFailed;
    plan.file = services.blobs.OpenForWrite(f->blobId, offset, f->size, &opened);
    if (opened != BlobStore::Outcome::kOk) {
      plan.result = opened == BlobStore::Outcome::kBusy ? kResultBusy : kResultServerError;
    } else {
      // The blob is locked now: its stored prefix cannot change under the digest.
      plan.blobId = f->blobId;
      // The digest resumes at the same offset, so end and digest start out describing the same
      // prefix.
      plan.end = offset;
      plan.digest = services.digests.Resume(services.blobs, f->blobId, offset);
    }
  }
  if (plan.result != kResultOk) {
    PeerLog(services, state, "%u upload refused (%u)", state.uin, plan.result);
  }
  return plan;
}

// Closes what BeginUpload opened and builds the reply. A digest is kept only after clean writes;
// otherwise it is forgotten, since it may no longer match the stored bytes. An empty blobId means
// no blob was opened and there is nothing to forget.
Response EndUpload(Services& services, UploadPlan& plan, bool writeFailed) {
  // Kept before the blob's lock goes, so that the next piece finds it.
  if (plan.digest && !writeFailed) {
    services.digests.Keep(plan.blobId, plan.end, std::move(*plan.digest));
  } else if (!plan.blobId.empty()) {
    services.digests.Forget(plan.blobId);
  }
  plan.digest.reset();
  // Parts still on their way to an object store are waited for here.
  if (!plan.file.Close() && !writeFailed) {
    // A failed close means the content may be incomplete, so the digest just kept is withdrawn.
    writeFailed = true;
    services.digests.Forget(plan.blobId);
  }
  // Released only after the close, so whoever takes the lease next does not meet this stream's
  // open file.
  if (plan.leased) services.uploads.Release(plan.key);
  plan.leased = false;
  uint32_t result = plan.result;
  // A refusal from BeginUpload keeps its own code; a write failure replaces only a success.
  if (result == kResultOk && writeFailed) result = kResultServerError;
  return MakeResponse(CMD_UPLOAD_DATA, result);
}

}  // namespace kx::server
