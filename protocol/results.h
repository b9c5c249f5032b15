// Result codes in the reply header. The 1022..1052 values carry a fixed meaning for the client;
// the 10xx values below 1022 are this server's own and show as a generic failure there.
#pragma once

#include <cstdint>

namespace kx {

constexpr uint32_t kResultOk = 0;
constexpr uint32_t kResultBadRequest = 1001;  // a body that does not parse or breaks a rule
constexpr uint32_t kResultUnknownCommand = 1002;
constexpr uint32_t kResultNotLoggedIn = 1003;
constexpr uint32_t kResultBadSignature = 1004;  // signature unknown, expired or of another user
constexpr uint32_t kResultAccessDenied = 1005;  // names another user
constexpr uint32_t kResultNotFound = 1006;      // no such item of this user
constexpr uint32_t kResultBadPassword = 1007;
constexpr uint32_t kResultPasswordRequired = 1008;
constexpr uint32_t kResultServiceNotOpen = 1009;
constexpr uint32_t kResultNotSupported = 1010;
constexpr uint32_t kResultIncomplete = 1011;  // content not (yet) all stored
constexpr uint32_t kResultRefused = 1012;     // a folder into itself, a system folder, a wrong parent
constexpr uint32_t kResultBusy = 1013;        // another upload of the same file is running
constexpr uint32_t kResultServerError = 1014;
constexpr uint32_t kResultOutOfRange = 1015;  // a range past the end, data past the size, a hole
constexpr uint32_t kResultCreateFailed = 1029;
constexpr uint32_t kResultNoSpace = 1044;
constexpr uint32_t kResultDailyLimit = 1045;
constexpr uint32_t kResultTooLarge = 1046;
constexpr uint32_t kResultTooManyFiles = 1047;
constexpr uint32_t kResultAdvancedOnly = 1048;
constexpr uint32_t kResultTooManyFriends = 1051;
constexpr uint32_t kResultNoDownloadRight = 1052;

}  // namespace kx
