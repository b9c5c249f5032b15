/*
 * Turns stored records and finished streams into the bytes of a reply. WriteListing puts a count
 * before each group of records and writes it even when the group is empty, so the order of the
 * calls is the wire format.
 */
#include "server/commands/wire.h"

#include "protocol/idfields.h"

namespace kx::server {

// Copies the bytes, so the result does not depend on the stream's lifetime.
std::vector<uint8_t> TakeBody(ByteStream& stream) {
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Length());
}

// Clamps instead of wrapping: -5 gives 0, and 4294967296 gives 4294967295 where a bare cast would
// give 0.
uint32_t WireTime(int64_t t) {
  if (t < 0) return 0;
  if (t > 0xFFFFFFFFll) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(t);
}

void WriteListing(ByteStream& out, const std::vector<FolderRecord>& folders, const std::vector<FileRecord>& files) {
  out.WriteInt32(static_cast<uint32_t>(folders.size()));
  for (const FolderRecord& f : folders) {
    out.WriteInt32(f.id);
    out.WriteInt32(f.attributes);
    out.WriteInt32(f.parent);
    out.WriteInt32(WireTime(f.createTime));
    out.WriteInt32(WireTime(f.modifyTime));
    out.WriteShortString(f.name);
  }
  out.WriteInt32(static_cast<uint32_t>(files.size()));
  for (const FileRecord& f : files) {
    WriteFileKey(out, f.key);
    out.WriteInt32(f.attributes);
    out.WriteInt32(f.size);
    out.WriteInt32(f.auxSize);
    out.WriteInt32(f.parent);
    out.WriteInt32(WireTime(f.createTime));
    out.WriteInt32(WireTime(f.modifyTime));
    out.WriteShortString(f.name);
    out.WriteShortString(f.remark);
    out.WriteShortString(f.description);
  }
}

}  // namespace kx::server
