// The notepad on the disk window: its services on the data manager and the engines, and the
// one notepad window of a disk window, made on the first request and kept until the user exits.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "notepad/notepaddlg.h"
#include "notepad/notepadservices.h"
#include "platform/eventsource.h"
#include "ui/window.h"

namespace kx {

class CKxDiskDataManager;
class CKxDiskOptWnd2;
struct DiskItem;

class DiskNotepadServices : public NotepadServices {
 public:
  // Uploads run on `upload`, downloads for the notepad on `download`.
  DiskNotepadServices(CKxDiskDataManager* data, CKxDiskOptWnd2* upload, CKxDiskOptWnd2* download, uint32_t uin);
  bool ReadSettings(NotepadSettingsRecord* record) override;
  bool WriteSettings(const NotepadSettingsRecord& record) override;
  std::string TempFolder() override;
  uint32_t CurrentUin() override { return uin_; }
  bool ListNotes(std::vector<NoteRow>* rows) override;
  bool UploadFile(const std::string& path, uint32_t folderId) override;
  bool UploadLocalPath(const std::string& path, uint32_t folderId) override;
  bool DownloadNote(const std::string& name) override;
  // Registers the note's local path for the notepad and downloads it into the temporary folder.
  bool DownloadForNotepad(const DiskItem* file);

 private:
  CKxDiskDataManager* data_;
  CKxDiskOptWnd2* upload_;
  CKxDiskOptWnd2* download_;
  uint32_t uin_;
};

class NotepadLauncher : public Window {
 public:
  NotepadLauncher(CKxDiskDataManager* data, CKxDiskOptWnd2* upload, CKxDiskOptWnd2* download, uint32_t uin);
  // The disk window going away takes the notepad with it, without asking to save.
  ~NotepadLauncher() override;

  // "打开网络记事本": creates the window, or shows the hidden one.
  bool Show();
  // A ".rtf" opened from the disk window: downloaded, then shown in the notepad.
  bool OpenNoteFromDisk(const DiskItem* file);
  CNotepadDlg* notepad() { return pad_.get(); }

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnDownloaded(const std::string& path);

  CKxDiskDataManager* data_;
  CKxDiskOptWnd2* download_;
  DiskNotepadServices services_;
  std::unique_ptr<CNotepadDlg> pad_;
  uint32_t noteFolder_ = NOTEPAD_DIR_ID;
  int noteMarker_ = 0;
  AliveMarker alive_;
};

}  // namespace kx
