/*
 * Turns the body of a listing reply into a DiskListing. Both public decoders share one pass that
 * reads folders first and then files, each block led by its count. The disk variant then records
 * the requested folder and fills in system folders. Names from the client's string table take
 * precedence over those on the wire.
 */
#include "protocol/listing.h"

#include <algorithm>

#include "platform/strings.h"
#include "protocol/bytestream.h"

namespace kx {
namespace {

// The client's names of the system folders, by string id.
struct SystemName {
  uint32_t folder;
  uint32_t stringId;
};

constexpr SystemName kSystemNames[] = {
    {0, 22866},  {1, 22871},  {2, 22872},  {3, 22873},  {17, 24002}, {18, 57639},
    {19, 24001}, {20, 57640}, {21, 57641}, {22, 57646}, {23, 57852}, {50, 57642},
};

constexpr uint32_t kAssistantFolder = 17;
constexpr uint32_t kAddedAttributes = 17;

bool HasFolder(const DiskListing& listing, uint32_t id) {
  return std::any_of(listing.dirs.begin(), listing.dirs.end(), [id](const DiskDirEntry& f) { return f.id == id; });
}

void AddSystemFolder(DiskListing* listing, uint32_t id, uint32_t parent) {
  // A folder the service did send stays as it came, with its own parent, times and attributes.
  if (HasFolder(*listing, id)) return;
  DiskDirEntry f;
  f.id = id;
  f.parentId = parent;
  f.attributes = kAddedAttributes;
  f.name = SystemFolderName(id);
  listing->dirs.push_back(f);
}

// Reads records until one runs past the body; `shared` drops the description.
DiskListing Decode(const uint8_t* body, size_t length, bool shared) {
  DiskListing listing;
  ByteStream in;
  in.AttachSource(body, length, true);
  try {
    const uint32_t folderCount = in.ReadUInt32();
    // The count only bounds the loop and reserves nothing. A count of 1000 over three whole
    // records yields three folders, and the error that ends the loop skips the file block too.
    for (uint32_t i = 0; i < folderCount; ++i) {
      DiskDirEntry f;
      f.id = in.ReadUInt32();
      f.attributes = in.ReadUInt32();
      f.parentId = in.ReadUInt32();
      f.createTime = in.ReadUInt32();
      f.modifyTime = in.ReadUInt32();
      f.name = in.ReadShortString();
      // Tested after all fields are read, so the stream already stands at the next record. An
      // entry that is its own parent, such as id 0 under 0, is left out.
      if (f.id == f.parentId) continue;
      std::string system = SystemFolderName(f.id);
      if (!system.empty()) f.name = system;
      listing.dirs.push_back(std::move(f));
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
      f.name = in.ReadShortString();
      f.remark = in.ReadShortString();
      f.description = in.ReadShortString();
      // The field still has to be read, or the next record would start in the wrong place.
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
    if (s.folder == folder) return LoadKxString(s.stringId);
  }
  return std::string();
}

DiskListing DecodeDiskListing(const uint8_t* body, size_t length, int32_t listingFolder) {
  DiskListing listing = Decode(body, length, false);
  listing.folder = listingFolder;
  if (listingFolder == kWholeDisk) {
    // Even an empty body gives five folders here: 17 under 0, then 18, 19, 20 and 22 under 17.
    AddSystemFolder(&listing, kAssistantFolder, 0);
    for (uint32_t id : {18u, 19u, 20u, 22u}) AddSystemFolder(&listing, id, kAssistantFolder);
  }
  return listing;
}

DiskListing DecodeSharedListing(const uint8_t* body, size_t length) { return Decode(body, length, true); }

}  // namespace kx
