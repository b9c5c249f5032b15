// Command numbers of the disk protocol.
#pragma once

#include <cstdint>

namespace kx {

// Gives each command a fixed 32-bit number, unique within this list. The numbers identify commands
// to the other end of the protocol, so changing one breaks the exchange unless both ends change
// together.
constexpr uint32_t CMD_HELLO = 0;
constexpr uint32_t CMD_KEEPALIVE = 1;
constexpr uint32_t CMD_REFUSED = 3;
constexpr uint32_t CMD_TRY_OTHER = 4;
constexpr uint32_t CMD_LOGIN = 1025;
constexpr uint32_t CMD_DISK_PASSWORD = 1026;
constexpr uint32_t CMD_GET_SERVER_LIST = 1033;
// This block skips 7185, 7187 to 7189 and 7193, so the values are written out singly and cannot be
// derived by counting on from a neighbour.
constexpr uint32_t CMD_LIST_DISK = 7180;
constexpr uint32_t CMD_CREATE_ITEM = 7181;
constexpr uint32_t CMD_DELETE_ITEM = 7182;
constexpr uint32_t CMD_RENAME_ITEM = 7183;
constexpr uint32_t CMD_MOVE_ITEM = 7184;
constexpr uint32_t CMD_SET_REMARK = 7186;
constexpr uint32_t CMD_UPLOAD_DATA = 7190;
constexpr uint32_t CMD_DOWNLOAD_DATA = 7191;
constexpr uint32_t CMD_UPLOAD_QUERY = 7192;
constexpr uint32_t CMD_UPLOAD_FINISH = 7194;
constexpr uint32_t CMD_GET_SERVICE_INFO = 7195;
constexpr uint32_t CMD_OPEN_SERVICE = 7196;
constexpr uint32_t CMD_GET_DOWNLOAD_SERVER = 7197;
// The 8000 block has gaps too, for example 8024 between 8023 and 8025.
constexpr uint32_t CMD_GET_SHARERS = 8001;
constexpr uint32_t CMD_LIST_SHARED = 8002;
constexpr uint32_t CMD_GET_SHARE_USERS = 8003;
constexpr uint32_t CMD_SET_SHARE_USERS = 8004;
constexpr uint32_t CMD_PLAY_ONLINE = 8011;
constexpr uint32_t CMD_SEND_MAIL = 8021;
constexpr uint32_t CMD_COPY_FROM_SHARE = 8022;
constexpr uint32_t CMD_GET_DOWNLOAD_LINK = 8023;
constexpr uint32_t CMD_ACTIVATE_PORTRAIT = 8025;
constexpr uint32_t CMD_PUT_PORTRAIT = 8026;

}  // namespace kx
