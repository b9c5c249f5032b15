// Working off the requests other host components queue in the frame: uploads into the folder
// their kind names, the portrait, refreshes. Nothing here needs a window; the frame supplies
// the pane and the folder chooser through RequestSite.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/diskdatamanager.h"
#include "plugin/requests.h"
#include "ui/paneengines.h"

namespace kx {

constexpr uint32_t kDocumentsDirId = 1;
constexpr size_t kPendingLabelMax = 120;

// Where an upload kind's files go: a system folder by id, or a subfolder of "我的文档" named by
// a string of the table.
struct UploadTarget {
  uint32_t folderId = 0;  // with nameId 0
  unsigned nameId = 0;    // the subfolder's name
};
UploadTarget TargetOfKind(int32_t kind);

// The select-folder dialog's label: "待上传" and the paths run together, cut after 120 bytes
// (never inside a character) and then followed by "...".
std::string PendingUploadLabel(const std::vector<std::string>& paths);

// What the processing asks of the window around it. The site outlives the engines, which
// keep a call back to it until a folder they were asked for is made.
class RequestSite {
 public:
  virtual ~RequestSite() = default;
  // The pane's own engine opens the root or lists the sharing users.
  virtual bool OpeningRoot() const = 0;
  virtual void OpenDisk() = 0;
  // False while the pane refuses; the id then waits.
  virtual bool RefreshFolder(uint32_t id) = 0;
  // The user picks an own folder for files whose folder is missing; false on Cancel.
  virtual bool ChooseUploadFolder(const std::string& label, uint32_t* folderId) = 0;
  // A folder asked for has been made (or its creation failed): process again.
  virtual void ProcessAgain() = 0;
};

// False when nothing waits, or when a named subfolder's parent, the documents folder, is missing
// (what is left stays queued); true otherwise, also when everything still waits.
bool WorkOffRequests(ExternalRequests& requests, CKxDiskDataManager& data, PaneEngines& engines, RequestSite& site);

}  // namespace kx
