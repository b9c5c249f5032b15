// Handlers of sharing, copies from shares, links, online play, mail and portraits.
#pragma once

#include "server/commands/context.h"
#include "server/store/records.h"

namespace kx::server {

// share_commands.cpp
void HandleGetSharers(Services&, SessionState&, const Request&, Done);
void HandleListShared(Services&, SessionState&, const Request&, Done);
void HandleGetShareUsers(Services&, SessionState&, const Request&, Done);
void HandleSetShareUsers(Services&, SessionState&, const Request&, Done);
void HandleCopyFromShare(Services&, SessionState&, const Request&, Done);
// A delete of a friend's folder: its id field carries the friend's number.
Response LeaveShare(Services&, const SessionState&, const ItemRef& item);

// link_commands.cpp
void HandleDownloadLink(Services&, SessionState&, const Request&, Done);
void HandlePlayOnline(Services&, SessionState&, const Request&, Done);

// mail_commands.cpp
void HandleSendMail(Services&, SessionState&, const Request&, Done);

// portrait_commands.cpp
void HandlePutPortrait(Services&, SessionState&, const Request&, Done);
void HandleActivatePortrait(Services&, SessionState&, const Request&, Done);

}  // namespace kx::server
