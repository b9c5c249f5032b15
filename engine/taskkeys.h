// A file's 30-byte key as a task carries it in one of its text fields.
#pragma once

#include <algorithm>
#include <string>

#include "protocol/itemid.h"

namespace kx {

inline std::string KeyText(const ItemId& key) {
  return std::string(reinterpret_cast<const char*>(key.bytes), kItemIdSize);
}

inline ItemId KeyOf(const std::string& text) {
  ItemId id;
  std::copy_n(text.data(), std::min(text.size(), kItemIdSize), id.bytes);
  return id;
}

}  // namespace kx
