// The network favorites against kxdiskd: the listing of folder 18 before the first action,
// the upload of the local Favorites folder's shortcuts and their download back.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/disktask.h"
#include "engine/favorites.h"
#include "engine/messagetext.h"
#include "kx_string_ids.h"
#include "model/diskitem.h"
#include "platform/posix/messageloop.h"
#include "platform/strings.h"
#include "tests/native/engine/support/engine_fixture.h"

namespace kx::enginetest {
namespace {

namespace fs = std::filesystem;

const std::string kChineseName = "\xD6\xD0\xCE\xC4\xCD\xF8\xD5\xBE.url";  // "中文网站.url" in GBK

// The IconIndex line and the CRLF endings are there to be lost: a downloaded shortcut is expected
// without them.
std::string Shortcut(const std::string& url) { return "[InternetShortcut]\r\nURL=" + url + "\r\nIconIndex=0\r\n"; }

// Adds to the engine fixture the local Favorites folder, a view of folder 18 and the order in
// which tasks ended. Folder 18 is looked up at each call and not kept, and it may be null.
class FavoritesTest : public EngineTest {
 protected:
  std::string Favorites() const { return Local("Favorites"); }
  DiskItem* Folder18() { return data->FindDir(kFavoritesDirId); }
  // Sorted, so that comparisons do not depend on the listing's order. A missing folder and an
  // empty one both give an empty list.
  std::vector<std::string> NamesIn18() {
    std::vector<std::string> names;
    if (DiskItem* f = Folder18()) {
      for (auto& file : f->files) names.push_back(file->name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<int32_t> EndedTypes() const {
    std::vector<int32_t> types;
    for (const Ended& e : ended) types.push_back(e.type);
    return types;
  }
  // Runs the queue, then whatever was posted to the message loop, then the queue again, so that an
  // upload that had to wait for the listing of folder 18 is finished too. A failed ASSERT here
  // leaves only this helper, not the calling test.
  void Upload() {
    engine->UploadFavorites(Favorites(), kUser);
    ASSERT_TRUE(RunIdle()) << server.Log();
    MessageLoop::Instance().RunUntilIdle();
    ASSERT_TRUE(RunIdle()) << server.Log();
  }
  // Searches from the newest question back, so it returns the text of the last message box, or an
  // empty string if there was none.
  std::string Summary() const {
    for (auto it = prompts.Questions().rbegin(); it != prompts.Questions().rend(); ++it) {
      if (it->kind == ScriptedPrompts::Kind::kMessage) return it->text;
    }
    return std::string();
  }
};

TEST_F(FavoritesTest, UploadBeforeFolder18WasListedListsItFirstAndUploadsOnlyTheShortcut) {
  // One shortcut, one file of another kind and one empty folder: only the first may reach the
  // server.
  WriteLocal(Favorites() + "/site.url", Shortcut("http://example.test/a"));
  WriteLocal(Favorites() + "/notes.txt", "not a favorite");
  fs::create_directories(Favorites() + "/empty");
  Refresh();
  ASSERT_NE(nullptr, Folder18());
  EXPECT_FALSE(FavoritesListed(*data)) << "the whole disk's listing does not count as folder 18's own";
  // Forget the tasks that Refresh ended, so that the list checked below starts with the upload's
  // own.
  ended.clear();
  seen = 0;

  Upload();
  ASSERT_FALSE(ended.empty());
  EXPECT_EQ(TASK_LIST_FAVORITES, ended.front().type);
  EXPECT_EQ(0, ended.front().result);
  // The whole sequence is compared, which checks the order, listing before upload, and also that
  // the text file and the empty folder caused no task.
  EXPECT_EQ((std::vector<int32_t>{TASK_LIST_FAVORITES, TASK_UPLOAD}), EndedTypes()) << "one upload, no second command";
  EXPECT_EQ(0, ended.back().result) << server.Log();
  EXPECT_EQ(0, engine->FavoritesFollowUp());
  EXPECT_TRUE(FavoritesListed(*data));

  // The service's view, from a fresh start.
  NewEngine();
  Refresh();
  engine->QueueListFavorites(kUser);
  ASSERT_TRUE(RunIdle());
  ASSERT_EQ((std::vector<std::string>{"site.url"}), NamesIn18());
  // The shortcut's address travels as the file's description, and the download is expected to
  // write it back into a .url file.
  EXPECT_EQ("http://example.test/a", Folder18()->files[0]->description);
  EXPECT_EQ('F', Folder18()->files[0]->serverKey.bytes[0]);
}

// The address is checked on the way back, not on the way up: all five shortcuts reach folder 18,
// and only the three with web addresses become local files again.
TEST_F(FavoritesTest, RoundTripGivesBackTwoLineShortcutsAndRefusesAnythingButWebAddresses) {
  struct Fav {
    std::string name;
    std::string url;
    bool written;
  } favs[] = {
      {"a.url", "http://example.test/one", true},
      {kChineseName, "https://example.test/two?x=1", true},
      {"b.URL", "HTTPS://example.test/three", true},
      {"evil.url", "file:///C:/x.exe", false},
      {"script.url", "javascript:alert(1)", false},
  };
  for (const Fav& f : favs) WriteLocal(Favorites() + "/" + f.name, Shortcut(f.url));
  Refresh();
  Upload();
  ASSERT_EQ(5u, NamesIn18().size()) << server.Log();

  // A second listing merges in place: nothing doubles.
  engine->QueueListFavorites(kUser);
  ASSERT_TRUE(RunIdle());
  ASSERT_EQ(5u, NamesIn18().size());

  const std::string back = Local("Back");
  fs::create_directories(back);
  // Drop the boxes shown so far, so that the count and the summary below belong to the download
  // alone.
  prompts.ClearQuestions();
  engine->DownloadFavorites(back, kUser);
  ASSERT_TRUE(RunIdle());
  for (const Fav& f : favs) {
    const std::string path = back + "/" + f.name;
    if (f.written) {
      // The file is rebuilt from the address, not copied: two lines with bare LF endings, whatever
      // the uploaded shortcut contained.
      EXPECT_EQ("[InternetShortcut]\nURL=" + f.url + "\n", ReadLocal(path)) << f.name;
    } else {
      EXPECT_FALSE(fs::exists(path)) << f.name;
    }
  }
  EXPECT_EQ(1u, MessagesWith(kIdsFavoriteLinksSummary));
  // Three written and two refused, matching the `written` flags in the table.
  EXPECT_EQ(FillString(kIdsFavoriteLinksSummary, {"3", "2"}), Summary());
}

// A favorite uploaded again replaces the entry of its name, with the new address.
TEST_F(FavoritesTest, UploadingAFavoriteAgainReplacesItsEntry) {
  WriteLocal(Favorites() + "/site.url", Shortcut("http://example.test/old"));
  Refresh();
  Upload();
  WriteLocal(Favorites() + "/site.url", Shortcut("http://example.test/new"));
  // The answer must be waiting before the upload starts, because the question about the existing
  // name comes up while it runs.
  prompts.AddReplaceAnswer(ReplaceAnswer::kYes);
  const size_t before = ended.size();
  Upload();
  EXPECT_EQ(1u, prompts.CountOf(ScriptedPrompts::Kind::kReplace));
  // Folder 18 was already listed by the first upload, so this time no listing task comes before
  // the transfer.
  ASSERT_EQ(before + 1, ended.size()) << "one upload after the question";
  EXPECT_EQ(TASK_UPLOAD, ended.back().type);
  EXPECT_EQ(0, ended.back().result) << server.Log();
  // A fresh engine has to fetch the entry from the server, so the new address cannot come from the
  // model the upload has just changed.
  NewEngine();
  Refresh();
  engine->QueueListFavorites(kUser);
  ASSERT_TRUE(RunIdle());
  ASSERT_EQ((std::vector<std::string>{"site.url"}), NamesIn18());
  EXPECT_EQ("http://example.test/new", Folder18()->files[0]->description);
}

TEST_F(FavoritesTest, MissingLocalFolderAndEmptyFavoritesShowTheirBoxes) {
  Refresh();
  // With folder 18 listed and empty, the download cases have their answer at once and need no
  // listing first.
  engine->QueueListFavorites(kUser);
  ASSERT_TRUE(RunIdle());
  struct Case {
    const char* what;
    bool upload;
    std::string folder;
    uint32_t text;
  } cases[] = {
      {"upload, no folder", true, "", kIdsFavoritesNoLocalFolder},
      {"upload, folder gone", true, Local("nowhere"), kIdsFavoritesNoLocalFolder},
      {"download, no folder", false, "", kIdsFavoritesNoLocalFolder},
      {"download, empty 18", false, Local("dl"), kIdsFavoritesEmpty},
  };
  // The target folder exists, so the last case can only stop at the empty folder 18. "nowhere" is
  // not created.
  fs::create_directories(Local("dl"));
  for (const Case& c : cases) {
    prompts.ClearQuestions();
    if (c.upload) {
      engine->UploadFavorites(c.folder, kUser);
    } else {
      engine->DownloadFavorites(c.folder, kUser);
    }
    ASSERT_TRUE(RunIdle()) << c.what;
    EXPECT_EQ(1u, MessagesWith(c.text)) << c.what;
    // The box ends the request: nothing may stay queued behind it.
    EXPECT_EQ(0u, engine->QueuedCount()) << c.what;
  }
  EXPECT_TRUE(fs::is_empty(Local("dl")));
}

// The scheme is compared without regard to case and needs its slashes, so "http:" alone fails. A
// line break inside the address would begin a new line in the written shortcut, as the IconFile
// and [Other] cases show, so control bytes are refused, 0x7F included. A leading space is not
// trimmed but makes the address fail.
TEST(ShortcutUrlTest, OnlyWebAddressesWithoutControlBytesAreWritten) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"http://a.test/", true},
      {"HTTPS://a.test/p?q=1", true},
      {"file:///C:/x.exe", false},
      {"C:\\Windows\\notepad.exe", false},
      {"\\\\host\\share\\x.exe", false},
      {"ftp://a.test/", false},
      {"http:", false},
      {"", false},
      {"http://a.test/\r\nIconFile=C:\\x.ico", false},
      {"http://a.test/\n[Other]", false},
      {"http://a.test/\x7F", false},
      {" http://a.test/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.ok, IsWritableShortcutUrl(c.url)) << c.url;
}

}  // namespace
}  // namespace kx::enginetest
