// kxdisk find: the disk search's name patterns over the listed tree, printing disk paths.
#pragma once

#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/console.h"
#include "model/diskdatamanager.h"

namespace kx::cli {

// What find looks through.
enum class FindScope { kOwn = 1, kShared = 2, kAll = 3 };

// The matches below `top` (itself included), in the window's walk order, as paths: names
// between "/" from the own root, or UIN:/path below a friend's folder. UTF-8.
struct FindMatch {
  std::string path;      // as text shows it: control characters and bytes that are not GBK escaped
  std::string jsonPath;  // as JSON carries it
  std::string name;      // as JSON carries it
  bool directory = false;
  uint32_t uin = 0;  // the friend whose share holds it; 0 for the own disk
};
std::vector<FindMatch> FindBelow(CKxDiskDataManager& model, const DiskItem* top, const std::string& gbkText);
std::string FindText(const std::vector<FindMatch>& matches);
std::string FindJson(const std::vector<FindMatch>& matches);

int Find(const Invocation& inv, Console& console);

}  // namespace kx::cli
