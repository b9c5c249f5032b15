// Which files play online, the play-list files given to the player, and the player's lookup.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <unistd.h>

#include "engine/disktask.h"
#include "engine/playlist.h"
#include "engine/playonline.h"
#include "engine/taskkeys.h"
#include "model/diskitem.h"
#include "tests/native/model/itemtree.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

TEST(PlayableName, OnlyTheFourMediaExtensionsInAnyCase) {
  const struct {
    const char* name;
    bool playable;
  } cases[] = {
      {"a.mp3", true},  {"a.MP3", true},     {"b.Wma", true},      {"c.avi", true},   {"d.WMV", true},
      {"b.mov", false}, {"mp3", false},      {"a.mp3.txt", false}, {"a.mp", false},   {"a.mp33", false},
      {"", false},      {"x.tar.wma", true}, {".wmv", true},       {"a.mp3 ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.playable, IsPlayableName(c.name)) << "'" << c.name << "'";
}

// A small tree: own folder "music" with files, a sub-folder with more.
class PlayableTree : public ::testing::Test {
 protected:
  DiskItem* Dir(DiskItem* parent, const std::string& name) { return testing_tree::AddDir(parent, name); }
  DiskItem* File(DiskItem* parent, const std::string& name, uint32_t attributes = 0) {
    DiskItem* f = testing_tree::AddFile(parent, name, attributes);
    f->serverKey.bytes[0] = static_cast<uint8_t>(++keys);
    return f;
  }
  std::vector<std::string> Keys(const std::vector<const DiskItem*>& items, size_t limit = static_cast<size_t>(-1)) {
    return PlayableKeys(
        items,
        [this](const DiskItem* item) -> const DiskTask* {
          auto it = tasks.find(item);
          return it == tasks.end() ? nullptr : &it->second;
        },
        limit);
  }
  static DiskTask TaskOf(int32_t type) {
    DiskTask t;
    t.type = type;
    return t;
  }

  DiskItem root;
  std::map<const DiskItem*, DiskTask> tasks;
  int keys = 0;
};

TEST_F(PlayableTree, AFolderWithAnMp3AndAMovGivesOneKey) {
  DiskItem* music = Dir(&root, "music");
  DiskItem* a = File(music, "a.MP3");
  File(music, "b.mov");
  const std::vector<std::string> keys = Keys({music});
  ASSERT_EQ(1u, keys.size());
  EXPECT_EQ(KeyText(a->serverKey), keys[0]);
  EXPECT_EQ(30u, keys[0].size());
}

TEST_F(PlayableTree, PartialFilesAndFilesWithOtherTasksAreLeftOutAtAnyDepth) {
  DiskItem* music = Dir(&root, "music");
  DiskItem* deep = Dir(Dir(music, "live"), "1999");
  DiskItem* partial = File(deep, "c.wma", ATTR_PARTIAL);
  DiskItem* downloading = File(deep, "d.avi");
  DiskItem* remarked = File(music, "e.wmv");
  DiskItem* renamed = File(deep, "f.mp3");
  DiskItem* deleting = File(music, "g.mp3");
  tasks[downloading] = TaskOf(TASK_DOWNLOAD);
  tasks[remarked] = TaskOf(TASK_REMARK);
  tasks[renamed] = TaskOf(TASK_RENAME);
  tasks[deleting] = TaskOf(TASK_DELETE);
  EXPECT_FALSE(IsPlayableFile(*partial, nullptr));
  EXPECT_FALSE(IsPlayableFile(*music, nullptr)) << "a folder is no file";
  const std::vector<std::string> keys = Keys({music});
  EXPECT_EQ((std::vector<std::string>{KeyText(remarked->serverKey), KeyText(downloading->serverKey)}), keys);
}

TEST_F(PlayableTree, AFileChosenWithItsFolderCountsOnceAndTheLimitHolds) {
  DiskItem* music = Dir(&root, "music");
  DiskItem* a = File(music, "a.mp3");
  File(music, "b.mp3");
  File(music, "c.mp3");
  EXPECT_EQ(3u, Keys({a, music, nullptr}).size());
  EXPECT_EQ((std::vector<std::string>{KeyText(a->serverKey)}), Keys({a, music}, 1));
  EXPECT_TRUE(Keys({}).empty());
}

class PlayListFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kx_playlist_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Touch(const std::string& name, int64_t ageSeconds) {
    std::ofstream(dir / name) << "x";
    fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
  }
  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  }
  fs::path dir;
};

TEST_F(PlayListFiles, EachListIsAFileOfItsOwnHoldingTheTextAsGiven) {
  // Text that would break a command line: quotes, line breaks, far beyond its limit.
  const std::string list = "<asx version=\"3.0\">\r\n" + std::string(40000, 'r') + "\" & calc.exe\r\n</asx>\r\n";
  const std::string first = WritePlayList(dir.string(), list, 1000);
  const std::string second = WritePlayList(dir.string() + "/", "<asx/>", 1000);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second) << "a list of the same second keeps its own file";
  EXPECT_EQ(".asx", fs::path(first).extension().string());
  EXPECT_EQ(dir, fs::path(first).parent_path());
  EXPECT_EQ(list, Read(first));
  EXPECT_EQ("<asx/>", Read(second));
  EXPECT_EQ("\"" + first + "\"", PlayerParameters(first));
  EXPECT_TRUE(WritePlayList((dir / "missing").string(), list, 1000).empty());
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(PlayListFiles, OnlyOwnListsOlderThanADayAreRemoved) {
  const int64_t day = kPlayListMaxAgeSeconds;
  Touch("kxplay-1-0.asx", day + 600);
  Touch("KXPLAY-2-0.ASX", day + 600);
  Touch("kxplay-3-0.asx", day - 600);    // still fresh
  Touch("other.asx", day + 600);         // not ours
  Touch("kxplay-4-0.asx.txt", day + 600);
  Touch("notes.txt", 10 * day);
  fs::create_directories(dir / "kxplay-5-0.asx");
  EXPECT_EQ(2, RemoveOldPlayLists(dir.string(), Now()));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
  EXPECT_EQ((std::set<std::string>{"kxplay-3-0.asx", "other.asx", "kxplay-4-0.asx.txt", "notes.txt", "kxplay-5-0.asx"}),
            left);
  EXPECT_EQ(0, RemoveOldPlayLists((dir / "missing").string(), Now()));
}

TEST(PlayerLookup, TheKnownPlayerWhileItExistsThenTheServerThenTheLinkRecord) {
  int reads = 0;
  const auto reader = [&reads](std::string text) {
    return [&reads, text] {
      ++reads;
      return text;
    };
  };
  const struct {
    const char* name;
    std::string known;
    bool knownExists;
    std::string server;
    std::string link;
    std::string expected;
    int reads;
  } cases[] = {
      {"the known player is used again", "C:\\p\\known.exe", true, "S", "L", "C:\\p\\known.exe", 0},
      {"a known player that went is looked up", "C:\\p\\gone.exe", false, "S", "L", "S", 1},
      {"nothing known: the registered server", "", true, "S", "L", "S", 1},
      {"no server: the link record", "", false, "", "L", "L", 2},
      {"neither: no player", "", false, "", "", "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reads = 0;
    PlayerLookup lookup;
    lookup.exists = [&c](const std::string& path) { return c.knownExists && path == c.known; };
    lookup.registeredServer = reader(c.server);
    lookup.createdLink = reader(c.link);
    EXPECT_EQ(c.expected, ResolvePlayer(c.known, lookup));
    EXPECT_EQ(c.reads, reads);
  }
}

}  // namespace
}  // namespace kx
