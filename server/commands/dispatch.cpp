/*
 * Looks up each request's command in a fixed table, decides whether the session may run it now,
 * and calls its handler. Dispatch does the lookup first, then asks GateCommand with the current
 * time, and only then runs the handler, turning exceptions that leave it into error replies.
 * GateCommand reads the log-in, expiry, level and password fields of SessionState and changes none
 * of them. ResultOf is the shared translation from a store status to the result code sent to the
 * client.
 */
#include "server/commands/dispatch.h"

#include "protocol/command_ids.h"
#include "protocol/results.h"
#include "server/commands/handlers.h"
#include "server/commands/peer_log.h"
#include "server/commands/share_handlers.h"
#include "server/log.h"

namespace kx::server {
namespace {

using Handler = void (*)(Services&, SessionState&, const Request&, Done);

struct Route {
  uint32_t command;
  const char* name;
  Handler handler;  // null: streamed by the session
};

// FindRoute scans from the top and takes the first match, so a command number should have one row.
// A command without a row is answered as unknown before GateCommand sees it.
const Route kRoutes[] = {
    {CMD_KEEPALIVE, "keep-alive", HandleKeepAlive},
    {CMD_LOGIN, "login", HandleLogin},
    {CMD_DISK_PASSWORD, "disk-password", HandleDiskPassword},
    {CMD_GET_SERVER_LIST, "server-list", HandleServerList},
    {CMD_LIST_DISK, "list", HandleListDisk},
    {CMD_CREATE_ITEM, "create", HandleCreateItem},
    {CMD_DELETE_ITEM, "delete", HandleDeleteItem},
    {CMD_RENAME_ITEM, "rename", HandleRenameItem},
    {CMD_MOVE_ITEM, "move", HandleMoveItem},
    {CMD_SET_REMARK, "remark", HandleSetRemark},
    {CMD_UPLOAD_DATA, "upload-data", nullptr},  // streamed by the session
    {CMD_DOWNLOAD_DATA, "download", HandleDownloadData},
    {CMD_UPLOAD_QUERY, "upload-query", HandleUploadQuery},
    {CMD_UPLOAD_FINISH, "upload-finish", HandleUploadFinish},
    {CMD_GET_SERVICE_INFO, "service-info", HandleServiceInfo},
    {CMD_OPEN_SERVICE, "open-service", HandleOpenService},
    {CMD_GET_DOWNLOAD_SERVER, "download-server", HandleDownloadServer},
    {CMD_GET_SHARERS, "sharers", HandleGetSharers},
    {CMD_LIST_SHARED, "list-shared", HandleListShared},
    {CMD_GET_SHARE_USERS, "share-users", HandleGetShareUsers},
    {CMD_SET_SHARE_USERS, "set-share", HandleSetShareUsers},
    {CMD_PLAY_ONLINE, "play", HandlePlayOnline},
    {CMD_SEND_MAIL, "mail", HandleSendMail},
    {CMD_COPY_FROM_SHARE, "copy-from-share", HandleCopyFromShare},
    {CMD_GET_DOWNLOAD_LINK, "download-link", HandleDownloadLink},
    {CMD_ACTIVATE_PORTRAIT, "activate-portrait", HandleActivatePortrait},
    {CMD_PUT_PORTRAIT, "put-portrait", HandlePutPortrait},
};

const Route* FindRoute(uint32_t command) {
  for (const Route& r : kRoutes) {
    if (r.command == command) return &r;
  }
  return nullptr;
}

}  // namespace

// Never null, even for a number without a row, so the result can go straight into a %s format.
const char* CommandName(uint32_t command) {
  const Route* r = FindRoute(command);
  return r ? r->name : "unknown";
}

// The tests run from top to bottom and the first that applies decides, so their order is part of
// the rule.
uint32_t GateCommand(const SessionState& state, uint32_t command, int64_t now) {
  // Log-in passes ahead of the expiry test because it is how an expired session gets a new
  // signature.
  if (command == CMD_LOGIN) return kResultOk;
  // The last valid moment is expires - 1: with expires at 1000, a request at 999 passes and one at
  // 1000 is refused. Standing above the keep-alive test, this also stops keep-alives from
  // prolonging an expired session.
  if (state.loggedIn && now >= state.expires) return kResultBadSignature;
  if (command == CMD_KEEPALIVE) return kResultOk;
  if (!state.loggedIn) return command == CMD_GET_SERVER_LIST ? kResultOk : kResultNotLoggedIn;
  // These two must pass before the level test, since an account at level 0 needs them to open the
  // service.
  if (command == CMD_GET_SERVICE_INFO || command == CMD_OPEN_SERVICE) return kResultOk;
  if (state.level == 0) return command == CMD_GET_SERVER_LIST ? kResultOk : kResultServiceNotOpen;
  // A session at level 1 with a protected disk and no verified password gets
  // kResultPasswordRequired for a listing, but may still send the password itself.
  if (state.protectedDisk && !state.verified && command != CMD_DISK_PASSWORD) return kResultPasswordRequired;
  return kResultOk;
}

void Dispatch(Services& services, SessionState& state, const Request& request, Done done) {
  const uint32_t command = request.header.command;
  const Route* route = FindRoute(command);
  if (!route) {
    PeerLog(services, state, "unknown command %u", command);
    done(MakeResponse(command, kResultUnknownCommand));
    return;
  }
  if (uint32_t refused = GateCommand(state, command, services.now()); refused != kResultOk) {
    PeerLog(services, state, "%s refused (%u)", route->name, refused);
    Response r = MakeResponse(command, refused);
    r.close = refused == kResultBadSignature;
    done(std::move(r));
    return;
  }
  // Must stay ahead of the call below, which would otherwise go through a null pointer.
  if (!route->handler) {
    // An upload comes here only when its length field leaves no room for its head.
    done(MakeResponse(command, kResultBadRequest));
    return;
  }
  // Handlers parse the whole body before they answer, so a throw means nothing was done.
  try {
    // The handler gets its own copy of done, so the catch blocks can still answer. A handler must
    // not throw after it has called done, or the request would be answered twice.
    route->handler(services, state, request, done);
  } catch (const ByteStreamError&) {
    PeerLog(services, state, "malformed %s request", route->name);
    done(MakeResponse(command, kResultBadRequest));
  } catch (const std::exception& e) {
    // The exception text goes to the log only; the client gets just the result code.
    KXD_ERROR("%s: %s failed: %s", state.peer.c_str(), route->name, e.what());
    done(MakeResponse(command, kResultServerError));
  }
}

// Several store refusals share kResultRefused, so the client cannot tell an existing name from a
// move into the item's own subtree.
uint32_t ResultOf(StoreStatus status) {
  switch (status) {
    case StoreStatus::kOk:
      return kResultOk;
    case StoreStatus::kNotFound:
      return kResultNotFound;
    case StoreStatus::kExists:
    case StoreStatus::kSystemItem:
    case StoreStatus::kIntoOwnSubtree:
    case StoreStatus::kWrongParent:
    case StoreStatus::kNotPartial:
      return kResultRefused;
    case StoreStatus::kNoSpace:
      return kResultNoSpace;
    case StoreStatus::kDailyLimit:
      return kResultDailyLimit;
    case StoreStatus::kTooLarge:
      return kResultTooLarge;
    case StoreStatus::kFolderLimit:
      return kResultCreateFailed;
    case StoreStatus::kNoDisk:
      return kResultServiceNotOpen;
    case StoreStatus::kIncomplete:
      return kResultIncomplete;
    case StoreStatus::kNotFriend:
      return kResultAccessDenied;
    case StoreStatus::kBadToken:
      return kResultBadSignature;
    case StoreStatus::kTooManyFriends:
      return kResultTooManyFriends;
  }
  // Reached only by a value that no case lists. Without a default label the compiler can warn when
  // a new status is not mapped.
  return kResultServerError;
}

}  // namespace kx::server
