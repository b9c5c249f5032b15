#include "server/commands/wire.h"

#include <cstring>

namespace kx::server {

std::vector<uint8_t> TakeBody(ByteStream& stream) {
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Length());
}

bool DecodeFileKey(const uint8_t field[kIdFieldSize], std::string* key) {
  size_t n = 0;
  while (n < kIdFieldSize && field[n] >= 0x21 && field[n] <= 0x7E) ++n;
  if (n == 0) return false;
  for (size_t i = n; i < kIdFieldSize; ++i) {
    if (field[i] != 0) return false;
  }
  key->assign(reinterpret_cast<const char*>(field), n);
  return true;
}

bool DecodeFolderField(const uint8_t field[kIdFieldSize], uint32_t* folder) {
  size_t n = 0;
  uint64_t v = 0;
  while (n < kIdFieldSize && field[n] >= '0' && field[n] <= '9') {
    v = v * 10 + (field[n] - '0');
    if (v > 0xFFFFFFFFull) return false;
    ++n;
  }
  if (n == 0) return false;
  for (size_t i = n; i < kIdFieldSize; ++i) {
    if (field[i] != 0) return false;
  }
  *folder = static_cast<uint32_t>(v);
  return true;
}

void WriteFolderField(ByteStream& out, uint32_t folder) { out.WriteFixedText(std::to_string(folder), kIdFieldSize); }

void WriteFileKey(ByteStream& out, const std::string& key) { out.WriteFixedText(key, kIdFieldSize); }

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
