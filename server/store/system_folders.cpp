#include "server/store/system_folders.h"

namespace kx::server {

// The root lists itself as its parent, as the client expects; 4 (the shared root) is the
// client's own.
const SystemFolder kSystemFolders[] = {
    {0, 0, "我的网络硬盘"}, {1, 0, "我的文档"},     {2, 0, "我的图片"},     {3, 0, "我的多媒体"},
    {17, 0, "个人助理"},    {18, 17, "网络收藏夹"}, {19, 17, "网络记事本"}, {20, 17, "自定义表情"},
    {21, 0, "聊天记录"},    {22, 17, "自定义头像"}, {23, 0, "数据备份"},
};
const size_t kSystemFolderCount = sizeof(kSystemFolders) / sizeof(kSystemFolders[0]);

bool IsSystemFolder(uint32_t id) { return id <= 4 || (id >= 17 && id <= 23); }

}  // namespace kx::server
