// DiskPasswordStore: the digests of the disk password the user entered and the one waiting
// to be set, and their enciphered forms for the wire. The key is rebuilt from the login
// signature at each use and wiped afterwards; nothing here is ever traced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/hostapi.h"
#include "util/md5.h"

namespace kx {

// Room for an enciphered digest (32 bytes in practice).
constexpr size_t kPasswordCipherCapacity = 256;
// The text that, as a new password, means "remove the protection".
constexpr const char kRemovePasswordText[] = "TOLV";

class DiskPasswordStore {
 public:
  DiskPasswordStore() = default;
  ~DiskPasswordStore();
  DiskPasswordStore(const DiskPasswordStore&) = delete;
  DiskPasswordStore& operator=(const DiskPasswordStore&) = delete;

  void AttachCore(IKxCore* core) { core_ = core; }

  void SetCurrentPassword(const std::string& text);
  // "TOLV" gives 16 zero bytes: the protection is to be removed.
  void SetNewPassword(const std::string& text);
  // Compares the text's digest (as SetNewPassword makes it) with the current one, then
  // zeroes the new digest.
  bool CheckPassword(const std::string& text);
  bool IsPasswordEmpty() const;
  // The enciphered digest into `out` (kPasswordCipherCapacity bytes); its length, 0 when
  // the digest is empty. The caller wipes `out` after use.
  size_t GetCurrentCipher(uint8_t* out) const;
  size_t GetNewCipher(uint8_t* out) const;
  // Current := new when a new digest exists; whether it did.
  bool CommitNewPassword();

 private:
  struct Digest {
    bool present = false;
    uint8_t bytes[kMd5Size] = {};
    bool Empty() const;
  };

  static void DigestOf(const std::string& text, bool removalWord, Digest* out);
  size_t Encipher(const Digest& digest, uint8_t* out) const;

  IKxCore* core_ = nullptr;
  Digest current_;
  Digest new_;
};

}  // namespace kx
