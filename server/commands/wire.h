// Encoding of reply bodies and decoding of the fields that requests carry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/bytestream.h"
#include "server/store/records.h"

namespace kx::server {

constexpr size_t kIdFieldSize = 30;

std::vector<uint8_t> TakeBody(ByteStream& stream);

// A file key field: the printable key, then only zero bytes. False for anything else.
bool DecodeFileKey(const uint8_t field[kIdFieldSize], std::string* key);
// A folder field: the decimal text of the number, then only zero bytes.
bool DecodeFolderField(const uint8_t field[kIdFieldSize], uint32_t* folder);
// The whole decimal text, zero-padded to 30 bytes.
void WriteFolderField(ByteStream& out, uint32_t folder);
void WriteFileKey(ByteStream& out, const std::string& key);

// Seconds since 1970 as the 32-bit field of the wire.
uint32_t WireTime(int64_t t);

// folderCount, folder records, fileCount, file records.
void WriteListing(ByteStream& out, const std::vector<FolderRecord>& folders, const std::vector<FileRecord>& files);

}  // namespace kx::server
