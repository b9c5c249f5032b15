// A small root listing of the own disk, with Chinese names, for the pane tests and the
// screenshots: the system folders, a project folder with folders named like new folders, and
// a few files, one of them an unfinished upload.
#pragma once

#include <cstring>
#include <string>

#include "model/diskitem.h"
#include "platform/textcodec.h"
#include "protocol/disklisting.h"

namespace kx {

constexpr uint32_t kFixtureProjectDir = 100;
constexpr uint32_t kFixtureReportDir = 101;
constexpr uint32_t kFixtureStamp = 1766400000;  // 2025-12-22

inline ItemId FixtureFileKey(int n) {
  unsigned char bytes[kItemIdSize] = {};
  bytes[0] = 'K';
  bytes[1] = static_cast<unsigned char>('0' + n);
  return ItemId::FromBytes(bytes);
}

inline DiskListing FixtureListing() {
  DiskListing listing;
  listing.folder = -1;
  auto dir = [&](uint32_t id, uint32_t parent, const char* name) {
    DiskDirEntry d;
    d.id = id;
    d.parentId = parent;
    d.createTime = d.modifyTime = kFixtureStamp;
    d.name = Gbk(name);
    listing.dirs.push_back(d);
  };
  auto file = [&](int n, uint32_t parent, const char* name, uint32_t size, uint32_t attributes) {
    DiskFileEntry f;
    f.key = FixtureFileKey(n);
    f.parentId = parent;
    f.createTime = f.modifyTime = kFixtureStamp;
    f.size = f.auxSize = size;
    f.attributes = attributes;
    f.name = Gbk(name);
    listing.files.push_back(f);
  };
  dir(kAssistantDirId, 0, "个人助理");
  dir(kFavoritesDirId, kAssistantDirId, "网络收藏夹");
  dir(kNotepadDirId, kAssistantDirId, "网络记事本");
  dir(22, kAssistantDirId, "自定义头像");
  dir(1, 0, "我的文档");
  dir(2, 0, "我的图片");
  dir(3, 0, "我的多媒体");
  dir(kFixtureProjectDir, 0, "项目资料");
  dir(kFixtureReportDir, kFixtureProjectDir, "二〇二六年报告");
  dir(102, kFixtureProjectDir, "新建文件夹");
  dir(103, kFixtureProjectDir, "新建文件夹1");
  file(1, 1, "年度总结.doc", 1234567, 0);
  file(2, 1, "readme.txt", 512, 0);
  file(3, 1, "会议记录.txt", 3000, ATTR_PARTIAL);
  file(4, kFixtureProjectDir, "计划.xls", 20480, 0);
  file(5, kFavoritesDirId, "首页.url", 100, 0);
  return listing;
}

}  // namespace kx
