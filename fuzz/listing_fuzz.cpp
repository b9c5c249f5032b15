// Input: one control byte, then a listing reply's body as the service would send it. The body
// is decoded (own disk or a friend's shares), applied to a tree, and the own tree goes through
// the cache file's layout and back: what is read again must build the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/hostcore.h"
#include "model/diskdatamanager.h"
#include "model/localcache.h"
#include "protocol/listing.h"

namespace {

constexpr uint32_t kUin = 10001;

kx::HostCore* Core() {
  static kx::HostCore* core = [] {
    auto* c = new kx::HostCore();
    c->AddRef();
    c->SetUser(kUin, "me");
    return c;
  }();
  return core;
}

std::vector<uint8_t> OwnTree(kx::CKxDiskDataManager& manager) {
  return kx::BuildLocalListPlaintext(*manager.OwnRoot(), 7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  const uint8_t* body = data + 1;
  const size_t length = size - 1;
  kx::CKxDiskDataManager manager(Core(), "/nonexistent-kx-fuzz");

  if (control & 1) {
    // A friend's shares under the shared root.
    const kx::DiskListing listing = kx::DecodeSharedListing(body, length);
    manager.BuildSharedRoot({5});
    manager.ApplyFriendListing(manager.FindFriendFolder(5), listing);
    return 0;
  }
  const int32_t folder = (control & 2) ? 0 : kx::kWholeDisk;
  const kx::DiskListing listing = kx::DecodeDiskListing(body, length, folder);
  manager.ApplyRootListing(listing);
  const std::vector<uint8_t> plain = OwnTree(manager);

  uint8_t key[kx::kTeaKeySize];
  kx::MakeLocalListKey(kUin, key);
  const std::vector<uint8_t> stream = kx::EncodeLocalList(plain, key);
  uint32_t stamp = 0;
  kx::DiskListing back;
  if (!kx::DecodeLocalList(stream.data(), stream.size(), key, &stamp, &back) || stamp != 7) std::abort();
  back.folder = kx::kWholeDisk;
  kx::CKxDiskDataManager again(Core(), "/nonexistent-kx-fuzz");
  again.ApplyRootListing(back);
  if (OwnTree(again) != plain) std::abort();  // the cache round trip changed the tree
  return 0;
}
