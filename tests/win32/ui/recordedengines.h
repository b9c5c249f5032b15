// The panes' engines with every call kept instead of run, for the frame and pane tests and the
// screenshots.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/paneengines.h"
#include "util/text.h"

namespace kx {

// Keeps every call as one line of text ("MakeDir <parent>|<name>"), in order.
class RecordedEngines : public PaneEngines {
 public:
  // Only ever appended to here, so a test can note the size, act, and compare just the lines added
  // since. The text keeps the bytes it was passed: the request tests hand in GBK paths and convert
  // the lines to UTF-8 before comparing.
  std::vector<std::string> calls;
  // Answers Idle() as it stands; no recorded call changes it, so a test that needs running work
  // sets it to false itself.
  bool idle = true;
  std::vector<std::string> busyPaths;

  bool Idle() const override { return idle; }
  // Matches whole paths without regard to letter case. A busy folder does not make the items below
  // it busy; each path has to be listed in busyPaths.
  bool ItemBusy(const std::string& path) const override {
    for (const std::string& p : busyPaths) {
      if (CompareNoCase(p, path) == 0) return true;
    }
    return false;
  }
  // No listing follows by itself: the test plays the answer, for example through the container's
  // OnRootListing.
  void OpenRoot() override { calls.push_back("OpenRoot"); }
  void ListFolder(uint32_t folderId) override { calls.push_back("ListFolder " + std::to_string(folderId)); }
  void ListSharingFriends() override { calls.push_back("ListSharingFriends"); }
  void MakeDir(const std::string& parentPath, const std::string& name) override {
    calls.push_back("MakeDir " + parentPath + "|" + name);
  }
  void Rename(const std::string& path, const std::string& name) override {
    calls.push_back("Rename " + path + "|" + name);
  }
  void Delete(const std::string& path, int32_t favoritesFlag) override {
    calls.push_back("Delete " + path + "|" + std::to_string(favoritesFlag));
  }
  void Move(const std::vector<std::string>& paths, uint32_t targetId) override {
    calls.push_back("Move " + Joined(paths) + "|" + std::to_string(targetId));
  }
  void Remark(const std::string& path, const std::string& remark) override {
    calls.push_back("Remark " + path + "|" + remark);
  }
  void CopyFromFriends(const std::vector<std::string>& paths, uint32_t targetId) override {
    calls.push_back("CopyFromFriends " + Joined(paths) + "|" + std::to_string(targetId));
  }
  void Upload(uint32_t folderId, bool folder) override {
    // The flag picks the verb, so folder 5 gives "UploadFolder 5" when it is true and "UploadFiles
    // 5" when false.
    calls.push_back(std::string(folder ? "UploadFolder " : "UploadFiles ") + std::to_string(folderId));
  }
  void Download(const std::vector<std::string>& paths) override { calls.push_back("Download " + Joined(paths)); }
  void OpenFile(const std::string& path) override { calls.push_back("OpenFile " + path); }
  void Command(unsigned id, const std::vector<std::string>& paths) override {
    calls.push_back("Command " + std::to_string(id) + " " + Joined(paths));
  }
  void DownloadInto(const std::vector<std::string>& treePaths, const std::string& folder) override {
    calls.push_back("DownloadInto " + Joined(treePaths) + "|" + folder);
  }
  void UploadInto(const std::vector<std::string>& localPaths, uint32_t folderId, uint32_t cookie) override {
    // Paths and fields share the separator: paths a and b, folder 100 and cookie 9 give
    // "UploadInto a|b|100|9".
    calls.push_back("UploadInto " + Joined(localPaths) + "|" + std::to_string(folderId) + "|" + std::to_string(cookie));
  }
  void MakeRequestedDir(const std::string& parentPath, const std::string& name, std::function<void()> ended) override {
    calls.push_back("MakeRequestedDir " + parentPath + "|" + name);
    // Holding the callback back lets a test act while the creation is still running, then add the
    // folder, or not, before ending it. Nothing here removes an entry, so the second creation
    // stays at index 1 after the first has ended.
    creationsRunning.push_back(std::move(ended));
  }
  void PublishPortrait() override { calls.push_back("PublishPortrait"); }
  // The pointer is left out of the line, and no answer is sent to it.
  void AskShareUsers(uint32_t folder, void*, unsigned message) override {
    calls.push_back("AskShareUsers " + std::to_string(folder) + " " + std::to_string(message));
  }
  void CancelShareUsers(void*) override { calls.push_back("CancelShareUsers"); }
  void SetShare(uint32_t folder, const std::vector<uint32_t>& list, const std::vector<uint32_t>& added,
                const std::vector<uint32_t>& removed) override {
    auto text = [](const std::vector<uint32_t>& v) {
      std::string t;
      for (uint32_t n : v) t += (t.empty() ? "" : ",") + std::to_string(n);
      return t;
    };
    // Empty lists keep their brackets: folder 100 with list 1,2, added 2 and none removed gives
    // "SetShare 100 [1,2] +[2] -[]".
    calls.push_back("SetShare " + std::to_string(folder) + " [" + text(list) + "] +[" + text(added) + "] -[" +
                    text(removed) + "]");
  }

  void Mail(const MailRequest& mail) override {
    std::string text = "Mail to";
    for (uint32_t n : mail.recipientNumbers) text += " " + std::to_string(n);
    text += " files";
    for (const std::string& name : mail.fileNames) text += " " + name;
    calls.push_back(text);
    // The line holds only recipients and file names; the whole request is kept for checks on
    // anything else.
    mails.push_back(mail);
  }
  std::vector<MailRequest> mails;

  // The `ended` calls of MakeRequestedDir not run yet, oldest first; a test runs them.
  std::vector<std::function<void()>> creationsRunning;

 private:
  static std::string Joined(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& p : paths) text += (text.empty() ? "" : "|") + p;
    return text;
  }
};

}  // namespace kx
