// What the notepad needs of the disk window: the settings record, the user's temporary folder,
// the notepad folder's listing and the engines' uploads and downloads. The pane container
// gives the real one; tests give their own.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "model/localcache.h"

namespace kx {

struct NoteRow {
  std::string name;
  uint64_t size = 0;
  time_t modified = 0;
  time_t created = 0;
};

class NotepadServices {
 public:
  virtual ~NotepadServices() = default;
  virtual bool ReadSettings(NotepadSettingsRecord* record) = 0;
  virtual bool WriteSettings(const NotepadSettingsRecord& record) = 0;
  // The "Temp" folder of the user's data folder, created when missing; no trailing backslash.
  virtual std::string TempFolder() = 0;
  virtual uint32_t CurrentUin() = 0;
  // The files directly in the notepad folder; false when the folder is not in the tree.
  virtual bool ListNotes(std::vector<NoteRow>* rows) = 0;
  // Queues the upload of one file under its own name into a folder, replacing a file of that
  // name; false when the engine refuses (it has told the user why).
  virtual bool UploadFile(const std::string& path, uint32_t folderId) = 0;
  // Queues a local path like any upload of the user's files.
  virtual bool UploadLocalPath(const std::string& path, uint32_t folderId) = 0;
  // Downloads the note of that exact name from the notepad folder into the temporary folder;
  // once it is there the notepad is asked to open it. False when there is no such note.
  virtual bool DownloadNote(const std::string& name) = 0;
};

}  // namespace kx
