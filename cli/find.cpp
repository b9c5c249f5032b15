#include "cli/find.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "cli/app.h"
#include "cli/listing_output.h"
#include "cli/remotepath.h"
#include "model/disksearch.h"
#include "model/namepattern.h"
#include "platform/textcodec.h"

namespace kx::cli {

namespace {

// Names from below the own root or the friend's folder down to the item.
// A disk path as RemotePathText writes it, each name shown by `show`: names come from the
// service and must not reach a terminal or a JSON writer as they are.
std::string PathShown(const RemotePath& path, std::string (*show)(const std::string&)) {
  std::string text = path.IsFriend() ? std::to_string(path.friendUin) + ":/" : std::string();
  for (size_t i = 0; i < path.names.size(); ++i) {
    if (i > 0) text += '/';
    text += show(path.names[i]);
  }
  return text.empty() ? "/" : text;
}

FindMatch MatchOf(CKxDiskDataManager& model, const DiskItem& item) {
  FindMatch m;
  m.name = NameJson(item.name);
  m.directory = item.IsDirectory();
  RemotePath path;
  for (const DiskItem* p = &item; p && p->parent; p = p->parent) {
    if (p->parent == model.SharedRoot()) {
      path.friendUin = static_cast<uint32_t>(p->ownerUin);
      break;
    }
    path.names.push_back(p->name);
  }
  std::reverse(path.names.begin(), path.names.end());
  m.uin = path.friendUin;
  m.path = PathShown(path, NameText);
  m.jsonPath = PathShown(path, NameJson);
  return m;
}

}  // namespace

std::vector<FindMatch> FindBelow(CKxDiskDataManager& model, const DiskItem* top, const std::string& gbkText) {
  const SearchMatcher matcher(SearchTextOf(gbkText));
  std::vector<FindMatch> matches;
  ForEachInWalkOrder(top, [&](const DiskItem& item) {
    if (matcher.Matches(item.name)) matches.push_back(MatchOf(model, item));
  });
  return matches;
}

std::string FindText(const std::vector<FindMatch>& matches) {
  std::string out;
  for (const FindMatch& m : matches) out += m.path + "\n";
  return out;
}

std::string FindJson(const std::vector<FindMatch>& matches) {
  nlohmann::json all = nlohmann::json::array();
  for (const FindMatch& m : matches) {
    all.push_back({{"path", m.jsonPath}, {"name", m.name}, {"type", m.directory ? "folder" : "file"}, {"uin", m.uin}});
  }
  return all.dump(2) + "\n";
}

// The own disk first, then the friends in the shared root's order, as the window walks them.
int Find(const Invocation& inv, Console& console) {
  std::string text;
  Utf8ToGbk(inv.operands[0], &text);  // checked while parsing
  DiskClient client(inv.global);
  int status = OpenDisk(client, inv.global, console, DiskPasswordFrom(inv.global));
  if (status != kExitOk) return status;
  std::vector<const DiskItem*> tops;
  std::string error;
  if (inv.operands.size() == 2) {
    RemotePath path;
    ParseRemotePath(inv.operands[1], &path, &error);
    if (path.IsFriend() && (status = client.ListFriend(path.friendUin, &error)) != kExitOk) {
      console.Error("find: " + error);
      return status;
    }
    const DiskItem* top = ResolvePath(client.Model(), path, false);
    if (top == nullptr) {
      console.Error("find: no such item on the disk: " + RemotePathText(path));
      return kExitFailed;
    }
    tops.push_back(top);
  } else {
    if (inv.findOwn) tops.push_back(client.Model().OwnRoot());
    if (inv.findShared) {
      std::vector<std::string> failures;
      if ((status = client.ListAllFriends(&failures, &error)) != kExitOk) {
        console.Error("find: " + error);
        return status;
      }
      // A friend whose listing failed is searched as far as the folder shows, as in the window.
      for (const std::string& f : failures) console.Note(f);
      for (const auto& friendFolder : client.Model().SharedRoot()->subDirs) tops.push_back(friendFolder.get());
    }
  }
  std::vector<FindMatch> matches;
  for (const DiskItem* top : tops) {
    std::vector<FindMatch> below = FindBelow(client.Model(), top, text);
    matches.insert(matches.end(), below.begin(), below.end());
  }
  console.Out(inv.json ? FindJson(matches) : FindText(matches));
  return kExitOk;
}

}  // namespace kx::cli
