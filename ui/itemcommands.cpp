// The pane's commands on single items that the operation engine carries out: download links
// and portrait activation.
#include "model/diskdatamanager.h"
#include "ui/diskengines.h"
#include "ui/framecommands.h"

namespace kx {

bool DiskEngines::ItemCommand(unsigned id, const std::vector<std::string>& paths) {
  switch (id) {
    case kCmdDownloadLink:
      operation_.QueueDownloadLinks(paths);
      return true;
    case kCmdActivatePortrait:
      for (const std::string& path : paths) operation_.QueueActivatePortrait(data_->FindByPath(path));
      return true;
    default:
      return false;
  }
}

}  // namespace kx
