/*
 * Keeps MD5 digests of the current and the new password and gives them out enciphered under the
 * login signature. A new password is set first and becomes current only through CommitNewPassword.
 * Temporary digests and signatures are wiped after use.
 */
#include "protocol/diskpassword.h"

#include <cstring>

#include "protocol/signature.h"
#include "util/cipher.h"

namespace kx {

// Empty means absent or all zero bytes, the form DigestOf gives the removal word.
bool DiskPasswordStore::Digest::Empty() const {
  if (!present) return true;
  uint8_t any = 0;
  for (uint8_t b : bytes) any |= b;
  return any == 0;
}

DiskPasswordStore::~DiskPasswordStore() {
  WipeBytes(&current_, sizeof current_);
  WipeBytes(&new_, sizeof new_);
}

void DiskPasswordStore::DigestOf(const std::string& text, bool removalWord, Digest* out) {
  out->present = true;
  // The removal word counts for new and typed passwords; SetCurrentPassword hashes it like
  // ordinary text.
  if (removalWord && text == kRemovePasswordText) {
    std::memset(out->bytes, 0, kMd5Size);
    return;
  }
  Md5Digest(text.data(), text.size(), out->bytes);
}

void DiskPasswordStore::SetCurrentPassword(const std::string& text) { DigestOf(text, false, &current_); }

void DiskPasswordStore::SetNewPassword(const std::string& text) { DigestOf(text, true, &new_); }

bool DiskPasswordStore::CheckPassword(const std::string& text) {
  Digest typed;
  DigestOf(text, true, &typed);
  // No current digest compares as 16 zero bytes. Every byte is looked at, whatever differs.
  uint8_t differ = 0;
  for (size_t i = 0; i < kMd5Size; ++i) differ |= typed.bytes[i] ^ (current_.present ? current_.bytes[i] : 0);
  WipeBytes(&typed, sizeof typed);
  // A check overwrites any pending new password, so SetNewPassword must come after it and before
  // the commit.
  new_.present = true;
  WipeBytes(new_.bytes, sizeof new_.bytes);
  return differ == 0;
}

bool DiskPasswordStore::IsPasswordEmpty() const { return current_.Empty(); }

size_t DiskPasswordStore::Encipher(const Digest& digest, uint8_t* out) const {
  // An empty digest yields length 0 and leaves out untouched; otherwise out needs room for
  // kPasswordCipherCapacity bytes.
  if (digest.Empty()) return 0;
  uint8_t signature[kSignatureSize];
  ReadLoginSignature(core_, signature);
  size_t length = 0;
  static_assert(kMd5Size + 17 <= kPasswordCipherCapacity, "cipher room");
  CipherEncrypt(digest.bytes, kMd5Size, signature, out, &length);  // key: the first 16 bytes
  WipeBytes(signature, sizeof signature);
  return length;
}

size_t DiskPasswordStore::GetCurrentCipher(uint8_t* out) const { return Encipher(current_, out); }

size_t DiskPasswordStore::GetNewCipher(uint8_t* out) const { return Encipher(new_, out); }

bool DiskPasswordStore::CommitNewPassword() {
  // Without a pending password the current one stays as it is.
  if (!new_.present) return false;
  current_ = new_;
  WipeBytes(&new_, sizeof new_);
  return true;
}

}  // namespace kx
