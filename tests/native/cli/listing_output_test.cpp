// What ls and tree print for names and trees a service may send: deep chains and hostile names.
#include "cli/listing_output.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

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

}  // namespace
}  // namespace kx::cli
