// The listing reply decoded by the test itself, strictly: every byte must be accounted for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/native/server/support/bytes.h"

namespace kx::servertest {

struct ListedFolder {
  uint32_t id, attributes, parent, createTime, modifyTime;
  std::string name;
};

struct ListedFile {
  std::string key;  // the 30-byte field up to its first zero
  Bytes field;      // all 30 bytes
  uint32_t attributes, size, auxSize, parent, createTime, modifyTime;
  std::string name, remark, description;
};

struct Listing {
  std::vector<ListedFolder> folders;
  std::vector<ListedFile> files;
  const ListedFolder* Folder(uint32_t id) const;
  const ListedFile* File(const std::string& key) const;
  const ListedFile* FileNamed(const std::string& name) const;
};

// False when a field runs past the body or bytes are left over.
bool ParseListing(const Bytes& body, Listing* out);

}  // namespace kx::servertest
