#include "protocol/listing.h"

#include <algorithm>

#include "platform/textcodec.h"
#include "protocol/bytestream.h"

namespace kx {
namespace {

struct SystemName {
  uint32_t folder;
  const char* utf8;
};

constexpr SystemName kSystemNames[] = {
    {0, "我的网络硬盘"}, {1, "我的文档"},    {2, "我的图片"},  {3, "我的多媒体"},  {17, "个人助理"}, {18, "网络收藏夹"},
    {19, "网络记事本"},  {20, "自定义表情"}, {21, "聊天记录"}, {22, "自定义头像"}, {23, "数据备份"}, {50, "其他"},
};

constexpr uint32_t kAssistantFolder = 17;
constexpr uint32_t kAddedAttributes = 17;

bool HasFolder(const DiskListing& listing, uint32_t id) {
  return std::any_of(listing.folders.begin(), listing.folders.end(),
                     [id](const ListingFolder& f) { return f.id == id; });
}

void AddSystemFolder(DiskListing* listing, uint32_t id, uint32_t parent) {
  if (HasFolder(*listing, id)) return;
  ListingFolder f;
  f.id = id;
  f.parentId = parent;
  f.attributes = kAddedAttributes;
  f.name = SystemFolderName(id);
  listing->folders.push_back(f);
}

// Reads records until one runs past the body; `shared` drops the description.
DiskListing Decode(const uint8_t* body, size_t length, bool shared) {
  DiskListing listing;
  ByteStream in;
  in.AttachSource(body, length, true);
  try {
    const uint32_t folderCount = in.ReadUInt32();
    for (uint32_t i = 0; i < folderCount; ++i) {
      ListingFolder f;
      f.id = in.ReadUInt32();
      f.attributes = in.ReadUInt32();
      f.parentId = in.ReadUInt32();
      f.createTime = in.ReadUInt32();
      f.modifyTime = in.ReadUInt32();
      f.name = in.ReadShortString();
      if (f.id == f.parentId) continue;
      std::string system = SystemFolderName(f.id);
      if (!system.empty()) f.name = system;
      listing.folders.push_back(std::move(f));
    }
    const uint32_t fileCount = in.ReadUInt32();
    for (uint32_t i = 0; i < fileCount; ++i) {
      ListingFile f;
      f.key = ReadItemId(in);
      f.attributes = in.ReadUInt32();
      f.size = in.ReadUInt32();
      f.auxSize = in.ReadUInt32();
      f.parentId = in.ReadUInt32();
      f.createTime = in.ReadUInt32();
      f.modifyTime = in.ReadUInt32();
      f.name = in.ReadShortString();
      f.remark = in.ReadShortString();
      f.description = in.ReadShortString();
      if (shared) f.description.clear();
      listing.files.push_back(std::move(f));
    }
  } catch (const ByteStreamError&) {
    // Cut short: what was whole is kept.
  }
  return listing;
}

}  // namespace

std::string SystemFolderName(uint32_t folder) {
  for (const SystemName& s : kSystemNames) {
    if (s.folder != folder) continue;
    std::string gbk;
    return Utf8ToGbk(s.utf8, &gbk) ? gbk : std::string();
  }
  return std::string();
}

DiskListing DecodeDiskListing(const uint8_t* body, size_t length, int32_t listingFolder) {
  DiskListing listing = Decode(body, length, false);
  if (listingFolder == kWholeDisk) {
    AddSystemFolder(&listing, kAssistantFolder, 0);
    for (uint32_t id : {18u, 19u, 20u, 22u}) AddSystemFolder(&listing, id, kAssistantFolder);
  }
  return listing;
}

DiskListing DecodeSharedListing(const uint8_t* body, size_t length) { return Decode(body, length, true); }

}  // namespace kx
