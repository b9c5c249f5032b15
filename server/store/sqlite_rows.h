// Column lists and row readers of the folder and file tables, for every part of the SQLite store.
#pragma once

#include <string>

#include "server/store/records.h"
#include "server/store/sqlite.h"

namespace kx::server {

// ReadFolder takes these by position, 0 for id up to 6 for remark, so a column added or moved here
// must change there too.
constexpr char kFolderColumns[] = "id, parent, attributes, ctime, mtime, name, remark";
// The owner and the row number are left out, so a reader that needs either must select it itself.
constexpr char kFileColumns[] =
    "key, parent, attributes, size, aux_size, link, blob, ctime, mtime, name, remark, description, extra";

inline FolderRecord ReadFolder(const SqliteStmt& s) {
  FolderRecord f;
  f.id = static_cast<uint32_t>(s.Int(0));
  f.parent = static_cast<uint32_t>(s.Int(1));
  f.attributes = static_cast<uint32_t>(s.Int(2));
  f.createTime = s.Int(3);
  f.modifyTime = s.Int(4);
  f.name = s.Bytes(5);
  f.remark = s.Bytes(6);
  return f;
}

// Needs a statement already stepped onto a row that selects kFileColumns first. Any nonzero link
// value reads as true.
inline FileRecord ReadFile(const SqliteStmt& s) {
  FileRecord f;
  f.key = s.Bytes(0);
  f.parent = static_cast<uint32_t>(s.Int(1));
  f.attributes = static_cast<uint32_t>(s.Int(2));
  f.size = static_cast<uint32_t>(s.Int(3));
  f.auxSize = static_cast<uint32_t>(s.Int(4));
  f.link = s.Int(5) != 0;
  f.blobId = s.Bytes(6);
  f.createTime = s.Int(7);
  f.modifyTime = s.Int(8);
  f.name = s.Bytes(9);
  f.remark = s.Bytes(10);
  f.description = s.Bytes(11);
  f.extra = s.Bytes(12);
  return f;
}

// Head and tail must bring the spaces around the column list, as nothing is added between the
// parts.
inline std::string Sql(const char* head, const char* columns, const char* tail) {
  return std::string(head) + columns + tail;
}

}  // namespace kx::server
