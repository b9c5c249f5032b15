// The pane's commands that the operation engine carries out on chosen items (download links,
// online play, portrait activation), and the choice of the online player.
#include "engine/playonline.h"
#include "model/diskdatamanager.h"
#include "ui/diskengines.h"
#include "ui/framecommands.h"
#include "ui/panecontainer.h"
#include "ui/selectplayerdlg.h"

namespace kx {

bool DiskEngines::ItemCommand(unsigned id, const std::vector<std::string>& paths) {
  switch (id) {
    case kCmdDownloadLink:
      operation_.QueueDownloadLinks(paths);
      return true;
    case kCmdActivatePortrait:
      for (const std::string& path : paths) operation_.QueueActivatePortrait(data_->FindByPath(path));
      return true;
    case kCmdPlayOnline: {
      std::vector<const DiskItem*> items;
      for (const std::string& path : paths) {
        if (const DiskItem* item = data_->FindByPath(path)) items.push_back(item);
      }
      operation_.QueuePlayOnline(PlayableKeys(items, [this](const DiskItem* item) { return container_->marks().TaskOn(item); }));
      return true;
    }
    case kCmdPlayerChoice: {
      // Kept for the dialog only: playing finds its player by itself.
      uint32_t askAgain = 0;
      std::string program;
      if (!data_->ReadPlayerSetting(&askAgain, &program)) program.clear();
      CSelectPlayerDlg dlg(program);
      if (dlg.DoModal(prompts_.owner()) == IDOK) data_->WritePlayerSetting(dlg.askAgain() ? 1 : 0, dlg.path());
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kx
