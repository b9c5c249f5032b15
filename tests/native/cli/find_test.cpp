// kxdisk find and the window's search give the same items, in the same order, for one text:
// FindBelow against the search runner's walks over the same listed tree.
#include "cli/find.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/disksearch.h"
#include "platform/posix/messageloop.h"
#include "platform/textcodec.h"
#include "tests/support/model_support.h"

namespace kx {
namespace {

class TreeReceiver : public SearchReceiver {
 public:
  explicit TreeReceiver(const DiskItem* top) : top_(top) {}
  bool SearchSnapshot(int32_t, std::vector<SearchEntry>* walk) override {
    ForEachInWalkOrder(top_, [&](const DiskItem& item) { walk->push_back({item.name, item.IsDirectory(), 0}); });
    return true;
  }
  void SearchFound(std::vector<SearchEntry>& hits, int) override {
    for (const SearchEntry& h : hits) names.push_back(Utf8(h.name));
  }
  void SearchFinished() override { done = true; }
  std::vector<std::string> names;
  bool done = false;

 private:
  const DiskItem* top_;
};

TEST(KxdiskFind, FindsWhatTheWindowsSearchFindsInTheSameOrder) {
  MessageLoop::Instance().SetClock(MessageLoop::Clock::kVirtual);
  CKxDiskDataManager model(nullptr, "/nonexistent");
  model.ApplyRootListing(test::BigListing(3000));
  for (const char* text : {"dir1", "文件*9.txt", "dir+5,文件12", "*.*", "", "DIR2&0"}) {
    SCOPED_TRACE(text);
    const std::string gbk = Gbk(text);
    std::vector<std::string> found;
    for (const cli::FindMatch& m : cli::FindBelow(model, model.OwnRoot(), gbk)) found.push_back(m.name);
    TreeReceiver receiver(model.OwnRoot());
    DiskSearchRunner runner(&receiver);
    runner.Begin(SearchTextOf(gbk), true);
    MessageLoop::Instance().RunUntil([&] { return receiver.done; }, 10000);
    ASSERT_TRUE(receiver.done);
    EXPECT_FALSE(found.empty());
    EXPECT_EQ(receiver.names, found);
  }
}

// Names come from the service: control characters and bytes that are not GBK print escaped,
// and JSON is written whatever the bytes.
TEST(KxdiskFind, NamesFromTheServicePrintEscaped) {
  CKxDiskDataManager model(nullptr, "/nonexistent");
  DiskListing listing;
  listing.dirs.push_back(test::Dir(100, 0, "x\x1B[31mred"));
  listing.files.push_back(test::File(1, 100, "x\nforged.txt"));
  listing.files.push_back(test::File(2, 100, "x\xFF.txt"));
  model.ApplyRootListing(listing);
  const std::vector<cli::FindMatch> found = cli::FindBelow(model, model.OwnRoot(), "x");
  ASSERT_EQ(found.size(), 3u);
  const std::string text = cli::FindText(found);
  EXPECT_EQ(text.find('\x1B'), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  EXPECT_NE(text.find("\\xFF.txt"), std::string::npos) << text;
  std::string json;
  ASSERT_NO_THROW(json = cli::FindJson(found));
  EXPECT_NE(json.find("\\\\xFF.txt"), std::string::npos) << json;
}

}  // namespace
}  // namespace kx
