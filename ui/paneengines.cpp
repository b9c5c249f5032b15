/*
 * Stands in for the task engines by writing down what is asked of them: a request becomes one line
 * of text in `calls`, its name first and its arguments joined by bars, and no work is started.
 * Busy answers come from the list `busyPaths`.
 */
#include "ui/paneengines.h"

#include "util/text.h"

namespace kx {

namespace {

std::string Joined(const std::vector<std::string>& paths) {
  std::string text;
  // The bar goes in only once some text is there, so a and b give "a|b" and an empty list gives an
  // empty string.
  for (const std::string& p : paths) text += (text.empty() ? "" : "|") + p;
  return text;
}

}  // namespace

bool RecordedEngines::ItemBusy(const std::string& path) const {
  for (const std::string& p : busyPaths) {
    if (CompareNoCase(p, path) == 0) return true;
  }
  return false;
}

void RecordedEngines::Move(const std::vector<std::string>& paths, uint32_t targetId) {
  calls.push_back("Move " + Joined(paths) + "|" + std::to_string(targetId));
}

void RecordedEngines::CopyFromFriends(const std::vector<std::string>& paths, uint32_t targetId) {
  calls.push_back("CopyFromFriends " + Joined(paths) + "|" + std::to_string(targetId));
}

void RecordedEngines::Download(const std::vector<std::string>& paths) { calls.push_back("Download " + Joined(paths)); }

void RecordedEngines::Command(unsigned id, const std::vector<std::string>& paths) {
  calls.push_back("Command " + std::to_string(id) + " " + Joined(paths));
}

void RecordedEngines::UploadInto(const std::vector<std::string>& localPaths, uint32_t folderId, uint32_t cookie) {
  calls.push_back("UploadInto " + Joined(localPaths) + "|" + std::to_string(folderId) + "|" + std::to_string(cookie));
}

void RecordedEngines::DownloadInto(const std::vector<std::string>& treePaths, const std::string& folder) {
  calls.push_back("DownloadInto " + Joined(treePaths) + "|" + folder);
}

void RecordedEngines::MakeRequestedDir(const std::string& parentPath, const std::string& name,
                                       std::function<void()> ended) {
  calls.push_back("MakeRequestedDir " + parentPath + "|" + name);
  // Kept and not called here: `ended` must run only once the task has ended, and whoever empties
  // this list decides when that is.
  creationsRunning.push_back(std::move(ended));
}

}  // namespace kx
