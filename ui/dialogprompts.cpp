#include "ui/dialogprompts.h"

#include <commdlg.h>
#include <shellapi.h>

#include <ctime>

#include "kx_string_ids.h"
#include "platform/strings.h"

#include "ui/diskpassworddlg.h"
#include "ui/playerstart.h"
#include "ui/downloadlinkdlg.h"
#include "ui/replaceconfirmdlg.h"
#include "ui/warningdlg.h"
#include "ui/window.h"

namespace kx {
namespace {

UINT IconFlag(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::kInformation:
      return MB_ICONINFORMATION;
    case BoxIcon::kWarning:
      return MB_ICONWARNING;
    case BoxIcon::kError:
      return MB_ICONERROR;
    case BoxIcon::kQuestion:
      return MB_ICONQUESTION;
  }
  return 0;
}

UINT ButtonFlag(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::kOk:
      return MB_OK;
    case BoxButtons::kYesNo:
      return MB_YESNO;
    case BoxButtons::kRetryCancel:
      return MB_RETRYCANCEL;
  }
  return MB_OK;
}

// MessageBoxA returns 0 when it cannot show the box, so a failed box falls into the default and
// counts as a cancel, the same as IDCANCEL.
BoxAnswer AnswerOf(int result) {
  switch (result) {
    case IDOK:
      return BoxAnswer::kOk;
    case IDYES:
      return BoxAnswer::kYes;
    case IDNO:
      return BoxAnswer::kNo;
    case IDRETRY:
      return BoxAnswer::kRetry;
    default:
      return BoxAnswer::kCancel;
  }
}

}  // namespace

BoxAnswer DialogPrompts::ShowMessage(const std::string& text, const std::string& title, BoxIcon icon,
                                     BoxButtons buttons) {
  FocusKeeper focus;
  return AnswerOf(MessageBoxA(owner_, text.c_str(), title.c_str(), IconFlag(icon) | ButtonFlag(buttons)));
}

ReplaceAnswer DialogPrompts::AskReplace(const ReplaceQuestion& question) {
  ReplaceConfirmInfo info;
  info.direction = question.mode == ReplaceMode::kUpload ? ReplaceConfirmInfo::Direction::Upload
                                                         : ReplaceConfirmInfo::Direction::Download;
  info.itemName = question.name;
  info.itemSize = question.existingSize;
  info.itemModified = static_cast<time_t>(question.existingTime);
  info.localPath = question.localPath;
  info.severalItems = question.allowAll;
  CReplaceConfirmDlg dlg(info);
  switch (dlg.DoModal(owner_)) {
    case CReplaceConfirmDlg::kYes:
      return ReplaceAnswer::kYes;
    case CReplaceConfirmDlg::kAll:
      return ReplaceAnswer::kAll;
    case CReplaceConfirmDlg::kNo:
      return ReplaceAnswer::kNo;
    default:
      return ReplaceAnswer::kCancel;  // also a dialog that could not start
  }
}

bool DialogPrompts::AskDiskPassword(std::string* password) {
  // Without a handler the dialog gets one that does nothing, so pressing its find-password button
  // has no effect.
  CDiskPasswordDlg dlg(findPassword_ ? findPassword_ : [] {});
  if (dlg.DoModal(owner_) != IDOK) return false;
  *password = dlg.TakePassword();
  return true;
}

bool DialogPrompts::OfferUpgrade(const std::string& title, const std::string& text) {
  FocusKeeper focus;
  return MessageBoxA(owner_, text.c_str(), title.c_str(), MB_ICONQUESTION | MB_YESNO) == IDYES;
}

// The payment page carries the user's value-added signature: it shows in the module's own
// dialog, never in another program.
void DialogPrompts::ShowPage(const std::string& url, const std::string& title, int width, int height) {
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return;  // never a local program
  if (pageViewer_) pageViewer_(url, title, width, height);
}

bool DialogPrompts::PickFile(const std::string& defaultName, std::string* path) {
  char file[MAX_PATH] = {};
  const size_t n = defaultName.size() < MAX_PATH - 1 ? defaultName.size() : MAX_PATH - 1;
  defaultName.copy(file, n);
  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner_;
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrFilter = "*.*\0*.*\0";
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  FocusKeeper focus;
  if (!GetOpenFileNameA(&ofn)) return false;
  *path = file;
  return true;
}

}  // namespace kx

namespace kx {

DialogPrompts::DialogPrompts(HWND owner) : owner_(owner) {
  // Lists of earlier runs that no player reads any more.
  if (const std::string temp = UserTempFolder(); !temp.empty())
    RemoveOldPlayLists(temp, static_cast<int64_t>(std::time(nullptr)));
  runPlayer = [](const std::string& player, const std::string& parameters) {
    ShellExecuteA(nullptr, "open", player.c_str(), parameters.c_str(), nullptr, SW_SHOWNOACTIVATE);
  };
}
DialogPrompts::~DialogPrompts() = default;

// At most one: a second text replaces the first.
void DialogPrompts::ShowContentNotice(const std::string& text) {
  // Closed by the user it is only hidden, and shown again for the next text.
  if (!notice_) notice_ = std::make_unique<CWarningDlg>(nullptr);
  notice_->Show(owner_, text);
}

void DialogPrompts::CloseContentNotice() { notice_.reset(); }

// The list goes into a file of its own: text from the service never becomes part of a command
// line, and a long list is not cut by the command line's limit.
void DialogPrompts::StartPlayer(const std::string& playList) {
  std::string& player = ProcessPlayer();
  player = ResolvePlayer(player, SystemPlayerLookup());
  if (player.empty()) {
    ShowMessage(LoadKxString(kIdsNoPlayer), LoadKxString(kIdsErrorTitle), BoxIcon::kError, BoxButtons::kOk);
    return;
  }
  const std::string folder = UserTempFolder();
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  RemoveOldPlayLists(folder, now);
  const std::string list = folder.empty() ? std::string() : WritePlayList(folder, playList, now);
  if (list.empty()) {
    ShowMessage(LoadKxString(kIdsPlayFailed), LoadKxString(kIdsErrorTitle), BoxIcon::kError, BoxButtons::kOk);
    return;
  }
  if (runPlayer) runPlayer(player, PlayerParameters(list));
}

void DialogPrompts::ShowDownloadLink(const std::string& link) {
  CDownloadLinkDlg dlg(link);
  dlg.DoModal(owner_);
}

}  // namespace kx
