// The parts of object-store contents on SQLite.
#include <mutex>

#include "server/store/sqlite.h"
#include "server/store/sqlite_store.h"

namespace kx::server {

std::vector<BlobPart> SqliteStore::BlobParts(const std::string& blobId) {
  std::vector<BlobPart> parts;
  ReadDo([&](SqliteDb& db) {
    SqliteStmt s(db, "SELECT start, size, object FROM blob_parts WHERE blob=?1 ORDER BY start");
    s.BindText(1, blobId);
    while (s.Step()) {
      parts.push_back(BlobPart{static_cast<uint64_t>(s.Int(0)), static_cast<uint64_t>(s.Int(1)), s.Bytes(2)});
    }
  });
  return parts;
}

// Parts may only be appended: the offset must equal the end of what is recorded, 0 for a new
// content. After parts of 8 and 8 bytes only offset 16 is accepted, so the list has neither gaps
// nor overlaps.
bool SqliteStore::AddBlobPart(const std::string& blobId, const BlobPart& part) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteTransaction t(*db_);
  SqliteStmt end(*db_, "SELECT COALESCE(MAX(start + size), 0) FROM blob_parts WHERE blob=?1");
  end.BindText(1, blobId);
  if (!end.Step() || static_cast<uint64_t>(end.Int(0)) != part.offset) return false;
  SqliteStmt i(*db_, "INSERT INTO blob_parts(blob, start, size, object) VALUES(?1, ?2, ?3, ?4)");
  i.BindText(1, blobId)
      .Bind(2, static_cast<int64_t>(part.offset))
      .Bind(3, static_cast<int64_t>(part.size))
      .BindText(4, part.object)
      .Run();
  t.Commit();
  return true;
}

// Forgets everything from offset on and returns the objects no longer recorded, for the caller to
// delete. With parts at 0, 10 and 20 of 10 bytes each, a cut at 15 returns the object at 20.
std::vector<std::string> SqliteStore::CutBlobParts(const std::string& blobId, uint64_t offset) {
  std::vector<std::string> objects;
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteTransaction t(*db_);
  SqliteStmt s(*db_, "SELECT object FROM blob_parts WHERE blob=?1 AND start>=?2");
  s.BindText(1, blobId).Bind(2, static_cast<int64_t>(offset));
  while (s.Step()) objects.push_back(s.Bytes(0));
  SqliteStmt d(*db_, "DELETE FROM blob_parts WHERE blob=?1 AND start>=?2");
  d.BindText(1, blobId).Bind(2, static_cast<int64_t>(offset)).Run();
  // Shortens the part that spans the cut, in the example the one at 10 to 5 bytes. Its object
  // keeps its full length, so the recorded size is what counts.
  SqliteStmt u(*db_, "UPDATE blob_parts SET size=?2-start WHERE blob=?1 AND start<?2 AND start+size>?2");
  u.BindText(1, blobId).Bind(2, static_cast<int64_t>(offset)).Run();
  t.Commit();
  return objects;
}

}  // namespace kx::server
