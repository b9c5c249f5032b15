// What the engines ask the user: message boxes, the replace confirmation, the disk password,
// the upgrade offer and picking a file again. Dialogs answer in the DLL; flags or a scripted
// list answer in the command-line client and in tests.
#pragma once

#include <cstdint>
#include <string>

namespace kx {

enum class BoxIcon { kInformation, kWarning, kError, kQuestion };
enum class BoxButtons { kOk, kYesNo, kRetryCancel };
enum class BoxAnswer { kOk, kYes, kNo, kRetry, kCancel };

// What a box answers when nobody chose: OK for an OK box, else No or Cancel.
inline BoxAnswer DefaultAnswer(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::kOk:
      return BoxAnswer::kOk;
    case BoxButtons::kYesNo:
      return BoxAnswer::kNo;
    case BoxButtons::kRetryCancel:
      break;
  }
  return BoxAnswer::kCancel;
}

// The replace dialog's buttons: "是(&Y)", "全部(&A)", "否(&N)", "取消(C)".
enum class ReplaceAnswer : int { kYes = 1, kAll = 2, kNo = 3, kCancel = 4 };
enum class ReplaceMode { kUpload, kDownload };

struct ReplaceQuestion {
  ReplaceMode mode = ReplaceMode::kUpload;
  std::string name;       // the file's name (GBK)
  std::string localPath;  // the local file on the other side of the conflict
  // The disk item's size and modification time, in both directions.
  uint32_t existingSize = 0;
  uint32_t existingTime = 0;
  // The local file's; -1 when it cannot be found.
  int64_t localSize = -1;
  int64_t localTime = 0;
  bool allowAll = false;  // more than one conflict in the operation
};

class IPrompts {
 public:
  virtual ~IPrompts() = default;

  virtual BoxAnswer ShowMessage(const std::string& text, const std::string& title, BoxIcon icon,
                                BoxButtons buttons) = 0;
  virtual ReplaceAnswer AskReplace(const ReplaceQuestion& question) = 0;
  // False when the user cancelled. The caller wipes the password after use.
  virtual bool AskDiskPassword(std::string* password) = 0;
  // The Yes/No question of an account limit; true for Yes.
  virtual bool OfferUpgrade(const std::string& title, const std::string& text) = 0;
  // Shows a service page (the payment page) in the browse dialog.
  virtual void ShowPage(const std::string& url, const std::string& title, int width, int height) = 0;
  // The file-open dialog, starting at `defaultName`; false when cancelled.
  virtual bool PickFile(const std::string& defaultName, std::string* path) = 0;
  // The modeless warning that the service refused the content: shown without waiting, one at
  // a time (a second text replaces the first), closed by the user or by CloseContentNotice.
  virtual void ShowContentNotice(const std::string& /*text*/) {}
  virtual void CloseContentNotice() {}
  // The modal dialog that shows a file's download link.
  virtual void ShowDownloadLink(const std::string& /*link*/) {}
  // Starts the media player with the service's play list (the list's text, passed on as it is).
  virtual void StartPlayer(const std::string& /*playList*/) {}
};

}  // namespace kx
