// Local files of the transfers on both builds: writing in place, cutting, sharing, and the
// file operations of a finished download.
#include "platform/localfile.h"

#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <filesystem>
#include <string>

#include "platform/paths.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own under the system's temporary folder, so file names such as
// "a" or "final" cannot clash between tests.
class LocalFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The fixture's address makes the name unique among live fixtures. A later run can get the
    // same address, so leftovers are removed before the folder is created.
    dir = fs::temp_directory_path() / ("kx_localfile_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    // With an error_code these calls report a missing path or a failed removal there instead of
    // throwing out of the cleanup.
    std::error_code ec;
    fs::permissions(dir / "ro", fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }
  std::string Path(const char* name) const { return (dir / name).string(); }
  fs::path dir;
};

// Follows a resumed transfer: write ten bytes, reopen without losing them, cut at the break point,
// write on from there and read the result.
TEST_F(LocalFileTest, WritesInPlaceCutsAndReadsBack) {
  LocalFile f;
  ASSERT_TRUE(f.Open(Path("a"), LocalFile::Mode::kCreate));
  ASSERT_EQ(10u, f.Write("0123456789", 10));
  ASSERT_TRUE(f.Flush());
  f.Close();

  ASSERT_TRUE(f.Open(Path("a"), LocalFile::Mode::kReadWrite));
  ASSERT_TRUE(f.Truncate(4));
  EXPECT_EQ(4, f.Length()) << "bytes beyond the break point are gone";
  // The position is set explicitly after the cut. Writing "xyz" at 4 behind the remaining "0123"
  // gives the seven bytes read back below.
  ASSERT_TRUE(f.SeekTo(4));
  ASSERT_EQ(3u, f.Write("xyz", 3));
  f.Close();

  // Others may read (and delete) while the file is open for reading.
  LocalFile reader;
  ASSERT_TRUE(reader.Open(Path("a"), LocalFile::Mode::kRead));
  LocalFile second;
  EXPECT_TRUE(second.Open(Path("a"), LocalFile::Mode::kRead));
  char buf[16] = {};
  // The buffer has room for 16 bytes; a read that reaches the end returns the 7 there are.
  EXPECT_EQ(7u, reader.Read(buf, sizeof buf));
  EXPECT_EQ(std::string("0123xyz"), std::string(buf, 7));
  EXPECT_EQ(0u, reader.Write("n", 1)) << "a file opened for reading takes no bytes";
}

TEST_F(LocalFileTest, MissingFilesAndFoldersDoNotOpen) {
  LocalFile f;
  EXPECT_FALSE(f.Open(Path("missing"), LocalFile::Mode::kRead));
  EXPECT_FALSE(f.Open(Path("missing"), LocalFile::Mode::kReadWrite));
  EXPECT_FALSE(f.Open(dir.string(), LocalFile::Mode::kRead)) << "a folder is no file";
  EXPECT_FALSE(f.IsOpen());
  // -1 stands for a file that is not open, which keeps it apart from an empty file's length 0.
  EXPECT_EQ(-1, f.Length());
}

TEST_F(LocalFileTest, RenameNeverReplacesAndAReadOnlyFileCanBeReplacedAfterClearing) {
  LocalFile f;
  ASSERT_TRUE(f.Open(Path("temp.kxt"), LocalFile::Mode::kCreate));
  f.Close();
  ASSERT_TRUE(f.Open(Path("final"), LocalFile::Mode::kCreate));
  f.Close();
  // POSIX rename() replaces an existing target without a word, so RenameFile has to refuse this
  // case itself. Both files must still be there afterwards.
  EXPECT_FALSE(RenameFile(Path("temp.kxt"), Path("final"))) << "an existing target stays";
  EXPECT_TRUE(FileExists(Path("temp.kxt")));

  // Takes away every write permission; opening for writing below then proves that ClearReadOnly
  // gave the owner's back.
  fs::permissions(Path("final"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(ClearReadOnly(Path("final")));
  EXPECT_TRUE(f.Open(Path("final"), LocalFile::Mode::kReadWrite)) << "writable again";
  f.Close();
  // Since a rename never replaces, the old target has to be removed first.
  ASSERT_TRUE(RemoveFile(Path("final")));
  EXPECT_TRUE(RenameFile(Path("temp.kxt"), Path("final")));
  EXPECT_FALSE(FileExists(Path("temp.kxt")));
  EXPECT_TRUE(FileExists(Path("final")));
  EXPECT_FALSE(ClearReadOnly(Path("missing")));

  std::vector<FolderEntry> entries;
  fs::create_directories(dir / "sub");
  ASSERT_TRUE(ListFolder(dir.string(), &entries));
  // Just "final" and "sub" remain: the temporary file was renamed, and the entries "." and ".."
  // are not listed.
  ASSERT_EQ(2u, entries.size());
  for (const FolderEntry& e : entries) EXPECT_EQ(e.name == "sub", e.isFolder) << e.name;
  EXPECT_FALSE(ListFolder(Path("missing"), &entries));
#if !defined(_WIN32)
  // Links are taken as what they lead to, as FolderExists takes them; a dangling one is no folder.
  fs::create_directory_symlink(dir / "sub", dir / "to-sub");
  fs::create_symlink(dir / "final", dir / "to-final");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  ASSERT_TRUE(ListFolder(dir.string(), &entries));
  // The vector still holds the earlier listing. Five entries, not seven, show that a listing
  // replaces the old content; the dangling link is listed too, though not as a folder.
  ASSERT_EQ(5u, entries.size());
  for (const FolderEntry& e : entries) {
    EXPECT_EQ(e.name == "sub" || e.name == "to-sub", e.isFolder) << e.name;
    EXPECT_EQ(e.isFolder, FolderExists((dir / e.name).string())) << e.name;
  }
  // One look says what the two would.
  const struct {
    const char* name;
    PathKind kind;
  } kinds[] = {{"sub", PathKind::kFolder},    {"to-sub", PathKind::kFolder},    {"final", PathKind::kFile},
               {"to-final", PathKind::kFile}, {"dangling", PathKind::kMissing}, {"missing", PathKind::kMissing}};
  for (const auto& k : kinds) {
    const std::string path = (dir / k.name).string();
    // KindOfPath must agree with both predicates. For a dangling link or a missing name the kind
    // is kMissing, and both predicates are false.
    EXPECT_EQ(k.kind, KindOfPath(path)) << k.name;
    EXPECT_EQ(k.kind == PathKind::kFolder, FolderExists(path)) << k.name;
    EXPECT_EQ(k.kind == PathKind::kFile, FileExists(path)) << k.name;
  }
#endif
}

#if !defined(_WIN32)
// A ".kxt" of an interrupted download replaced by a link (or a FIFO) is refused for writing;
// the file the link points at keeps every byte. Reading may still go through a link.
TEST_F(LocalFileTest, WritingThroughALinkOrIntoAFifoIsRefusedAndTheLinkedFileIsUnchanged) {
  {
    // The block ends this LocalFile's life before the link to its file is made.
    LocalFile f;
    ASSERT_TRUE(f.Open(Path("victim"), LocalFile::Mode::kCreate));
    ASSERT_EQ(8u, f.Write("precious", 8));
  }
  fs::create_symlink(dir / "victim", dir / "file.bin.kxt");
  ASSERT_EQ(0, mkfifo(Path("fifo.kxt").c_str(), 0600));
  for (const char* name : {"file.bin.kxt", "fifo.kxt"}) {
    // Both writing modes matter: kCreate would empty the linked file, kReadWrite would change its
    // bytes in place.
    for (LocalFile::Mode mode : {LocalFile::Mode::kCreate, LocalFile::Mode::kReadWrite}) {
      LocalFile f;
      EXPECT_FALSE(f.Open(Path(name), mode)) << name << " opened for writing, mode " << static_cast<int>(mode);
    }
  }
  LocalFile fifo;
  // Opening a FIFO for reading normally blocks until a writer appears, so without a refusal the
  // test would hang here.
  EXPECT_FALSE(fifo.Open(Path("fifo.kxt"), LocalFile::Mode::kRead)) << "refused at once, not waiting for a writer";
  EXPECT_EQ(8u, fs::file_size(dir / "victim")) << "the linked file was emptied";
  // The refused kCreate must not have put a fresh file in the link's place either.
  EXPECT_TRUE(fs::is_symlink(dir / "file.bin.kxt"));

  LocalFile reader;
  ASSERT_TRUE(reader.Open(Path("file.bin.kxt"), LocalFile::Mode::kRead));
  char buf[8] = {};
  EXPECT_EQ(8u, reader.Read(buf, sizeof buf));
  EXPECT_EQ("precious", std::string(buf, 8));
}
#else
// The same on Windows: a symbolic link (a reparse point) in a ".kxt"'s place is refused for
// writing; the file it points at keeps its bytes.
TEST_F(LocalFileTest, WritingThroughASymbolicLinkIsRefusedAndTheLinkedFileIsUnchanged) {
  {
    LocalFile f;
    ASSERT_TRUE(f.Open(Path("victim"), LocalFile::Mode::kCreate));
    ASSERT_EQ(8u, f.Write("precious", 8));
  }
  // Creating a symbolic link needs a privilege or, with this flag, developer mode. Where neither
  // is given, the test is skipped rather than failed.
  if (!CreateSymbolicLinkA(Path("file.bin.kxt").c_str(), Path("victim").c_str(), 0x2 /* unprivileged */)) {
    GTEST_SKIP() << "no symbolic links here: error " << GetLastError();
  }
  const DWORD attributes = GetFileAttributesA(Path("file.bin.kxt").c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "the link made is not seen as a reparse point here (Wine)";
  }
  for (LocalFile::Mode mode : {LocalFile::Mode::kCreate, LocalFile::Mode::kReadWrite}) {
    LocalFile f;
    EXPECT_FALSE(f.Open(Path("file.bin.kxt"), mode)) << "mode " << static_cast<int>(mode);
  }
  // The size is checked as well as the refusal, because an open that fails after truncating would
  // already have destroyed the content.
  EXPECT_EQ(8u, fs::file_size(dir / "victim")) << "the linked file was emptied";
}
#endif

}  // namespace
}  // namespace kx
