// The download's background write: blocks land one after another at the file's position, and a
// write the file does not take comes back as such.
#include "engine/backgroundwrite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kx {
namespace {

namespace fs = std::filesystem;

// Each test works in a directory named after the fixture object's address. Another process may
// have used the same address, so SetUp clears the directory before creating it.
class BackgroundWriteTest : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kx_bgwrite_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string Path(const char* name) const { return (dir / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::path dir;
};

TEST_F(BackgroundWriteTest, BlocksLandInTurnAtTheFilesPosition) {
  LocalFile file;
  ASSERT_TRUE(file.Open(Path("f"), LocalFile::Mode::kCreate));
  // Moves the position to 3 first, so a background write that started at offset 0 would overwrite
  // these bytes and be noticed.
  ASSERT_EQ(3u, file.Write("abc", 3));
  std::string blocks[] = {std::string(300000, 'x'), std::string(5, 'y'), std::string(70000, 'z')};
  BackgroundWrite write;
  bool whole = false;
  EXPECT_EQ(0u, write.Wait(&whole)) << "nothing was started";
  EXPECT_TRUE(whole);
  std::string expected = "abc";
  for (const std::string& block : blocks) {
    // The blocks array outlives every Wait, so the pointer given to Start stays valid while the
    // write runs.
    write.Start(&file, reinterpret_cast<const uint8_t*>(block.data()), block.size());
    EXPECT_TRUE(write.Busy());
    // Reset to false so that the check below proves Wait set it.
    whole = false;
    EXPECT_EQ(block.size(), write.Wait(&whole));
    EXPECT_TRUE(whole);
    EXPECT_FALSE(write.Busy());
    expected += block;
  }
  file.Close();
  // A plain comparison keeps a failure from printing two strings of 370008 bytes.
  EXPECT_TRUE(Read(Path("f")) == expected);
}

TEST_F(BackgroundWriteTest, AWriteTheFileDoesNotTakeIsNotWhole) {
  { std::ofstream(Path("ro"), std::ios::binary) << "kept"; }
  LocalFile file;
  ASSERT_TRUE(file.Open(Path("ro"), LocalFile::Mode::kRead));
  const std::string block(4096, 'w');
  BackgroundWrite write;
  write.Start(&file, reinterpret_cast<const uint8_t*>(block.data()), block.size());
  // Starts as true, the opposite of the expected answer, so a Wait that left it alone would fail
  // the test.
  bool whole = true;
  EXPECT_EQ(0u, write.Wait(&whole));
  EXPECT_FALSE(whole);
  file.Close();
  EXPECT_EQ("kept", Read(Path("ro")));
}

}  // namespace
}  // namespace kx
