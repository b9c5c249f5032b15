// Encoding of reply bodies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/bytestream.h"
#include "server/store/records.h"

namespace kx::server {

std::vector<uint8_t> TakeBody(ByteStream& stream);

// Seconds since 1970 as the 32-bit field of the wire.
uint32_t WireTime(int64_t t);

// folderCount, folder records, fileCount, file records.
void WriteListing(ByteStream& out, const std::vector<FolderRecord>& folders, const std::vector<FileRecord>& files);

}  // namespace kx::server
