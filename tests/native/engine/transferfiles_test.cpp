// The local files of the transfers: the upload's reader hands out exactly the bytes a plain
// read at the same place would give, whatever the mix of piece sizes and seeks; the
// download's background write lands blocks one after another at the file's position, and a
// write the file does not take comes back as such.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/backgroundwrite.h"
#include "engine/readaheadfile.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own. `content` holds only the bytes of the latest Write, so a
// comparison with an earlier file has to come before the next call.
class TransferFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The fixture's address keeps fixtures alive at once in one process apart. A directory left by
    // an earlier run can still carry the same name, hence the removal before creating.
    dir = fs::temp_directory_path() / ("kx_transferfile_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    // With an error_code remove_all reports a failure instead of throwing, so a failed cleanup
    // does not fail the test.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string Path(const char* name) const { return (dir / name).string(); }
  // A file of `size` bytes of a pattern, kept in `content`.
  std::string Write(const char* name, size_t size) {
    content.resize(size);
    // Plain i * 7 would repeat every 256 bytes. The shift adds one for each 512 bytes, so byte 0
    // is 0 but byte 512 is 1.
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + (i >> 9));
    const std::string path = Path(name);
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when its path is returned.
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(size));
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::path dir;
  std::string content;
};

constexpr size_t kBlock = ReadAheadFile::kBlockSize;
constexpr size_t kSeek = ~size_t{0};  // a step that seeks to `at` instead of reading

TEST_F(TransferFileTest, GivesTheBytesOfThePositionWhateverThePieces) {
  struct Step {
    size_t size;  // bytes asked, or kSeek
    size_t at;    // where a seek goes
  };
  const struct {
    const char* what;
    size_t fileSize;
    std::vector<Step> steps;
  } cases[] = {
      {"pieces across a block's end", 2 * kBlock + 100, {{4096, 0}, {kBlock - 4096 - 10, 0}, {4096, 0}, {4096, 0}}},
      {"a seek drops what was read ahead", 2 * kBlock, {{4096, 0}, {kSeek, 10000}, {4096, 0}, {kSeek, 5}, {300, 0}}},
      {"a seek back into the block", kBlock, {{4096, 0}, {4096, 0}, {kSeek, 100}, {4096, 0}}},
      {"a piece larger than a block", 3 * kBlock, {{10, 0}, {kBlock + 1, 0}, {kBlock, 0}, {4096, 0}}},
      {"the end comes short, then nothing", kBlock + 1000, {{kBlock - 1, 0}, {4096, 0}, {4096, 0}}},
      {"an empty file", 0, {{4096, 0}}},
  };
  for (const auto& c : cases) {
    const std::string path = Write("f", c.fileSize);
    ReadAheadFile file;
    ASSERT_TRUE(file.Open(path)) << c.what;
    EXPECT_EQ(static_cast<int64_t>(c.fileSize), file.Length()) << c.what;
    size_t position = 0;
    for (const Step& s : c.steps) {
      if (s.size == kSeek) {
        ASSERT_TRUE(file.SeekTo(s.at)) << c.what;
        position = s.at;
        continue;
      }
      std::string piece(s.size, '\0');
      // Cutting the buffer to the count Read returns lets the comparison below check length and
      // bytes together.
      piece.resize(file.Read(&piece[0], piece.size()));
      // With a file of kBlock + 1000 bytes and kBlock - 1 already read, a request for 4096 must
      // give 1001 and the next one 0. The test of the position keeps the unsigned subtraction from
      // wrapping.
      const size_t expected = position < c.fileSize ? std::min(s.size, c.fileSize - position) : 0;
      // substr throws for a start past the end, so the start is clamped.
      EXPECT_EQ(content.substr(std::min(position, content.size()), expected), piece) << c.what << " at " << position;
      position += piece.size();
    }
    file.Close();
  }
}

TEST_F(TransferFileTest, AReopenedFileStartsFromItsOwnBeginning) {
  ReadAheadFile file;
  const std::string first = Write("a", 3000);
  ASSERT_TRUE(file.Open(first));
  char piece[100];
  // Takes 100 of 3000 bytes, so the file is closed with 2900 still unread.
  ASSERT_EQ(100u, file.Read(piece, sizeof piece));
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(0u, file.Read(piece, sizeof piece)) << "nothing is left over from the closed file";

  // This call replaces `content`, so the comparison below is with the second file.
  const std::string second = Write("b", 5000);
  ASSERT_TRUE(file.Open(second));
  // Asks for more than the file's 5000 bytes, so the count must come back short.
  std::string all(6000, '\0');
  all.resize(file.Read(&all[0], all.size()));
  EXPECT_EQ(content, all);
  EXPECT_FALSE(file.Open(Path("missing")));
}

TEST_F(TransferFileTest, BlocksLandInTurnAtTheFilesPosition) {
  LocalFile file;
  ASSERT_TRUE(file.Open(Path("f"), LocalFile::Mode::kCreate));
  // Moves the position to 3, so a background write that started at offset 0 would overwrite these
  // bytes.
  ASSERT_EQ(3u, file.Write("abc", 3));
  // The last block is written in several slices.
  std::string sliced((5u << 20) / 2 + 7, '\0');
  // The shift changes the pattern at each MiB; without it, slices of whole MiBs would be alike and
  // a swap would go unseen.
  for (size_t i = 0; i < sliced.size(); ++i) sliced[i] = static_cast<char>(i * 7 + (i >> 20));
  std::string blocks[] = {std::string(300000, 'x'), std::string(5, 'y'), std::string(70000, 'z'), sliced};
  BackgroundWrite write;
  bool whole = false;
  EXPECT_EQ(0u, write.Wait(&whole)) << "nothing was started";
  EXPECT_TRUE(whole);
  std::string expected = "abc";
  for (const std::string& block : blocks) {
    write.Start(&file, reinterpret_cast<const uint8_t*>(block.data()), block.size());
    // Busy must hold until Wait collects the result, even for the 5-byte block that may already be
    // written; otherwise this check would depend on timing.
    EXPECT_TRUE(write.Busy());
    // Reset so that a true value below can only come from this Wait.
    whole = false;
    EXPECT_EQ(block.size(), write.Wait(&whole));
    EXPECT_TRUE(whole);
    EXPECT_FALSE(write.Busy());
    expected += block;
  }
  file.Close();
  // Compared as a bool so that a mismatch does not print nearly 3 MB of data.
  EXPECT_TRUE(Read(Path("f")) == expected);
}

TEST_F(TransferFileTest, AWriteTheFileDoesNotTakeIsNotWhole) {
  { std::ofstream(Path("ro"), std::ios::binary) << "kept"; }
  LocalFile file;
  ASSERT_TRUE(file.Open(Path("ro"), LocalFile::Mode::kRead));
  const std::string block(4096, 'w');
  BackgroundWrite write;
  write.Start(&file, reinterpret_cast<const uint8_t*>(block.data()), block.size());
  // Starts as true, so Wait has to clear it for the check to pass.
  bool whole = true;
  EXPECT_EQ(0u, write.Wait(&whole));
  EXPECT_FALSE(whole);
  file.Close();
  EXPECT_EQ("kept", Read(Path("ro")));
}

}  // namespace
}  // namespace kx
