/*
 * Drives the disk manager through single mutations, refused calls and whole listings, and compares
 * the notifications it raises with the expected ones. A Recorder subscribes when constructed and
 * copies each change into a list, so its place in a test decides which changes count: after the
 * setup in the first two tests, before the listings in the third. The list is read straight after
 * each call with no message loop run, so a change has to arrive before the mutating call returns.
 */
#include <functional>
#include <string>
#include <vector>

#include "model/diskdatamanager.h"
#include "tests/native/model/model_fixture.h"

namespace kx::test {
namespace {

using ChangesTest = ModelTest;

// Every change the manager raises, in order.
class Recorder {
 public:
  // The callback holds this, so a recorder must stay at one address while it is registered.
  explicit Recorder(CKxDiskDataManager& manager) {
    manager.Changed.Register(this, [this](const DiskChange& c) { seen.push_back(c); }, alive_);
  }
  std::vector<DiskChange> seen;

 private:
  AliveMarker alive_;
};

// Turns a kind into text so that a failed comparison prints words; a value outside the enumerators
// falls through to "?".
const char* KindName(DiskChangeKind kind) {
  switch (kind) {
    case DiskChangeKind::kAdded:
      return "added";
    case DiskChangeKind::kRemoved:
      return "removed";
    case DiskChangeKind::kRenamed:
      return "renamed";
    case DiskChangeKind::kMoved:
      return "moved";
    case DiskChangeKind::kDetailsChanged:
      return "details";
    case DiskChangeKind::kListingApplied:
      return "listing";
  }
  return "?";
}

TEST_F(ChangesTest, EachMutationTellsWhatChangedAndWhere) {
  // Folder 7 lies in the root and folder 8 inside it; file 1 is in 7 and file 2 in 8.
  DiskListing listing;
  listing.dirs = {Dir(7, 0, "d"), Dir(8, 7, "e")};
  listing.files = {File(1, 7, "f"), File(2, 8, "g")};
  manager->ApplyRootListing(listing);
  Recorder recorder(*manager);
  DiskItem* d = manager->FindDir(7);
  DiskItem* e = manager->FindDir(8);
  DiskItem* f = manager->FindFile(FileKey(1));
  ASSERT_TRUE(d && e && f);
  // Written by the two adding cases and read by their item functions, which capture it by
  // reference.
  const DiskItem* added = nullptr;
  struct Case {
    const char* what;
    std::function<bool()> change;
    DiskChangeKind kind;
    // A function, because an added item has no address until its change has run.
    std::function<const DiskItem*()> item;
    // Fixed when the table is built, before any change, so the move expects d, the folder f is in
    // at that point.
    DiskItem* folder;
  };
  // The cases share one tree and depend on their order: completing the upload needs file 3 from
  // the case before, and unsharing follows sharing.
  const Case cases[] = {
      {"a folder added", [&] { return (added = manager->AddDir(9, "n", 7, 1, 0)) != nullptr; }, DiskChangeKind::kAdded,
       [&] { return added; }, d},
      {"a file added", [&] { return (added = manager->AddFile(FileKey(3), "h", 1, 1, 8, 1, ATTR_PARTIAL, 0)) != nullptr; },
       DiskChangeKind::kAdded, [&] { return added; }, e},
      {"the upload complete", [&] { manager->MarkUploadComplete(manager->FindFile(FileKey(3))); return true; },
       DiskChangeKind::kDetailsChanged, [&] { return manager->FindFile(FileKey(3)); }, e},
      {"a remark", [&] { return manager->UpdateRemark(FileKey(1), true, "r"); }, DiskChangeKind::kDetailsChanged,
       [&] { return f; }, d},
      {"a folder shared", [&] { return manager->UpdateShared(7, true) && (d->attributes & ATTR_SHARED) != 0; },
       DiskChangeKind::kDetailsChanged, [&] { return d; }, manager->OwnRoot()},
      {"and shared with nobody", [&] { return manager->UpdateShared(7, false) && (d->attributes & ATTR_SHARED) == 0; },
       DiskChangeKind::kDetailsChanged, [&] { return d; }, manager->OwnRoot()},
      {"a rename", [&] { return manager->UpdateName(ItemId::FolderKey(8), false, "e2"); }, DiskChangeKind::kRenamed,
       [&] { return e; }, d},
      {"a move names the folder it left", [&] { return manager->RelocateItem(FileKey(1), true, 0); },
       DiskChangeKind::kMoved, [&] { return f; }, d},
      {"a removal names the address and the folder it left",
       [&] { return manager->RemoveItem(ItemId::FolderKey(8), false); }, DiskChangeKind::kRemoved, [&] { return e; }, d},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.seen.clear();
    ASSERT_TRUE(c.change());
    const DiskItem* expected = c.item();
    // Stops the test on a missing or doubled notification, which also keeps seen[0] in range.
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_STREQ(KindName(recorder.seen[0].kind), KindName(c.kind));
    // Compares addresses only; after the removal case e must not be dereferenced.
    EXPECT_EQ(recorder.seen[0].item, expected);
    EXPECT_EQ(recorder.seen[0].folder, c.folder);
  }
  EXPECT_EQ(f->parent, manager->OwnRoot()) << "the moved file is where it went when it is heard of";
}

TEST_F(ChangesTest, WhatChangesNothingTellsNothing) {
  manager->AddDir(7, "d", 0, 1, 0);
  manager->AddFile(FileKey(1), "f", 1, 1, 7, 1, 0, 0);
  Recorder recorder(*manager);
  EXPECT_EQ(manager->AddDir(50, "x", 99, 1, 0), nullptr);
  EXPECT_EQ(manager->AddFile(FileKey(50), "x", 1, 1, 99, 1, 0, 0), nullptr);
  EXPECT_FALSE(manager->UpdateRemark(FileKey(99), true, "r"));
  EXPECT_FALSE(manager->UpdateName(ItemId::FolderKey(kOwnRootId), false, "n"));
  EXPECT_FALSE(manager->RemoveItem(ItemId::FolderKey(kOwnRootId), false));
  // Folder 7 is asked to move into itself.
  EXPECT_FALSE(manager->RelocateItem(ItemId::FolderKey(7), false, 7));
  EXPECT_FALSE(manager->UpdateShared(99, true));
  EXPECT_FALSE(manager->UpdateShared(kOwnRootId, true));
  // File 1 was added with attributes 0, without ATTR_PARTIAL, so there is nothing to complete.
  manager->MarkUploadComplete(manager->FindFile(FileKey(1)));  // complete already
  manager->MarkUploadComplete(nullptr);
  EXPECT_TRUE(recorder.seen.empty());
}

// A listing is one change of the folder it fills, however many items it brings; the friends'
// folders made anew are one change of the shared root.
TEST_F(ChangesTest, ListingsTellTheFolderOnce) {
  Recorder recorder(*manager);
  DiskListing root = BigListing(50);
  manager->ApplyRootListing(root);
  ASSERT_TRUE(manager->BuildSharedRoot({5, 6}));
  DiskItem* friendFolder = manager->FindFriendFolder(5);
  ASSERT_NE(friendFolder, nullptr);
  DiskListing shared;
  shared.dirs = {Dir(70, friendFolder->serverKey.FolderNumber(), "s", ATTR_SHARED)};
  manager->ApplyFriendListing(friendFolder, shared);
  manager->BuildSharedRoot({});
  // Expected folders in call order. The shared root stands twice because it is built twice, the
  // second time with no friends, and both changes must carry the pointer SharedRoot() returns at
  // the end. From here friendFolder is only compared, not read.
  const std::vector<DiskItem*> folders = {manager->OwnRoot(), manager->SharedRoot(), friendFolder,
                                          manager->SharedRoot()};
  ASSERT_EQ(recorder.seen.size(), folders.size());
  for (size_t i = 0; i < folders.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recorder.seen[i].kind, DiskChangeKind::kListingApplied);
    // No single item is named, since the change covers the folder's whole content.
    EXPECT_EQ(recorder.seen[i].item, nullptr);
    EXPECT_EQ(recorder.seen[i].folder, folders[i]);
  }
}

}  // namespace
}  // namespace kx::test
