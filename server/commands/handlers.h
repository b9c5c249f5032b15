// The command handlers, one file per group.
#pragma once

#include <string>

#include "protocol/bytestream.h"
#include "server/commands/context.h"
#include "server/store/records.h"

namespace kx::server {

// Reads the request body in network order; a read past the end throws ByteStreamError.
inline void AttachBody(ByteStream& in, const Request& r) { in.AttachSource(r.body, r.length, true); }

uint32_t ResultOf(StoreStatus status);
// The 16-byte digest out of a password cipher keyed with the session's signature.
bool OpenPasswordCipher(const SessionState& state, const std::string& cipher, uint8_t digest[16]);

// session_commands.cpp
void HandleKeepAlive(Services&, SessionState&, const Request&, Done);
void HandleServerList(Services&, SessionState&, const Request&, Done);

// login_commands.cpp
void HandleLogin(Services&, SessionState&, const Request&, Done);
void HandleServiceInfo(Services&, SessionState&, const Request&, Done);
void HandleOpenService(Services&, SessionState&, const Request&, Done);

// disk_commands.cpp
void HandleListDisk(Services&, SessionState&, const Request&, Done);
void HandleCreateItem(Services&, SessionState&, const Request&, Done);
void HandleDeleteItem(Services&, SessionState&, const Request&, Done);
void HandleRenameItem(Services&, SessionState&, const Request&, Done);
void HandleMoveItem(Services&, SessionState&, const Request&, Done);
void HandleSetRemark(Services&, SessionState&, const Request&, Done);

// transfer_commands.cpp
void HandleUploadQuery(Services&, SessionState&, const Request&, Done);
void HandleUploadFinish(Services&, SessionState&, const Request&, Done);
void HandleDownloadServer(Services&, SessionState&, const Request&, Done);
void HandleDownloadData(Services&, SessionState&, const Request&, Done);

// password_commands.cpp
void HandleDiskPassword(Services&, SessionState&, const Request&, Done);
// A disk-password digest checked against the stored record under the user's throttle; `then`
// runs on a worker thread. This one returns false, and never calls `then`, when the check
// may not run now.
bool TryCheckDiskPassword(Services& services, uint32_t uin, const uint8_t digest[16], const std::string& record,
                          std::function<void(bool)> then);

}  // namespace kx::server
