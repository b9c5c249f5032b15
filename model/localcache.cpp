#include "model/localcache.h"

#include <cstring>

#include "protocol/bytestream.h"
#include "util/text.h"

namespace kx {
namespace {

constexpr bool kHostOrder = false;

// One walk from the own root: a folder's files and its sub-folders are listed when the
// folder is walked, then each sub-folder is walked in order. The root itself is not written.
void CollectForCache(const DiskItem& root, std::vector<const DiskItem*>* dirs, std::vector<const DiskItem*>* files) {
  std::vector<const DiskItem*> pending{&root};
  while (!pending.empty()) {
    const DiskItem* dir = pending.back();
    pending.pop_back();
    for (const auto& f : dir->files) files->push_back(f.get());
    for (const auto& d : dir->subDirs) dirs->push_back(d.get());
    // Pushed in reverse so that the first sub-folder is popped next. With A and B under the root
    // and A1 in A, the folders are listed A, B, A1 and the files as those of the root, A, A1, B.
    for (auto it = dir->subDirs.rbegin(); it != dir->subDirs.rend(); ++it) pending.push_back(it->get());
  }
}

}  // namespace

void MakeLocalListKeyFromDigits(std::string_view digits, uint8_t key[kTeaKeySize]) {
  // Short digits do not fill the key, so it is cleared first: 10001 gives five digit characters
  // and then zero bytes.
  std::memset(key, 0, kTeaKeySize);
  std::memcpy(key, digits.data(), digits.size() < kTeaKeySize ? digits.size() : kTeaKeySize);
}

void MakeLocalListKey(uint32_t uin, uint8_t key[kTeaKeySize]) { MakeLocalListKeyFromDigits(std::to_string(uin), key); }

std::vector<uint8_t> BuildLocalListPlaintext(const DiskItem& ownRoot, uint32_t stamp) {
  std::vector<const DiskItem*> dirs;
  std::vector<const DiskItem*> files;
  CollectForCache(ownRoot, &dirs, &files);

  ByteStream out(kHostOrder);
  out.WriteInt32(stamp);
  // Each count goes ahead of its records, since the reader has no other sign of where a group
  // ends.
  out.WriteInt32(static_cast<uint32_t>(dirs.size()));
  for (const DiskItem* d : dirs) {
    out.WriteInt32(d->DirId());
    out.WriteInt32(d->attributes);
    out.WriteInt32(d->parentId);
    out.WriteInt32(d->createTime);
    out.WriteInt32(d->modifyTime);
    out.WriteString(d->name);
  }
  out.WriteInt32(static_cast<uint32_t>(files.size()));
  for (const DiskItem* f : files) {
    out.WriteBytes(f->localKey.bytes, kItemIdSize);
    out.WriteInt32(f->attributes);
    out.WriteInt32(f->size);
    out.WriteInt32(f->auxSize);
    out.WriteInt32(f->parentId);
    out.WriteInt32(f->createTime);
    out.WriteInt32(f->modifyTime);
    out.WriteString(f->name);
    out.WriteString(f->remark);
    out.WriteString(f->description);
  }
  return std::vector<uint8_t>(out.Data(), out.Data() + out.Length());
}

// Every field is checked against the end before it is read; a count is never trusted to
// size anything.
bool ParseLocalListPlaintext(const uint8_t* data, size_t n, uint32_t* stamp, DiskListing* listing) {
  // Filled aside and moved out only at the end, so a cut stream leaves the caller's stamp and
  // listing as they were.
  DiskListing parsed;
  uint32_t storedStamp = 0;
  try {
    ByteStream in(kHostOrder);
    in.AttachSource(data, n, kHostOrder);
    storedStamp = in.ReadUInt32();
    const uint32_t dirCount = in.ReadUInt32();
    for (uint32_t i = 0; i < dirCount; ++i) {
      DiskDirEntry d;
      d.id = in.ReadUInt32();
      d.attributes = in.ReadUInt32();
      d.parentId = in.ReadUInt32();
      d.createTime = in.ReadUInt32();
      d.modifyTime = in.ReadUInt32();
      d.name = in.ReadString();
      parsed.dirs.push_back(std::move(d));
    }
    const uint32_t fileCount = in.ReadUInt32();
    for (uint32_t i = 0; i < fileCount; ++i) {
      DiskFileEntry f;
      f.key = ReadItemId(in);
      f.attributes = in.ReadUInt32();
      f.size = in.ReadUInt32();
      f.auxSize = in.ReadUInt32();
      f.parentId = in.ReadUInt32();
      f.createTime = in.ReadUInt32();
      f.modifyTime = in.ReadUInt32();
      f.name = in.ReadString();
      f.remark = in.ReadString();
      f.description = in.ReadString();
      parsed.files.push_back(std::move(f));
    }
  } catch (const ByteStreamError&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  *stamp = storedStamp;
  *listing = std::move(parsed);
  return true;
}

std::vector<uint8_t> EncodeLocalList(const std::vector<uint8_t>& plaintext, const uint8_t key[kTeaKeySize]) {
  // Room for the length field and for up to 17 bytes of growth under the cipher; the resize below
  // trims it to the real length.
  std::vector<uint8_t> stream(4 + plaintext.size() + 17);
  size_t cipherLength = 0;
  CipherEncrypt(plaintext.data(), plaintext.size(), key, stream.data() + 4, &cipherLength);
  // Lowest byte first: a length of 296 is written as 40, 1, 0, 0.
  for (int i = 0; i < 4; ++i) stream[i] = static_cast<uint8_t>(cipherLength >> (8 * i));
  stream.resize(4 + cipherLength);
  return stream;
}

bool DecodeLocalList(const uint8_t* stream, size_t n, const uint8_t key[kTeaKeySize], uint32_t* stamp,
                     DiskListing* listing) {
  if (n < 4) return false;
  const int32_t stored = static_cast<int32_t>(uint32_t{stream[0]} | (uint32_t{stream[1]} << 8) |
                                              (uint32_t{stream[2]} << 16) | (uint32_t{stream[3]} << 24));
  // A length with the top bit set has turned negative and is refused. The first test keeps n - 4
  // from wrapping; with n of 44, a length of 40 passes and 41 does not. Bytes past the ciphertext
  // are ignored.
  if (stored <= 0 || static_cast<size_t>(stored) > n - 4) return false;
  const size_t length = static_cast<size_t>(stored);
  std::vector<uint8_t> plain(length + 32);
  // Goes in as the room available and comes back as the plaintext's length, which is what the
  // parser is given.
  size_t plainLength = plain.size();
  if (!CipherDecrypt(stream + 4, length, key, plain.data(), &plainLength)) return false;
  return ParseLocalListPlaintext(plain.data(), plainLength, stamp, listing);
}

std::vector<uint8_t> EncodeNotepadSettings(const NotepadSettingsRecord& record) {
  ByteStream out(kHostOrder);
  out.WriteString(record.formatTag);
  out.WriteBytes(record.font, kLogFontSize);
  out.WriteInt32(record.textColor);
  out.WriteInt32(record.backColor);
  out.WriteByte(record.alpha);
  out.WriteByte(record.opaqueOnHover ? 'Y' : 'N');
  return std::vector<uint8_t>(out.Data(), out.Data() + out.Length());
}

bool DecodeNotepadSettings(const uint8_t* data, size_t n, std::string_view ourTag, NotepadSettingsRecord* record) {
  // Read into a copy: a cut record must leave the caller's defaults whole, not half replaced.
  NotepadSettingsRecord read;
  try {
    ByteStream in(kHostOrder);
    in.AttachSource(data, n, kHostOrder);
    read.formatTag = in.ReadString();
    if (CompareNoCase(ourTag, read.formatTag) < 0) return false;  // written by a newer format
    in.ReadBytes(read.font, kLogFontSize);
    read.textColor = in.ReadUInt32();
    read.backColor = in.ReadUInt32();
    read.alpha = in.ReadByte();
    read.opaqueOnHover = in.ReadByte() == 'Y';
  } catch (const ByteStreamError&) {
    return false;
  }
  *record = read;
  return true;
}

}  // namespace kx
