// The upload's file reader: whatever the mix of piece sizes and seeks, it hands out exactly
// the bytes a plain read at the same place would give.
#include "engine/readaheadfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kx {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own and remembers the bytes of the file written last, to
// compare reads against.
class ReadAheadFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The fixture's own address makes the name, and an address can come round again, so leftovers
    // are removed before the folder is made.
    dir = fs::temp_directory_path() / ("kx_readahead_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code does not throw when removal fails, so cleanup cannot fail a
    // test.
    fs::remove_all(dir, ec);
  }
  // Replaces `content`, so a test that writes two files can compare against the second alone.
  std::string Write(const char* name, size_t size) {
    content.resize(size);
    // i * 7 repeats every 256 bytes; the added i >> 9 shifts the pattern by one each 512. Offset 0
    // holds 0 and offset 512 holds 1, so bytes from the wrong block show.
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + (i >> 9));
    const std::string path = (dir / name).string();
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(size));
    return path;
  }
  fs::path dir;
  std::string content;
};

constexpr size_t kBlock = ReadAheadFile::kBlockSize;
constexpr size_t kSeek = ~size_t{0};  // a step that seeks to `at` instead of reading

// Sizes are set around kBlock to hit its edges. In the first case the second piece stops 10 bytes
// before the block's end, so the third takes 10 bytes from it and 4086 from the next.
TEST_F(ReadAheadFileTest, GivesTheBytesOfThePositionWhateverThePieces) {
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
      // Cut to what Read returned, so the comparison below checks the length as well as the bytes.
      piece.resize(file.Read(&piece[0], piece.size()));
      // Near the end this is what remains: with kBlock + 1000 bytes and kBlock - 1 read, a request
      // for 4096 yields 1001, and the next one 0.
      const size_t expected = position < c.fileSize ? std::min(s.size, c.fileSize - position) : 0;
      EXPECT_EQ(content.substr(std::min(position, content.size()), expected), piece) << c.what << " at " << position;
      position += piece.size();
    }
    file.Close();
  }
}

TEST_F(ReadAheadFileTest, AReopenedFileStartsFromItsOwnBeginning) {
  ReadAheadFile file;
  const std::string first = Write("a", 3000);
  ASSERT_TRUE(file.Open(first));
  char piece[100];
  ASSERT_EQ(100u, file.Read(piece, sizeof piece));
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(0u, file.Read(piece, sizeof piece)) << "nothing is left over from the closed file";

  const std::string second = Write("b", 5000);
  ASSERT_TRUE(file.Open(second));
  // Asks for more than the 5000 bytes there are; a position or a buffered block kept from the
  // first file would change the result.
  std::string all(6000, '\0');
  all.resize(file.Read(&all[0], all.size()));
  EXPECT_EQ(content, all);
  EXPECT_FALSE(file.Open((dir / "missing").string()));
}

}  // namespace
}  // namespace kx
