/*
 * Looks a string up by id in a UTF-8 table and returns it through Gbk, or empty for an unknown id.
 */
#include "platform/strings.h"
#include "platform/strings_table.h"
#include "platform/textcodec.h"

namespace kx {

std::string LoadKxString(uint32_t id) {
  for (size_t i = 0; i < kStringTableSize; ++i) {
    if (kStringTable[i].id == id) return Gbk(kStringTable[i].utf8);
  }
  return std::string();
}

}  // namespace kx
