// The 30-byte id fields of requests and replies as the service reads and writes them: a file
// key (printable text) or a folder (decimal text), each followed by zero bytes only.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/itemid.h"

namespace kx {

class ByteStream;

// A file key field: the printable key, then only zero bytes. False for anything else.
bool DecodeFileKey(const uint8_t field[kItemIdSize], std::string* key);
// A folder field: the decimal text of the number, then only zero bytes.
bool DecodeFolderField(const uint8_t field[kItemIdSize], uint32_t* folder);
// The whole decimal text, zero-padded to 30 bytes.
void WriteFolderField(ByteStream& out, uint32_t folder);
void WriteFileKey(ByteStream& out, const std::string& key);

}  // namespace kx
