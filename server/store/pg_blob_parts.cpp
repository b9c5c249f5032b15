// The parts of object-store contents on PostgreSQL. Changes of one content's parts take turns
// under a transaction-level advisory lock on its id, whichever node makes them.
#include "server/store/pg.h"
#include "server/store/pg_store.h"

namespace kx::server {
namespace {

// The hash turns the text id into the 64-bit key such a lock takes; two ids that hash alike merely
// wait for each other. Commit or rollback frees the lock.
constexpr char kLockBlob[] = "SELECT pg_advisory_xact_lock(hashtextextended($1, 7100290036))";

}  // namespace

std::vector<BlobPart> PgStore::BlobParts(const std::string& blobId) {
  PgPool::Lease c = pool_->Take();
  PgResult r = c->Run("SELECT start, size, object FROM blob_parts WHERE blob=$1 ORDER BY start", {PgText(blobId)});
  std::vector<BlobPart> parts;
  for (int i = 0; i < r.Rows(); ++i) {
    parts.push_back(BlobPart{static_cast<uint64_t>(r.Int(i, 0)), static_cast<uint64_t>(r.Int(i, 1)), r.Bytes(i, 2)});
  }
  return parts;
}

// Parts join without gap or overlap: with parts 0-100 and 100-150 stored the end is 150, so only
// offset 150 is taken, and 140 or 160 gives false. The first part starts at 0.
bool PgStore::AddBlobPart(const std::string& blobId, const BlobPart& part) {
  return PgTransact(*pool_, PgIsolation::kReadCommitted, [&](PgTx& t) {
    t.Run(kLockBlob, {PgText(blobId)});
    PgResult end = t.Run("SELECT COALESCE(MAX(start + size), 0) FROM blob_parts WHERE blob=$1", {PgText(blobId)});
    if (static_cast<uint64_t>(end.Int(0, 0)) != part.offset) return false;
    t.Run("INSERT INTO blob_parts(blob, start, size, object) VALUES($1, $2, $3, $4)",
          {PgText(blobId), PgInt(static_cast<int64_t>(part.offset)), PgInt(static_cast<int64_t>(part.size)),
           PgText(part.object)});
    t.Commit();
    return true;
  });
}

// With parts of 100 at 0, 100 and 200, a cut at 150 deletes the one at 200 and shortens the one at
// 100 to 50. Only objects of deleted parts are returned; a shortened part keeps its object.
std::vector<std::string> PgStore::CutBlobParts(const std::string& blobId, uint64_t offset) {
  return PgTransact(*pool_, PgIsolation::kReadCommitted, [&](PgTx& t) {
    t.Run(kLockBlob, {PgText(blobId)});
    PgResult gone = t.Run("DELETE FROM blob_parts WHERE blob=$1 AND start>=$2 RETURNING object",
                          {PgText(blobId), PgInt(static_cast<int64_t>(offset))});
    t.Run("UPDATE blob_parts SET size=$2-start WHERE blob=$1 AND start<$2 AND start+size>$2",
          {PgText(blobId), PgInt(static_cast<int64_t>(offset))});
    t.Commit();
    std::vector<std::string> objects;
    for (int i = 0; i < gone.Rows(); ++i) objects.push_back(gone.Bytes(i, 0));
    return objects;
  });
}

}  // namespace kx::server
