#include "engine/taskfields.h"

#include <gtest/gtest.h>

#include "engine/deletekind.h"

namespace kx {
namespace {

// The pane container and kxdisk read the plain fields of the tasks the engine announces: what
// the engine writes through a view must land in the field they read.
TEST(TaskFields, WhatTheEngineWritesLandsInTheFieldsTheListenersRead) {
  DiskTask t;
  MakeDirFields dir(t);
  dir.MadeId() = 41;
  dir.CopyMarker() = "MOVE-SHARE-D";
  dir.CopySource() = "\\1\\5\\";
  dir.Parent() = 7;
  EXPECT_EQ(41u, t.secondNumber) << "the panes find the new folder here";
  EXPECT_EQ("MOVE-SHARE-D", t.text) << "kxdisk tells a copy's folder by it";
  EXPECT_EQ("\\1\\5\\", t.text2) << "the copy's children are queued from here";
  EXPECT_EQ(7u, t.offset) << "the panes insert the pending node under this folder";

  DiskTask friendFolder;
  FriendFolderFields(friendFolder).Friend() = 10005;
  EXPECT_EQ(10005u, friendFolder.firstNumber);

  DiskTask move;
  MoveFields(move).TargetDir() = 19;
  EXPECT_EQ(19u, move.firstNumber);

  DiskTask copy;
  CopyFields(copy).TargetDir() = 3;
  CopyFields(copy).Owner() = 10005;
  EXPECT_EQ(3u, copy.firstNumber);
  EXPECT_EQ(10005u, copy.secondNumber);

  DiskTask upload;
  UploadFields(upload).Size() = 4096;
  EXPECT_EQ(4096u, upload.firstNumber) << "the transfer row's total";
  DiskTask download;
  DownloadFields(download).Size() = 8192;
  EXPECT_EQ(8192u, download.firstNumber) << "the transfer row's total";

  int window = 0;
  DiskTask users;
  ShareUsersFields(users).Window() = &window;
  EXPECT_EQ(&window, users.context) << "CancelTask finds the page's task by it";
}

TEST(TaskFields, AListHeldInNumbersReadsAsNoneUntilItIsSet) {
  DiskTask t;
  const DiskTask& seen = t;
  EXPECT_FALSE(UploadFields(seen).HasEntryParent());
  EXPECT_EQ(0u, UploadFields(seen).EntryParent());
  EXPECT_EQ(0u, DownloadFields(seen).Owner());
  UploadFields(t).SetEntryParent(19);
  UploadFields(t).SetEntryParent(2);
  EXPECT_EQ(std::vector<uint32_t>{2}, t.numbers) << "set again, not appended";
  DownloadFields(t).SetOwner(10005);
  EXPECT_EQ(10005u, DownloadFields(seen).Owner());
}

// The protocol client reads the low byte as the target and the byte above as the flag word.
TEST(DeleteKind, TheTargetIsTheLowByteAndTheFavoritesFlagTheNext) {
  const struct {
    DeleteTarget target;
    uint32_t favorites;
    uint32_t word;
  } cases[] = {
      {DeleteTarget::kFile, kDeleteNoFlag, 0},
      {DeleteTarget::kOwnFolder, kDeleteNoFlag, 1},
      {DeleteTarget::kFriendFolder, kDeleteNoFlag, 2},
      {DeleteTarget::kFile, kDeleteFavorites, 0x8000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.word, DeleteKindWord(c.target, c.favorites)) << static_cast<uint32_t>(c.target);
  }
}

}  // namespace
}  // namespace kx
