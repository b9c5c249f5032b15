// What ls and tree print for names and trees a service may send: deep chains and hostile names.
#include "cli/listing_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/textcodec.h"

namespace kx::cli {
namespace {

using nlohmann::json;

std::unique_ptr<DiskItem> Folder(const std::string& name, uint32_t id) {
  auto d = std::make_unique<DiskItem>();
  d->name = name;
  d->serverKey = ItemId::FolderKey(id);
  return d;
}

std::unique_ptr<DiskItem> File(const std::string& name, uint32_t size) {
  auto f = std::make_unique<DiskItem>();
  f->name = name;
  f->kindFlags = 0;
  f->size = size;
  return f;
}

// A chain `depth` folders deep below `top`, each holding the next; the last holds one file.
void Chain(DiskItem* top, size_t depth) {
  DiskItem* at = top;
  for (size_t i = 0; i < depth; ++i) {
    at->subDirs.push_back(Folder("d", static_cast<uint32_t>(100 + i)));
    at->subDirs.back()->parent = at;
    at = at->subDirs.back().get();
  }
  at->files.push_back(File("end.txt", 3));
}

// The stack overflowed at 30,000 natively (the JSON printer recursed).
TEST(TreeJson, AChain100000FoldersDeepPrintsAndParsesBack) {
  constexpr size_t kDepth = 100000;
  DiskItem top;
  top.name = "top";
  Chain(&top, kDepth);
  const std::string text = TreeJson(top);
  std::printf("tree --json of a chain %zu deep: %zu bytes\n", kDepth, text.size());
  EXPECT_LT(text.size(), kDepth * 1000) << "the indent grows without bound";
  const json parsed = json::parse(text);
  const json* at = &parsed;
  size_t depth = 0;
  while (at->at("type") == "folder" && !at->at("children").empty()) {
    at = &at->at("children").at(0);
    ++depth;
  }
  EXPECT_EQ(kDepth + 1, depth);
  EXPECT_EQ("end.txt", at->at("name"));

  const std::string plain = TreeText(top);
  std::printf("tree of the same chain: %zu bytes\n", plain.size());
  EXPECT_LT(plain.size(), kDepth * 1000);
  EXPECT_NE(std::string::npos, plain.find("[100001] end.txt")) << "the deep lines say their depth";

}

// A shallow tree prints exactly as the library's own printer does, so that scripts see no change.
TEST(TreeJson, AShallowTreePrintsAsTheLibrarysPrinter) {
  DiskItem top;
  top.name = "top";
  top.subDirs.push_back(Folder("empty", 7));
  top.subDirs.push_back(Folder("one", 8));
  top.subDirs.back()->files.push_back(File("a.txt", 12));
  top.files.push_back(File("b.txt", 0));
  const std::string text = TreeJson(top);
  const json parsed = json::parse(text);
  EXPECT_EQ(parsed.dump(2) + "\n", text);
  EXPECT_EQ(json::array().dump(2) + "\n", FolderJson(*top.subDirs[0]));
}

// Names reached the terminal as the service sent them: an ESC recoloured it, a newline forged a
// line of ls, and names that were not GBK all showed as "".
TEST(ShownNames, ControlCharactersAreEscapedInTextAndBytesThatAreNotGbkInBoth) {
  struct Case {
    std::string gbk;
    std::string text;
    std::string json;  // the JSON string's value
  };
  const std::string trail5C("\x81\x5C", 2);  // a GBK character whose second byte is "\"
  ASSERT_FALSE(Utf8(trail5C).empty());
  const std::vector<Case> cases = {
      {Gbk("资料.txt"), "资料.txt", "资料.txt"},
      {"a\x1B[31mred", "a\\x1B[31mred", "a\x1B[31mred"},
      {"two\nd          -  2027-01-01 00:00  forged/", "two\\x0Ad          -  2027-01-01 00:00  forged/",
       "two\nd          -  2027-01-01 00:00  forged/"},
      {std::string("nul\0tab\t\x7F", 9), "nul\\x00tab\\x09\\x7F", std::string("nul\0tab\t\x7F", 9)},
      {"\xFF", "\\xFF", "\\xFF"},
      {"\xFE", "\\xFE", "\\xFE"},
      {"\x81", "\\x81", "\\x81"},
      {Gbk("资") + "\xFF" + Gbk("料"), "资\\xFF料", "资\\xFF料"},
      {"\\xFF", "\\\\xFF", "\\\\xFF"},  // a backslash of its own differs from an escape
      {trail5C, Utf8(trail5C), Utf8(trail5C)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, NameText(c.gbk)) << c.text;
    EXPECT_EQ(c.json, NameJson(c.gbk)) << c.text;
  }

  DiskItem folder;
  folder.subDirs.push_back(Folder("x\nd  forged/", 9));
  folder.files.push_back(File("\x1B]0;title\x07", 1));
  folder.files.back()->remark = "\r\x1B[2K";
  const std::string text = FolderText(folder);
  EXPECT_EQ(std::string::npos, text.find('\x1B')) << text;
  EXPECT_EQ(std::string::npos, text.find('\r')) << text;
  EXPECT_EQ(2, std::count(text.begin(), text.end(), '\n')) << "one line per item:\n" << text;
  const json listed = json::parse(FolderJson(folder));
  EXPECT_EQ("x\nd  forged/", listed.at(0).at("name"));
  EXPECT_EQ("\r\x1B[2K", listed.at(1).at("remark"));
}

}  // namespace
}  // namespace kx::cli
