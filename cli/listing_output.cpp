#include "cli/listing_output.h"

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/progress.h"
#include "platform/textcodec.h"
#include "util/hex.h"

namespace kx::cli {
namespace {

using nlohmann::json;

// A file key as text when the service made it printable, else its bytes in hex.
std::string KeyText(const ItemId& key) {
  // Space, control bytes and bytes from 0x7F up fail the test whether char is signed or not: 0x80
  // is either -128, below the lower bound, or 128, above the upper. An empty text goes to hex too.
  const std::string text = key.Text();
  bool printable = !text.empty();
  for (char c : text) printable = printable && c > 0x20 && c < 0x7F;
  return printable ? text : HexText(key.bytes, kItemIdSize);
}

void AppendEscape(std::string* out, unsigned char c) {
  static const char kDigits[] = "0123456789ABCDEF";
  *out += "\\x";
  out->push_back(kDigits[c >> 4]);
  out->push_back(kDigits[c & 15]);
}

// The service's bytes as UTF-8: a byte that starts no GBK character shows as "\xNN" (so that
// names that differ only there no longer all show as ""), a backslash as "\\" (no valid name
// holds one, so the escapes stay unambiguous), and with `controls` every control character as
// "\xNN" too (an ESC would recolour the terminal, a newline forge a line of ls).
std::string Shown(const std::string& gbk, bool controls) {
  std::string out;
  std::string whole;
  if (GbkToUtf8(gbk, &whole)) {
    // In UTF-8 every byte below 0x80 is a character of its own.
    for (char ch : whole) {
      const unsigned char c = static_cast<unsigned char>(ch);
      if (c == '\\') {
        out += "\\\\";
      } else if (controls && (c < 0x20 || c == 0x7F)) {
        AppendEscape(&out, c);
      } else {
        out.push_back(ch);
      }
    }
    return out;
  }
  // Character by character, a GBK trail byte never taken for one of its own.
  out.reserve(gbk.size() * 3 / 2);
  size_t i = 0;
  while (i < gbk.size()) {
    const unsigned char c = static_cast<unsigned char>(gbk[i]);
    if (c < 0x80) {
      if (c == '\\') {
        out += "\\\\";
      } else if (controls && (c < 0x20 || c == 0x7F)) {
        AppendEscape(&out, c);
      } else {
        out.push_back(static_cast<char>(c));
      }
      ++i;
      continue;
    }
    std::string utf8;
    if (i + 1 < gbk.size() && GbkToUtf8(std::string_view(gbk).substr(i, 2), &utf8) && !utf8.empty()) {
      out += utf8;
      i += 2;
    } else if (GbkToUtf8(std::string_view(gbk).substr(i, 1), &utf8) && !utf8.empty()) {
      out += utf8;
      ++i;
    } else {
      AppendEscape(&out, c);
      ++i;
    }
  }
  return out;
}

// The path the commands take for `item`: names below the own root, or "UIN:/..." inside a
// friend's folder of the shared root.
std::string PathJson(const DiskItem& item) {
  std::vector<const DiskItem*> chain;
  for (const DiskItem* at = &item; at != nullptr && at->parent != nullptr; at = at->parent) chain.push_back(at);
  std::string path;
  size_t top = chain.size();
  if (top > 0 && chain[top - 1]->ownerUin != 0) {
    path = std::to_string(chain[top - 1]->ownerUin) + ":";
    --top;
    if (top == 0) return path + "/";
  }
  for (size_t k = top; k-- > 0;) {
    if (!path.empty() && path.back() != ':') path += "/";
    if (!path.empty() && path.back() == ':') path += "/";
    path += NameJson(chain[k]->name);
  }
  return path;
}

// `path` for ls, which names each item; a tree's children are placed by their nesting (a
// path on each would grow with the square of a deep chain).
json ItemObject(const DiskItem& item, const std::string* path = nullptr) {
  json o = json::object();
  o["name"] = NameJson(item.name);
  if (path != nullptr) o["path"] = *path;
  o["type"] = item.IsDirectory() ? "folder" : "file";
  o["is_dir"] = item.IsDirectory();
  o["size"] = item.size;
  o["mtime"] = item.modifyTime;
  if (item.IsDirectory()) {
    o["id"] = item.serverKey.FolderNumber();
  } else {
    o["key"] = KeyText(item.serverKey);
  }
  o["attributes"] = item.attributes;
  o["remark"] = NameJson(item.remark);
  o["partial"] = !item.IsDirectory() && (item.attributes & ATTR_PARTIAL) != 0;
  return o;
}

// Iterative, as a tree can be deeper than the stack.
json TreeObject(const DiskItem& top) {
  json root = ItemObject(top);
  if (!top.IsDirectory()) return root;
  struct Step {
    const DiskItem* dir;
    json* node;
  };
  std::vector<Step> pending{{&top, &root}};
  while (!pending.empty()) {
    Step step = pending.back();
    pending.pop_back();
    json& children = (*step.node)["children"] = json::array();
    // Subfolders must go in first: the loop below pairs subDirs[i] with children[i].
    for (const auto& d : step.dir->subDirs) children.push_back(ItemObject(*d));
    for (const auto& f : step.dir->files) children.push_back(ItemObject(*f));
    // Pointers into `children` stay valid: it is complete before any is taken.
    for (size_t i = 0; i < step.dir->subDirs.size(); ++i) pending.push_back({step.dir->subDirs[i].get(), &children[i]});
  }
  return root;
}

// As json::dump(2) prints it, but with a stack of its own (dump recurses, and a folder chain can
// be deeper than the stack), and with the indent stopping at kMaxIndentLevel: a chain 100,000
// deep would otherwise print gigabytes of spaces.
constexpr size_t kMaxIndentLevel = 24;
constexpr size_t kMaxTreeIndent = 64;

std::string Dump(const json& top) {
  std::string out;
  auto newline = [&out](size_t level) {
    out += '\n';
    out.append(2 * std::min(level, kMaxIndentLevel), ' ');
  };
  auto scalar = [&out](const json& j) { out += j.dump(-1, ' ', false, json::error_handler_t::replace); };
  struct Frame {
    const json* container;
    json::const_iterator next;
  };
  std::vector<Frame> stack;
  // Opens a container or prints a scalar.
  auto begin = [&](const json& j) {
    if (!j.is_structured()) {
      scalar(j);
      return;
    }
    const bool object = j.is_object();
    if (j.empty()) {
      out += object ? "{}" : "[]";
      return;
    }
    out += object ? '{' : '[';
    stack.push_back({&j, j.cbegin()});
  };
  begin(top);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const json& container = *frame.container;
    if (frame.next == container.cend()) {
      stack.pop_back();
      newline(stack.size());
      out += container.is_object() ? '}' : ']';
      continue;
    }
    if (frame.next != container.cbegin()) out += ',';
    newline(stack.size());
    const json::const_iterator item = frame.next++;
    if (container.is_object()) {
      scalar(json(item.key()));
      out += ": ";
    }
    begin(*item);  // may grow the stack: `frame` is not used after this
  }
  return out + "\n";
}

std::string TimeText(uint32_t seconds) {
  // A zero time is shown as blanks, which keeps the names aligned.
  if (seconds == 0) return "                ";
  const time_t t = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&t, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::string Line(const DiskItem& item) {
  std::string size = item.IsDirectory() ? "-" : std::to_string(item.size);
  if (size.size() < 12) size.insert(0, 12 - size.size(), ' ');
  std::string line = std::string(item.IsDirectory() ? "d" : "-") + " " + size + "  " + TimeText(item.modifyTime) +
                     "  " + NameText(item.name) + (item.IsDirectory() ? "/" : "");
  if (!item.IsDirectory() && (item.attributes & ATTR_PARTIAL) != 0) line += "  (unfinished upload)";
  if (!item.remark.empty()) line += "  # " + NameText(item.remark);
  return line + "\n";
}

}  // namespace

std::string NameText(const std::string& gbk) { return Shown(gbk, true); }
std::string NameJson(const std::string& gbk) { return Shown(gbk, false); }

std::string FolderText(const DiskItem& folder) {
  std::string text;
  for (const auto& d : folder.subDirs) text += Line(*d);
  for (const auto& f : folder.files) text += Line(*f);
  return text;
}

std::string FolderJson(const DiskItem& folder) {
  json list = json::array();
  const std::string base = PathJson(folder);
  auto below = [&base](const DiskItem& item) {
    const bool bare = base.empty() || base.back() == '/';
    return base + (bare ? "" : "/") + NameJson(item.name);
  };
  for (const auto& d : folder.subDirs) {
    const std::string path = below(*d);
    list.push_back(ItemObject(*d, &path));
  }
  for (const auto& f : folder.files) {
    const std::string path = below(*f);
    list.push_back(ItemObject(*f, &path));
  }
  return Dump(list);
}

std::string FileText(const DiskItem& file) { return Line(file); }
std::string FileJson(const DiskItem& file) {
  const std::string path = PathJson(file);
  return Dump(json::array({ItemObject(file, &path)}));
}

std::string TreeText(const DiskItem& top) {
  std::string text;
  struct Step {
    const DiskItem* item;
    size_t depth;
  };
  std::vector<Step> pending{{&top, 0}};
  while (!pending.empty()) {
    const Step step = pending.back();
    pending.pop_back();
    const DiskItem& item = *step.item;
    if (step.item != &top || top.parent != nullptr || !top.IsDirectory()) {
      // Deeper than kMaxTreeIndent the indent stops growing and the line says its depth: a chain
      // 100,000 deep would otherwise print ten gigabytes of spaces.
      std::string line(std::min(step.depth, kMaxTreeIndent) * 2, ' ');
      if (step.depth > kMaxTreeIndent) line += "[" + std::to_string(step.depth) + "] ";
      line += NameText(item.name) + (item.IsDirectory() ? "/" : "  " + ByteCountText(item.size));
      if (!item.IsDirectory() && (item.attributes & ATTR_PARTIAL) != 0) line += "  (unfinished upload)";
      text += line + "\n";
    } else {
      text += "/\n";
    }
    // Pushed in reverse, so that folders come out first and in order.
    for (size_t i = item.files.size(); i-- > 0;) pending.push_back({item.files[i].get(), step.depth + 1});
    for (size_t i = item.subDirs.size(); i-- > 0;) pending.push_back({item.subDirs[i].get(), step.depth + 1});
  }
  return text;
}

std::string TreeJson(const DiskItem& item) { return Dump(TreeObject(item)); }

std::string SpaceText(const DiskAccountInfo& info) {
  // Unsigned subtraction would wrap when more is used than the capacity, so that case gives 0.
  const uint64_t free = info.capacity > info.usedSpace ? info.capacity - info.usedSpace : 0;
  return "capacity    " + ByteCountText(info.capacity) + " (" + std::to_string(info.capacity) + " bytes)\n" +
         "used        " + ByteCountText(info.usedSpace) + " (" + std::to_string(info.usedSpace) + " bytes)\n" +
         "free        " + ByteCountText(free) + "\n" + "level       " + std::to_string(info.accountLevel) + "\n" +
         "disk stamp  " + std::to_string(info.diskStamp) + "\n";
}

std::string SpaceJson(const DiskAccountInfo& info) {
  json o = json::object();
  o["capacity"] = info.capacity;
  o["used"] = info.usedSpace;
  o["level"] = info.accountLevel;
  o["disk_stamp"] = info.diskStamp;
  o["password_protected"] = info.passwordProtected != 0;
  return Dump(o);
}

}  // namespace kx::cli
