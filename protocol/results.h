// Result codes in the reply header. The 1022..1052 values carry a fixed meaning for the client;
// the 10xx values below 1022 are this server's own and show as a generic failure there.
#pragma once

#include <cstdint>

namespace kx {

// A reply header's result as every layer carries it: 0, the service's code unchanged, or one
// of the client's own (protocol/protocolcenter.h).
using ResultCode = uint32_t;

constexpr ResultCode kResultOk = 0;
constexpr ResultCode kResultBadRequest = 1001;  // a body that does not parse or breaks a rule
constexpr ResultCode kResultUnknownCommand = 1002;
constexpr ResultCode kResultNotLoggedIn = 1003;
constexpr ResultCode kResultBadSignature = 1004;  // signature unknown, expired or of another user
constexpr ResultCode kResultAccessDenied = 1005;  // names another user
constexpr ResultCode kResultNotFound = 1006;      // no such item of this user
constexpr ResultCode kResultBadPassword = 1007;
constexpr ResultCode kResultPasswordRequired = 1008;
constexpr ResultCode kResultServiceNotOpen = 1009;
constexpr ResultCode kResultNotSupported = 1010;
constexpr ResultCode kResultIncomplete = 1011;  // content not (yet) all stored
constexpr ResultCode kResultRefused = 1012;     // a folder into itself, a system folder, a wrong parent
constexpr ResultCode kResultBusy = 1013;        // another upload of the same file is running
constexpr ResultCode kResultServerError = 1014;
constexpr ResultCode kResultOutOfRange = 1015;  // a range past the end, data past the size, a hole
constexpr ResultCode kResultCreateFailed = 1029;
constexpr ResultCode kResultNoSpace = 1044;
constexpr ResultCode kResultDailyLimit = 1045;
constexpr ResultCode kResultTooLarge = 1046;
constexpr ResultCode kResultTooManyFiles = 1047;
constexpr ResultCode kResultAdvancedOnly = 1048;
constexpr ResultCode kResultTooManyFriends = 1051;
constexpr ResultCode kResultNoDownloadRight = 1052;

}  // namespace kx
