// Row readers and the locks every part of the PostgreSQL store shares.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "server/store/pg.h"
#include "server/store/records.h"

namespace kx::server::pgrows {

#define KX_PG_FOLDER_COLUMNS "id, parent, attributes, ctime, mtime, name, remark"
#define KX_PG_FILE_COLUMNS \
  "key, parent, attributes, size, aux_size, link, blob, ctime, mtime, name, remark, description, extra"

inline FolderRecord ReadFolder(const PgResult& r, int row) {
  FolderRecord f;
  f.id = static_cast<uint32_t>(r.Int(row, 0));
  f.parent = static_cast<uint32_t>(r.Int(row, 1));
  f.attributes = static_cast<uint32_t>(r.Int(row, 2));
  f.createTime = r.Int(row, 3);
  f.modifyTime = r.Int(row, 4);
  f.name = r.Bytes(row, 5);
  f.remark = r.Bytes(row, 6);
  return f;
}

inline FileRecord ReadFile(const PgResult& r, int row) {
  FileRecord f;
  f.key = r.Bytes(row, 0);
  f.parent = static_cast<uint32_t>(r.Int(row, 1));
  f.attributes = static_cast<uint32_t>(r.Int(row, 2));
  f.size = static_cast<uint32_t>(r.Int(row, 3));
  f.auxSize = static_cast<uint32_t>(r.Int(row, 4));
  f.link = r.Int(row, 5) != 0;
  f.blobId = r.Bytes(row, 6);
  f.createTime = r.Int(row, 7);
  f.modifyTime = r.Int(row, 8);
  f.name = r.Bytes(row, 9);
  f.remark = r.Bytes(row, 10);
  f.description = r.Bytes(row, 11);
  f.extra = r.Bytes(row, 12);
  return f;
}

// Takes the row lock of uin's disk for the rest of the transaction: every change of one disk,
// on any node, waits here for the one before it. False when the user has no disk.
inline bool LockDisk(PgTx& t, uint32_t uin) {
  return !t.Run("SELECT 1 FROM disks WHERE uin=$1 FOR UPDATE", {PgInt(uin)}).Empty();
}

inline std::optional<FolderRecord> FolderIn(PgConn& c, uint32_t uin, uint32_t id) {
  PgResult r = c.Run("SELECT " KX_PG_FOLDER_COLUMNS " FROM folders WHERE uin=$1 AND id=$2", {PgInt(uin), PgInt(id)});
  if (r.Empty()) return std::nullopt;
  return ReadFolder(r, 0);
}

inline std::optional<FileRecord> FileIn(PgConn& c, uint32_t uin, const std::string& key) {
  PgResult r = c.Run("SELECT " KX_PG_FILE_COLUMNS " FROM files WHERE uin=$1 AND key=$2", {PgInt(uin), PgText(key)});
  if (r.Empty()) return std::nullopt;
  return ReadFile(r, 0);
}

// The stamp doubles as a time for the client, so it never falls behind the clock.
inline uint32_t AdvanceStamp(PgTx& t, uint32_t uin, int64_t now) {
  PgResult r = t.Run("UPDATE disks SET stamp = GREATEST(stamp + 1, $2::bigint) WHERE uin=$1 RETURNING stamp",
                     {PgInt(uin), PgInt(now)});
  return r.Empty() ? 0 : static_cast<uint32_t>(r.Int(0, 0));
}

inline std::string HashBytes(const std::vector<uint8_t>& hash) {
  return std::string(reinterpret_cast<const char*>(hash.data()), hash.size());
}

}  // namespace kx::server::pgrows
