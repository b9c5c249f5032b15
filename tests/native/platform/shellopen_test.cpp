/*
 * Checks which names count as risky to open, and that marking a file as downloaded changes neither
 * its size nor its folder's listing.
 */
#include "platform/shellopen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kx {
namespace {

TEST(ShellOpen, RiskyTypesInAnyCase) {
  for (const char* name : {"a.exe", "A.EXE", "setup.Com", "x.reg", "x.rgs", "run.bat", "page.asp", "a.b.exe"}) {
    EXPECT_TRUE(IsRiskyToOpen(name)) << name;
  }
  // The last extension decides: a.exe.txt ends in txt, and exe without a dot has none.
  for (const char* name : {"a.txt", "exe", "a.exe.txt", "a.", ""}) EXPECT_FALSE(IsRiskyToOpen(name)) << name;
}

TEST(ShellOpen, TheDownloadMarkLeavesTheFileAndItsFolderAsTheyAre) {
  const auto dir = std::filesystem::temp_directory_path() / "kx_shellopen_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "a.txt").string();
  // The temporary stream closes at the end of this statement, so the four bytes are in the file
  // before it is marked.
  std::ofstream(file) << "data";
  MarkDownloaded(file);  // a file system without streams keeps no mark
  EXPECT_EQ(4u, std::filesystem::file_size(file));
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{}))
      << "no file of another name appears";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kx
