// Direct edits of a stopped or running kxdiskd's database, for states a client cannot reach
// quickly (folder numbers above 9999).
#pragma once

#include <cstdint>
#include <string>

namespace kx::servertest {

// Writes the counter the server makes folder numbers from; the server reads it per request.
bool SetNextFolder(const std::string& db, uint32_t uin, uint32_t next);

// What PRAGMA integrity_check answers ("ok"); empty when the file cannot be read.
std::string IntegrityCheck(const std::string& db);

}  // namespace kx::servertest
