// The engines' questions answered by the module's dialogs and the system's boxes, owned by one
// window of the disk panel.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/prompts.h"

namespace kx {

class CWarningDlg;

class DialogPrompts final : public IPrompts {
 public:
  // `owner` may change later (the frame is created after the engines).
  explicit DialogPrompts(HWND owner = nullptr);
  ~DialogPrompts() override;
  void SetOwner(HWND owner) { owner_ = owner; }
  HWND owner() const { return owner_; }
  // What "找回密码" of the password dialog does (it opens the account help page).
  void SetFindPassword(std::function<void()> find) { findPassword_ = std::move(find); }
  // What shows a service page (the module's browse dialog); without one no page shows.
  using PageViewer = std::function<void(const std::string& url, const std::string& title, int width, int height)>;
  void SetPageViewer(PageViewer viewer) { pageViewer_ = std::move(viewer); }

  BoxAnswer ShowMessage(const std::string& text, const std::string& title, BoxIcon icon, BoxButtons buttons) override;
  ReplaceAnswer AskReplace(const ReplaceQuestion& question) override;
  bool AskDiskPassword(std::string* password) override;
  bool OfferUpgrade(const std::string& title, const std::string& text) override;
  void ShowPage(const std::string& url, const std::string& title, int width, int height) override;
  bool PickFile(const std::string& defaultName, std::string* path) override;
  void ShowContentNotice(const std::string& text) override;
  void CloseContentNotice() override;
  void ShowDownloadLink(const std::string& link) override;
  void StartPlayer(const std::string& playList) override;
  // What starts the player with its parameters; the shell's "open", shown without activation,
  // unless a test replaces it.
  std::function<void(const std::string& player, const std::string& parameters)> runPlayer;
  // The warning shown now, null when none.
  CWarningDlg* contentNotice() const { return notice_.get(); }

 private:
  HWND owner_;
  std::function<void()> findPassword_;
  PageViewer pageViewer_;
  std::unique_ptr<CWarningDlg> notice_;
};

}  // namespace kx
