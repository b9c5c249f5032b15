/*
 * Checks the decisions taken about an upload: whether its path is acceptable, how many files and
 * folders it may hold, what happens when a name is already taken, and which names count as
 * favorites. Faults and collisions are first classified and then mapped to a text number, where 0
 * means there is no message.
 */
#include "engine/uploadrules.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(UploadPath, ShortPathsAndDriveRootsAreRefused) {
  const struct {
    const char* path;
    UploadPathFault fault;
    uint32_t text;
  } cases[] = {
      {"", UploadPathFault::kTooShort, 57708},
      {"a", UploadPathFault::kTooShort, 57708},
      {"C:", UploadPathFault::kDriveRoot, 57707},
      {"C:\\", UploadPathFault::kDriveRoot, 57707},
      {"z:\\", UploadPathFault::kDriveRoot, 57707},
      {"C:\\a", UploadPathFault::kNone, 0},
      {"C:a", UploadPathFault::kNone, 0},
      {"1:\\", UploadPathFault::kNone, 0},
      {"ab", UploadPathFault::kNone, 0},
      {"/tmp/x", UploadPathFault::kNone, 0},
  };
  // A root is a letter and a colon, with or without the backslash: "C:a" has more after the colon,
  // and "1:\" starts with a digit, so both pass.
  for (const auto& c : cases) {
    EXPECT_EQ(CheckUploadPath(c.path), c.fault) << c.path;
    EXPECT_EQ(UploadPathFaultText(CheckUploadPath(c.path)), c.text) << c.path;
  }
}

TEST(UploadLimits, TheThousandAndFirstOfEitherStops) {
  UploadLimits limits;
  for (uint32_t i = 0; i < kUploadMaxFiles; ++i) ASSERT_TRUE(limits.AddFile()) << i;
  // Folders are still accepted with the files already at their limit, so the two counts are
  // independent.
  for (uint32_t i = 0; i < kUploadMaxFolders; ++i) ASSERT_TRUE(limits.AddFolder()) << i;
  EXPECT_FALSE(limits.AddFile());
  EXPECT_FALSE(limits.AddFolder());
  // The refused file is counted too: 1000 accepted and one turned away.
  EXPECT_EQ(limits.Files(), 1001u);
}

TEST(UploadCollision, WhatMeetsAnItemOfTheSameName) {
  const struct {
    bool localIsFolder, exists, itemIsFolder;
    UploadCollision collision;
    uint32_t text;
  } cases[] = {
      {false, false, false, UploadCollision::kNone, 0},
      {true, false, true, UploadCollision::kNone, 0},
      {true, true, true, UploadCollision::kMergeFolders, 0},
      {false, true, true, UploadCollision::kFileOverFolder, 23963},
      {true, true, false, UploadCollision::kFolderOverFile, 23964},
      {false, true, false, UploadCollision::kFileOverFile, 0},
  };
  // Without an existing item its kind is ignored, as in the second row. Only a clash of file and
  // folder has a text.
  for (const auto& c : cases) {
    const UploadCollision got = ClassifyCollision(c.localIsFolder, c.exists, c.itemIsFolder);
    EXPECT_EQ(got, c.collision) << c.localIsFolder << c.exists << c.itemIsFolder;
    EXPECT_EQ(CollisionText(got), c.text);
  }
}

// Only the last extension counts, and it needs its dot.
TEST(UploadFavorites, OnlyUrlFilesInAnyCase) {
  EXPECT_TRUE(IsFavoritesUploadName("site.url"));
  EXPECT_TRUE(IsFavoritesUploadName("site.URL"));
  EXPECT_TRUE(IsFavoritesUploadName("a.b.Url"));
  EXPECT_FALSE(IsFavoritesUploadName("notes.txt"));
  EXPECT_FALSE(IsFavoritesUploadName("url"));
  EXPECT_FALSE(IsFavoritesUploadName("site.urls"));
  EXPECT_FALSE(IsFavoritesUploadName("site.url.txt"));
}

}  // namespace
}  // namespace kx
