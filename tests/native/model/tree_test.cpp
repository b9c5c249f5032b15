/*
 * Exercises the manager's in-memory folder tree: filling it from listings, finding items by
 * number, key or path, changing them, and exporting a subtree. Most of it works on the user's own
 * tree, some on the shared tree with a folder for each friend. Listings are flat and name parents
 * by number, and the manager turns them into linked items with fresh tree keys that make up the
 * paths. The lookups have to stay in step with the tree through each change, so one test compares
 * them with a plain recursive walk. Changes also write the cache file, which some tests load again
 * to see what was stored.
 */
#include <regex>
#include <set>

#include "model/diskdatamanager.h"
#include "platform/strings.h"
#include "platform/textcodec.h"
#include "protocol/bytestream.h"
#include "protocol/listing.h"
#include "tests/native/model/model_fixture.h"

namespace kx::test {
namespace {

using TreeTest = ModelTest;

const std::string kOwn = Gbk("我的网络硬盘:\\");
const std::string kShared = Gbk("共享网络硬盘:\\");

// The search the indexes stand in for: a folder's files, then each sub-folder in order.
DiskItem* WalkFindDir(DiskItem* dir, uint32_t id) {
  for (auto& d : dir->subDirs) {
    // A folder is tested before its own sub-folders, and those before its next sibling. Where
    // numbers repeat, this order decides which folder is the right answer.
    if (d->DirId() == id) return d.get();
    if (DiskItem* found = WalkFindDir(d.get(), id)) return found;
  }
  return nullptr;
}
// Either key of a file may match. All files of a folder are tried before any file further down, so
// with repeated keys the nearest one on this route wins.
DiskItem* WalkFindFile(DiskItem* dir, const ItemId& key) {
  for (auto& f : dir->files) {
    if (f->localKey == key || f->serverKey == key) return f.get();
  }
  for (auto& d : dir->subDirs) {
    if (DiskItem* found = WalkFindFile(d.get(), key)) return found;
  }
  return nullptr;
}

TEST_F(TreeTest, EqualNamesKeepDistinctTreeKeysAndPaths) {
  DiskItem* a = manager->AddFile(FileKey(1), "same.txt", 1, 1, 0, 5, 0, 0);
  DiskItem* b = manager->AddFile(FileKey(2), "same.txt", 2, 2, 0, 5, 0, 0);
  ASSERT_TRUE(a && b);
  // Equal names in one folder are allowed; the counter at the front of the tree key is what keeps
  // their paths apart.
  EXPECT_NE(a->treeKey, b->treeKey);
  EXPECT_TRUE(std::regex_match(a->treeKey, std::regex("^ *[0-9]+\\?\\*<>\\?_same\\.txt$"))) << a->treeKey;
  // The counter fills columns 0 to 9, so 42 would be eight spaces and the two digits, and the
  // separator starts at column 10.
  EXPECT_EQ(a->treeKey.find("?*<>?"), 10u);  // the counter right-aligned in 10 characters
  EXPECT_EQ(manager->GetItemPath(a), kOwn + a->treeKey);
  EXPECT_NE(manager->GetItemPath(a), manager->GetItemPath(b));
  EXPECT_EQ(manager->FindByPath(manager->GetItemPath(a)), a);
  EXPECT_EQ(manager->FindByPath(manager->GetItemPath(b)), b);
}

TEST_F(TreeTest, RefreshGivesNewTreeKeysAndOldPathsStopResolving) {
  DiskListing listing;
  listing.dirs = {Dir(7, 0, "docs"), Dir(8, 7, "inner")};
  listing.files = {File(1, 7, "a"), File(2, 8, "b"), File(3, 0, "c")};
  manager->ApplyRootListing(listing);
  std::vector<std::string> before;
  ForEachInSubtree(manager->OwnRoot(), [&](DiskItem* item) {
    // The root is left out because its path is fixed and would resolve before and after. Two
    // folders and three files remain.
    if (item != manager->OwnRoot()) before.push_back(manager->GetItemPath(item));
  });
  ASSERT_EQ(before.size(), 5u);
  for (const auto& path : before) EXPECT_NE(manager->FindByPath(path), nullptr) << path;
  // The same listing once more: all that changes is the tree keys, and with them every path
  // collected above.
  manager->ApplyRootListing(listing);
  std::set<std::string> after;
  ForEachInSubtree(manager->OwnRoot(), [&](DiskItem* item) {
    if (item != manager->OwnRoot()) after.insert(manager->GetItemPath(item));
  });
  for (const auto& path : before) {
    EXPECT_EQ(after.count(path), 0u) << path;
    EXPECT_EQ(manager->FindByPath(path), nullptr) << path;
  }
  for (const auto& path : after) EXPECT_NE(manager->FindByPath(path), nullptr) << path;
}

TEST_F(TreeTest, FindByPathRules) {
  DiskListing listing;
  listing.dirs = {Dir(7, 0, "Docs"), Dir(8, 7, "inner"), Dir(9, 0, "other")};
  listing.files = {File(1, 8, "Leaf.txt")};
  manager->ApplyRootListing(listing);
  DiskItem* docs = manager->FindDir(7);
  DiskItem* inner = manager->FindDir(8);
  DiskItem* leaf = manager->FindFile(FileKey(1));
  DiskItem* other = manager->FindDir(9);
  const std::string innerPath = manager->GetItemPath(inner);
  std::string upper = manager->GetItemPath(leaf);
  // toupper is undefined for negative values, which the bytes of Chinese text are where char is
  // signed; hence the cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Slashes of either kind at the end are ignored, but an empty part in the middle makes the path
  // fail. Each part has to be the tree key of a child of the part before it.
  struct Case {
    std::string path;
    DiskItem* expected;
  } cases[] = {
      {kOwn, manager->OwnRoot()},
      {Gbk("我的网络硬盘:"), manager->OwnRoot()},
      {kShared + "\\/", manager->SharedRoot()},
      {"nowhere:", nullptr},
      {innerPath, inner},
      {innerPath.substr(0, innerPath.size() - 1), inner},
      {innerPath + "//\\", inner},
      {manager->GetItemPath(leaf), leaf},
      {upper, leaf},                                              // case does not matter
      {"X:\\" + docs->treeKey + "\\" + inner->treeKey, inner},    // any other prefix is the own root
      {kShared + docs->treeKey, nullptr},                         // the shared tree has no such item
      {kOwn + other->treeKey + "\\" + inner->treeKey, nullptr},   // not its parent
      {kOwn + inner->treeKey, nullptr},                           // a folder left out
      {kOwn + docs->treeKey + "\\\\" + inner->treeKey, nullptr},  // an empty part
      {kOwn + "docs", nullptr},                                   // names are not tree keys
  };
  for (const auto& c : cases) EXPECT_EQ(manager->FindByPath(c.path), c.expected) << c.path;
}

TEST_F(TreeTest, FindByNamePathFollowsEveryEqualName) {
  DiskListing listing;
  listing.dirs = {Dir(7, 0, "twin"), Dir(8, 0, "twin"), Dir(9, 8, "deep")};
  listing.files = {File(1, 9, "x"), File(2, 0, "twin")};
  manager->ApplyRootListing(listing);
  DiskItem* deep = manager->FindDir(9);
  DiskItem* x = manager->FindFile(FileKey(1));
  // The first "twin", folder 7, is empty. A search that settled on the first equal name would miss
  // the file, so it has to go on to folder 8.
  EXPECT_EQ(manager->FindByNamePath(kOwn + "TWIN\\deep\\x", false), x);  // through the second "twin"
  EXPECT_EQ(manager->FindByNamePath(kOwn + "twin\\deep", false), deep);
  // The flag chooses between a file and a folder for the last part. Here both are called "twin",
  // and of the two folders the first is returned.
  EXPECT_EQ(manager->FindByNamePath(kOwn + "twin", false), manager->FindDir(7));
  EXPECT_EQ(manager->FindByNamePath(kOwn + "twin", true), manager->FindFile(FileKey(2)));
  // A part may also be a tree key, mixed freely with plain names.
  EXPECT_EQ(manager->FindByNamePath(kOwn + "twin\\" + deep->treeKey + "\\x", true), x);
  EXPECT_EQ(manager->FindByNamePath(kOwn + "twin\\none", false), nullptr);
}

TEST_F(TreeTest, FindDirSearchesTheSharedTreeOnlyAboveTheFriendBase) {
  // Both folders go into the user's own tree, one exactly at the limit and one just above it, to
  // show on which side the limit itself falls.
  ASSERT_NE(manager->AddDir(FRIEND_DIR_BASE, "own at base", 0, 1, 0), nullptr);
  ASSERT_NE(manager->AddDir(FRIEND_DIR_BASE + 1, "own above base", 0, 1, 0), nullptr);
  ASSERT_TRUE(manager->BuildSharedRoot({5}));
  DiskItem* friendFolder = manager->FindFriendFolder(5);
  ASSERT_NE(friendFolder, nullptr);
  // A friend's folder has two numbers: its own in this tree, above 0x80000000, and the server's,
  // which is the base plus the friend's user number.
  EXPECT_GT(friendFolder->DirId(), 0x80000000u);
  EXPECT_EQ(friendFolder->serverKey.FolderNumber(), FRIEND_DIR_BASE + 5);
  EXPECT_EQ(friendFolder->parentId, kSharedRootId);

  EXPECT_EQ(manager->FindDir(FRIEND_DIR_BASE)->name, "own at base");
  EXPECT_EQ(manager->FindDir(FRIEND_DIR_BASE + 1), nullptr);  // above the base: only the shared tree
  EXPECT_EQ(manager->FindDir(friendFolder->DirId()), friendFolder);
  EXPECT_EQ(manager->FindDir(kOwnRootId), manager->OwnRoot());
  EXPECT_EQ(manager->FindDir(kSharedRootId), manager->SharedRoot());
}

TEST_F(TreeTest, FriendsFileIsFoundByBothKeys) {
  ASSERT_TRUE(manager->BuildSharedRoot({5}));
  DiskItem* friendFolder = manager->FindFriendFolder(5);
  DiskListing listing;
  // Parent 1 is not in the listing; the folder still ends up directly in the friend's folder.
  listing.dirs = {Dir(30, 1, "music", ATTR_SHARED)};
  listing.files = {File(1, 30, "song.mp3", 100)};
  manager->ApplyFriendListing(friendFolder, listing);
  ASSERT_EQ(friendFolder->subDirs.size(), 1u);
  const DiskItem* song = friendFolder->subDirs[0]->files.at(0).get();
  // In a friend's tree the file gets a temporary key of its own and keeps the server's key beside
  // it. Both lead to the same item, and GetServerKey translates the first into the second.
  EXPECT_TRUE(song->localKey.IsTemporary());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(song->localKey.bytes) + 26, 4), "FFFF");
  EXPECT_EQ(song->serverKey, FileKey(1));
  EXPECT_EQ(manager->FindFile(song->localKey), song);
  EXPECT_EQ(manager->FindFile(FileKey(1)), song);
  EXPECT_EQ(song->ownerUin, 5);
  ItemId serverKey;
  ASSERT_TRUE(manager->GetServerKey(song->localKey, &serverKey));
  EXPECT_EQ(serverKey, FileKey(1));
}

TEST_F(TreeTest, FriendListingLiftsEverySharedFolderOnce) {
  ASSERT_TRUE(manager->BuildSharedRoot({5}));
  DiskItem* friendFolder = manager->FindFriendFolder(5);
  DiskListing listing;
  // Folder 10 has a parent that is not in the listing and so becomes a top folder. Folders 11 and
  // 12 sit deeper but are shared, so each is also placed at the top.
  listing.dirs = {Dir(10, 999, "top"), Dir(11, 10, "a", ATTR_SHARED), Dir(12, 11, "b", ATTR_SHARED), Dir(13, 12, "c")};
  listing.files = {File(1, 12, "f"), File(2, FRIEND_DIR_BASE + 5, "loose")};
  EXPECT_EQ(manager->ApplyFriendListing(friendFolder, listing), 1);
  std::vector<std::string> top;
  for (auto& d : friendFolder->subDirs) {
    top.push_back(d->name);
    EXPECT_EQ(d->parent, friendFolder);
    EXPECT_EQ(d->parentId, friendFolder->DirId());
    EXPECT_EQ(d->ownerUin, 5);
  }
  EXPECT_EQ(top, (std::vector<std::string>{"top", "a", "b"}));
  EXPECT_TRUE(friendFolder->files.empty());  // files directly in the friend's folder are dropped
  ForEachInSubtree(friendFolder, [&](DiskItem* item) {
    // The shared flag has done its work once the folders are lifted and must not remain on any
    // item.
    EXPECT_EQ(item->attributes & ATTR_SHARED, 0u) << item->name;
    if (item != friendFolder) {
      EXPECT_EQ(manager->FindByPath(manager->GetItemPath(item)), item);
    }
  });
  // The lifted copies are items of their own.
  EXPECT_NE(friendFolder->subDirs[1]->localKey, friendFolder->subDirs[0]->subDirs[0]->localKey);
  // The lifted copy has a key of its own but still names folder 11 on the server, like the one
  // inside "top".
  EXPECT_EQ(friendFolder->subDirs[1]->serverKey.FolderNumber(), 11u);
}

TEST_F(TreeTest, BuildSharedRootNamesAndOrder) {
  host->Host()->SetFriends({{1, "friends", {{5, Gbk("小明"), 0, "", 10}}}});
  // With no friends there is nothing left to fetch, so the call returns false and the root is
  // marked as listed. The cases below expect that mark to be cleared again.
  EXPECT_FALSE(manager->BuildSharedRoot({}));
  EXPECT_TRUE(manager->SharedRoot()->subDirs.empty());
  EXPECT_NE(manager->SharedRoot()->kindFlags & KIND_LISTED, 0u);

  // A friend known to the host is shown as name and number, an unknown one as the number alone,
  // and 10000 has a fixed name. As unsigned numbers -3 would come last; it comes first. Both cases
  // use one manager, so each build has to replace the one before.
  struct Case {
    std::vector<int32_t> uins;
    std::vector<std::string> names;
  } cases[] = {
      {{10000, 5}, {Gbk("小明(5)"), Gbk("公共资源")}}, {{7, -3, 5}, {"(-3)", Gbk("小明(5)"), "(7)"}},  // signed order
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(manager->BuildSharedRoot(c.uins));
    EXPECT_EQ(manager->SharedRoot()->kindFlags & KIND_LISTED, 0u);
    std::vector<std::string> names;
    for (auto& d : manager->SharedRoot()->subDirs) {
      names.push_back(d->name);
      // The cast wraps for a negative user number: for -3 the folder number is the base minus 3,
      // modulo 2^32.
      EXPECT_EQ(d->serverKey.FolderNumber(), FRIEND_DIR_BASE + static_cast<uint32_t>(d->ownerUin));
    }
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(TreeTest, SortPutsTheAssistantFirstAndIgnoresCase) {
  DiskListing listing;
  listing.dirs = {Dir(60, 0, "b"),   Dir(3, 0, "x"),  Dir(61, 0, "ABC"), Dir(1, 0, "y"),
                  Dir(62, 0, "abc"), Dir(17, 0, "z"), Dir(50, 0, "A")};
  listing.files = {File(1, 0, "b"), File(2, 0, "B2"), File(3, 0, "a"), File(4, 0, "A")};
  manager->ApplyRootListing(listing);
  std::vector<uint32_t> dirs;
  for (auto& d : manager->OwnRoot()->subDirs) dirs.push_back(d->DirId());
  // Folder 17 leads, then 1 and 3 by number although their names are "y" and "x". The rest go by
  // name without regard to case: "A", "ABC", "abc", "b". Equal names stay in the order of the
  // listing.
  EXPECT_EQ(dirs, (std::vector<uint32_t>{17, 1, 3, 50, 61, 62, 60}));
  std::vector<std::string> files;
  for (auto& f : manager->OwnRoot()->files) files.push_back(f->name);
  EXPECT_EQ(files, (std::vector<std::string>{"a", "A", "b", "B2"}));
}

TEST_F(TreeTest, AssistantListingAddsToFolder17AndSaves) {
  DiskListing fav;
  fav.dirs = {Dir(18, 17, "fav"), Dir(60, 18, "links")};
  fav.files = {File(1, 18, "b.url"), File(2, 18, "A.url")};
  // The new folders hang under number 17. Without it there is no place for them, and the call
  // reports that instead of adding them elsewhere.
  EXPECT_FALSE(manager->ApplyAssistantListing(fav));  // no folder 17 yet
  DiskListing root;
  root.dirs = {Dir(17, 0, "assistant"), Dir(19, 17, "notes")};
  manager->ApplyRootListing(root);
  ASSERT_TRUE(manager->ApplyAssistantListing(fav));
  DiskItem* assistant = manager->FindDir(17);
  ASSERT_EQ(assistant->subDirs.size(), 2u);
  EXPECT_EQ(assistant->subDirs[0]->name, "notes");  // kept, the new ones after it
  DiskItem* added = assistant->subDirs[1].get();
  EXPECT_EQ(added->name, "fav");
  ASSERT_EQ(added->files.size(), 2u);
  EXPECT_EQ(added->files[0]->name, "A.url");  // sorted
  EXPECT_EQ(manager->FindFile(FileKey(1))->parent, added);
  EXPECT_EQ(manager->FindDir(60)->parent, added);
  uint32_t stamp = 0;
  DiskListing saved;
  // The test has not asked for a save; applying the assistant listing made one, and it holds both
  // new files.
  ASSERT_TRUE(manager->LoadLocalList(&stamp, &saved));
  EXPECT_EQ(saved.files.size(), 2u);
}

// From the reply body on: a whole-disk listing without the assistant folders still gives them.
TEST_F(TreeTest, DecodedListingWithoutAssistantFoldersYieldsThem) {
  ByteStream body(true);
  body.WriteInt32(2);
  // Number 0 stands for the root itself. Its entry must not appear as a folder, so "server name"
  // is expected only once, from number 30.
  for (uint32_t id : {0u, 30u}) {
    for (uint32_t v : {id, 0u, 0u, 1u, 2u}) body.WriteInt32(v);  // id, attributes, parent, times
    body.WriteShortString("server name");
  }
  body.WriteInt32(0);
  // Decoding has to supply the assistant folder and its four sub-folders, as the body names none
  // of them.
  manager->ApplyRootListing(DecodeDiskListing(body.Data(), body.Length(), kWholeDisk));
  std::vector<std::string> top;
  for (auto& d : manager->OwnRoot()->subDirs) top.push_back(d->name);
  EXPECT_EQ(top, (std::vector<std::string>{Gbk("个人助理"), "server name"}));
  std::vector<std::string> assistant;
  for (auto& d : manager->FindDir(kAssistantDirId)->subDirs) assistant.push_back(d->name);
  EXPECT_EQ(assistant,
            (std::vector<std::string>{Gbk("网络收藏夹"), Gbk("网络记事本"), Gbk("自定义表情"), Gbk("自定义头像")}));
}

TEST_F(TreeTest, RefreshKeepsTheListedState) {
  DiskListing listing;
  listing.dirs = {Dir(7, 0, "d")};
  manager->ApplyRootListing(listing);
  // The flag is set on the tree item and is not part of the listing, so the second apply has to
  // carry it over by folder number.
  manager->FindDir(7)->kindFlags |= KIND_LISTED;
  manager->ApplyRootListing(listing);
  EXPECT_NE(manager->FindDir(7)->kindFlags & KIND_LISTED, 0u);
}

TEST_F(TreeTest, FillRuleSurvivesRepeatedAndCyclicFolderNumbers) {
  DiskListing listing;
  // Three folders carry number 5, one of them inside a folder of the same number. Folders 6 and 7
  // are each other's parent, so no way leads to them from the root.
  listing.dirs = {Dir(5, 0, "a"), Dir(5, 5, "self"), Dir(6, 7, "x"), Dir(7, 6, "y"), Dir(5, 0, "again")};
  listing.files = {File(1, 5, "f"), File(2, 6, "unreached")};
  manager->ApplyRootListing(listing);
  size_t items = 0;
  ForEachInSubtree(manager->OwnRoot(), [&](DiskItem*) { ++items; });
  // The contents of number 5 are placed only once: the file appears a single time, not in each of
  // the three folders, and "self" does not repeat without end.
  EXPECT_EQ(items, 1u + 3u + 1u);  // root, three folders numbered 5, one file
  EXPECT_EQ(manager->FindFile(FileKey(2)), nullptr);
}

TEST_F(TreeTest, DeepNestingNeedsNoDeepStack) {
  DiskListing listing;
  // A single chain: 100 lies in the root, 101 in 100, and so on to 20099. Filling, saving and
  // loading all have to go 20000 levels down.
  for (uint32_t i = 0; i < 20000; ++i) listing.dirs.push_back(Dir(100 + i, i == 0 ? 0 : 99 + i, "d"));
  manager->ApplyRootListing(listing);
  EXPECT_NE(manager->FindDir(100 + 19999), nullptr);
  EXPECT_TRUE(manager->SaveLocalList());
  uint32_t stamp = 0;
  DiskListing loaded;
  ASSERT_TRUE(manager->LoadLocalList(&stamp, &loaded));
  EXPECT_EQ(loaded.dirs.size(), 20000u);
  // Replaces the chain with an empty tree, so that releasing it is tested here too. A release that
  // called itself for each level would need as much stack as the chain is deep.
  manager->ApplyRootListing(DiskListing());
}

// Every lookup of the indexes agrees with a walk of the tree, first match included, through
// a run of mutations on a tree whose ids and keys repeat.
TEST_F(TreeTest, IndexesAgreeWithTheWalkThroughMutations) {
  DiskListing listing;
  // Numbers 100 to 139, with 100 to 119 given twice; the first ten entries lie in the root. Entry
  // 45 is folder 105 with parent 105, so a number also meets itself as its own parent.
  for (uint32_t i = 0; i < 60; ++i) listing.dirs.push_back(Dir(100 + i % 40, i < 10 ? 0 : 100 + (i * 7) % 10, "d"));
  // 300 files share 200 keys, so keys 0 to 99 come twice.
  for (uint32_t i = 0; i < 300; ++i) listing.files.push_back(File(i % 200, 100 + (i * 13) % 40, "f"));
  manager->ApplyRootListing(listing);
  auto check = [&](const char* step) {
    // Also covers what is gone: where the walk finds nothing, the lookup has to return null too.
    for (uint32_t id = 100; id < 140; ++id) {
      EXPECT_EQ(manager->FindDir(id), WalkFindDir(manager->OwnRoot(), id)) << step << " dir " << id;
    }
    for (uint32_t n = 0; n < 200; ++n) {
      EXPECT_EQ(manager->FindFile(FileKey(n)), WalkFindFile(manager->OwnRoot(), FileKey(n))) << step << " file " << n;
    }
  };
  check("listing");
  for (uint32_t n = 0; n < 40; ++n) {
    // Results are ignored on purpose, since some steps are refused, such as moving a folder into
    // its own sub-folder. What counts is that the lookups fit whatever tree comes out.
    manager->RelocateItem(FileKey(n * 3), true, 100 + n % 40);
    manager->RelocateItem(ItemId::FolderKey(100 + (n * 11) % 40), false, 100 + (n * 17) % 40);
    manager->RemoveItem(FileKey(n * 5), true);
    manager->UpdateName(FileKey(n * 7), true, "renamed");
    manager->AddFile(FileKey(n), "new", 1, 1, 100 + n % 40, 1, 0, 0);
  }
  // Takes a folder with everything in it, so the entries of all items below it have to go as well.
  manager->RemoveItem(ItemId::FolderKey(105), false);
  check("mutations");
  ForEachInSubtree(manager->OwnRoot(), [&](DiskItem* item) {
    if (item != manager->OwnRoot()) {
      EXPECT_EQ(manager->FindByPath(manager->GetItemPath(item)), item);
    }
  });
}

TEST_F(TreeTest, MutationsOfAbsentItemsChangeNothing) {
  DiskListing listing;
  listing.dirs = {Dir(7, 0, "d"), Dir(8, 7, "e")};
  listing.files = {File(1, 7, "f")};
  manager->ApplyRootListing(listing);
  // The whole tree as text, so that even a partly applied change would show in the comparison at
  // the end.
  const std::string before = DescribeTree(*manager->OwnRoot());
  const ItemId absentFile = FileKey(99);
  const ItemId absentDir = ItemId::FolderKey(99);
  EXPECT_EQ(manager->AddDir(50, "x", 99, 1, 0), nullptr);
  EXPECT_EQ(manager->AddFile(FileKey(50), "x", 1, 1, 99, 1, 0, 0), nullptr);
  EXPECT_FALSE(manager->UpdateRemark(absentFile, true, "r"));
  EXPECT_FALSE(manager->UpdateName(absentDir, false, "n"));
  EXPECT_FALSE(manager->RemoveItem(absentFile, true));
  // The root cannot be removed, although its number is a valid one to look up.
  EXPECT_FALSE(manager->RemoveItem(ItemId::FolderKey(kOwnRootId), false));
  EXPECT_FALSE(manager->RelocateItem(absentFile, true, 7));
  EXPECT_FALSE(manager->RelocateItem(FileKey(1), true, 99));
  EXPECT_FALSE(manager->RelocateItem(ItemId::FolderKey(7), false, 8));  // into its own sub-folder
  EXPECT_FALSE(manager->RelocateItem(ItemId::FolderKey(7), false, 7));
  EXPECT_EQ(DescribeTree(*manager->OwnRoot()), before);
}

TEST_F(TreeTest, MutationsApplyAndSave) {
  manager->SetDiskStamp(777);
  DiskItem* dir = manager->AddDir(7, "d", 0, 11, 0);
  DiskItem* file = manager->AddFile(FileKey(1), "f", 10, 12, 7, 13, ATTR_PARTIAL, 0);
  ASSERT_TRUE(dir && file);
  // The one time argument, 13, fills both times.
  EXPECT_EQ(file->createTime, 13u);
  EXPECT_EQ(file->modifyTime, 13u);
  EXPECT_TRUE(manager->UpdateRemark(FileKey(1), true, "note"));
  // A copy is needed: renaming changes the tree key in place, and the item itself stays the same
  // object.
  const std::string oldKey = file->treeKey;
  EXPECT_TRUE(manager->UpdateName(FileKey(1), true, "g"));
  EXPECT_NE(file->treeKey, oldKey);
  EXPECT_EQ(manager->FindByPath(manager->GetItemPath(file)), file);
  EXPECT_TRUE(manager->RelocateItem(FileKey(1), true, 0));
  EXPECT_EQ(file->parentId, 0u);
  // A move sets the modification time to the current disk stamp, not to a clock reading.
  EXPECT_EQ(file->modifyTime, 777u);
  EXPECT_EQ(file->parent, manager->OwnRoot());

  uint32_t stamp = 0;
  DiskListing saved;
  // SaveLocalList is not called anywhere in this test; each change wrote the file by itself, and
  // this loads the latest state.
  ASSERT_TRUE(manager->LoadLocalList(&stamp, &saved));
  EXPECT_EQ(stamp, 777u);
  ASSERT_EQ(saved.files.size(), 1u);
  EXPECT_EQ(saved.files[0].name, "g");
  EXPECT_EQ(saved.files[0].remark, "note");
  EXPECT_EQ(saved.files[0].parentId, 0u);

  EXPECT_TRUE(manager->RemoveItem(ItemId::FolderKey(7), false));
  EXPECT_EQ(manager->FindDir(7), nullptr);
  ASSERT_TRUE(manager->LoadLocalList(&stamp, &saved));
  EXPECT_TRUE(saved.dirs.empty());
  manager->SumFileSizes();
  // The file was moved to the root before its old folder was removed, so its 10 bytes still count.
  EXPECT_EQ(manager->AccountInfo().usedSpace, 10u);
}

TEST_F(TreeTest, ExportSubtreeFlags) {
  DiskListing listing;
  listing.dirs = {Dir(1, 0, "docs"), Dir(7, 1, "shared", ATTR_SHARED | ATTR_FROZEN)};
  listing.files = {File(1, 7, "part"), File(2, 7, "whole")};
  listing.files[0].attributes = ATTR_PARTIAL;
  manager->ApplyRootListing(listing);
  auto info = manager->ExportSubtree(1);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->flags, kInfoDirectory | kInfoSystem | kInfoComplete);
  ASSERT_EQ(info->subDirs.size(), 1u);
  const DiskItemInfo& shared = *info->subDirs[0];
  // A folder is marked complete even though one of its files is only partly uploaded; for files
  // the mark follows the partial attribute.
  EXPECT_EQ(shared.flags, kInfoDirectory | kInfoShared | kInfoFrozen | kInfoComplete);
  ASSERT_EQ(shared.files.size(), 2u);
  EXPECT_EQ(shared.files[0]->flags, 0u);
  EXPECT_EQ(shared.files[1]->flags, kInfoComplete);
  EXPECT_EQ(manager->ExportSubtree(99), nullptr);
  EXPECT_EQ(manager->ExportSubtree(kSharedRootId)->flags, kInfoDirectory | kInfoFriend | kInfoSystem | kInfoComplete);
}

}  // namespace
}  // namespace kx::test
