// Input: one control byte, then the bytes of a cache file's stream as a damaged or crafted
// file may hold them: the enciphered own tree, its plaintext, or the notepad's settings. What
// is read must apply to a tree without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/hostcore.h"
#include "model/diskdatamanager.h"
#include "model/localcache.h"

namespace {

kx::HostCore* Core() {
  static kx::HostCore* core = [] {
    auto* c = new kx::HostCore();
    c->AddRef();
    c->SetUser(10001, "me");
    return c;
  }();
  return core;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* bytes = data + 1;
  const size_t n = size - 1;
  uint32_t stamp = 0;
  kx::DiskListing listing;
  bool read = false;
  switch (data[0] % 3) {
    case 0: {
      uint8_t key[kx::kTeaKeySize];
      kx::MakeLocalListKey(10001, key);
      read = kx::DecodeLocalList(bytes, n, key, &stamp, &listing);
      break;
    }
    case 1:
      read = kx::ParseLocalListPlaintext(bytes, n, &stamp, &listing);
      break;
    default: {
      kx::NotepadSettingsRecord record;
      if (kx::DecodeNotepadSettings(bytes, n, kx::kNotepadFormatTag, &record)) {
        const std::vector<uint8_t> again = kx::EncodeNotepadSettings(record);
        kx::NotepadSettingsRecord second;
        if (!kx::DecodeNotepadSettings(again.data(), again.size(), kx::kNotepadFormatTag, &second)) std::abort();
      }
      return 0;
    }
  }
  if (!read) return 0;
  listing.folder = -1;
  kx::CKxDiskDataManager manager(Core(), "/nonexistent-kx-fuzz");
  manager.ApplyRootListing(listing);
  (void)kx::BuildLocalListPlaintext(*manager.OwnRoot(), stamp);
  return 0;
}
