/*
 * Connects the notepad window to one disk window. Settings and the note list come from the data
 * manager, while uploads and downloads go through two transfer windows. A note opened from the
 * disk is first registered by its local path with the download window; its OpenInNotepad event
 * later brings a path back, and the launcher gives that to the pad it has or makes a new one. The
 * folder and marker stored on opening are read when the event arrives. The launcher is a window
 * too, so the pad can report its end by a posted message.
 */
#include "notepad/disknotepad.h"

#include "engine/kxdiskoptwnd2.h"
#include "model/diskdatamanager.h"
#include "model/diskitem.h"

namespace kx {

DiskNotepadServices::DiskNotepadServices(CKxDiskDataManager* data, CKxDiskOptWnd2* upload, CKxDiskOptWnd2* download,
                                         uint32_t uin)
    : data_(data), upload_(upload), download_(download), uin_(uin) {}

bool DiskNotepadServices::ReadSettings(NotepadSettingsRecord* record) {
  return data_ && data_->ReadNotepadSettings(kNotepadFormatTag, record);
}

bool DiskNotepadServices::WriteSettings(const NotepadSettingsRecord& record) {
  return data_ && data_->WriteNotepadSettings(record);
}

// Trailing separators are stripped because callers append a backslash and a name. The result of
// creating the folder is ignored, since the call also fails when the folder is already there.
std::string DiskNotepadServices::TempFolder() {
  if (!data_) return std::string();
  std::string folder = data_->TempFolder();
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

// False means the notepad folder is unknown, which differs from true with no rows: Save takes a
// number from the names only in the second case.
bool DiskNotepadServices::ListNotes(std::vector<NoteRow>* rows) {
  rows->clear();
  DiskItem* folder = data_ ? data_->FindDir(NOTEPAD_DIR_ID) : nullptr;
  if (!folder) return false;
  for (const auto& file : folder->files) {
    if (file->IsDirectory()) continue;
    rows->push_back({file->name, file->size, static_cast<time_t>(file->modifyTime), static_cast<time_t>(file->createTime)});
  }
  return true;
}

bool DiskNotepadServices::UploadFile(const std::string& path, uint32_t folderId) {
  return upload_ && upload_->UploadFileReplacing(path, folderId);
}

// True says only that the path was handed over, not that the transfer succeeded.
bool DiskNotepadServices::UploadLocalPath(const std::string& path, uint32_t folderId) {
  if (!upload_) return false;
  upload_->UploadPath(path, folderId, 0);
  return true;
}

bool DiskNotepadServices::DownloadForNotepad(const DiskItem* file) {
  if (!file || !download_ || !data_) return false;
  const std::string treePath = data_->GetItemPath(file);
  if (treePath.empty()) return false;
  const std::string folder = TempFolder();
  // Registered before the download starts, so the path is already known however soon the transfer
  // ends.
  download_->AddOpenInNotepad(folder + "\\" + file->name);
  download_->DownloadPath(treePath, folder, true);
  return true;
}

bool DiskNotepadServices::DownloadNote(const std::string& name) {
  DiskItem* folder = data_ ? data_->FindDir(NOTEPAD_DIR_ID) : nullptr;
  if (!folder) return false;
  for (const auto& file : folder->files) {
    if (!file->IsDirectory() && file->name == name) return DownloadForNotepad(file.get());
  }
  return false;
}

NotepadLauncher::NotepadLauncher(CKxDiskDataManager* data, CKxDiskOptWnd2* upload, CKxDiskOptWnd2* download,
                                 uint32_t uin)
    : data_(data), download_(download), services_(data, upload, download, uin) {
  // This empty window is not shown here; it serves as the pad's owner and receives
  // WM_NOTEPAD_CLOSED.
  if (RegisterWindowClass("KxNotepadOwner", 0, nullptr)) {
    const RECT none = {0, 0, 0, 0};
    Create("KxNotepadOwner", WS_EX_TOOLWINDOW, WS_POPUP, "", none, nullptr);
  }
  if (download_) {
    download_->OpenInNotepad.Register(this, [this](const std::string& path) { OnDownloaded(path); }, alive_);
  }
}

NotepadLauncher::~NotepadLauncher() {
  // The handler goes first so that no event can make a new pad during teardown; the pad then goes
  // before the window that owns it.
  if (download_) download_->OpenInNotepad.Remove(this);
  pad_.reset();
  Destroy();
}

bool NotepadLauncher::Show() {
  if (pad_) {
    pad_->ShowIfHidden();
    return true;
  }
  pad_ = std::make_unique<CNotepadDlg>(hwnd(), &services_, NOTEPAD_DIR_ID, std::string(), 0);
  if (pad_->Open()) return true;
  // A pad that failed to open is dropped, so that the next request tries again.
  pad_.reset();
  return false;
}

bool NotepadLauncher::OpenNoteFromDisk(const DiskItem* file) {
  if (!file || !data_) return false;
  // Stored now because the download event carries nothing but the path. Marker -1 stands for a
  // note from a shared folder.
  noteFolder_ = file->parentId;
  noteMarker_ = data_->IsSharedDir(file->parentId) ? -1 : 0;
  return services_.DownloadForNotepad(file);
}

void NotepadLauncher::OnDownloaded(const std::string& path) {
  if (pad_) {
    pad_->OpenDownloaded(path, noteFolder_, noteMarker_);
    return;
  }
  pad_ = std::make_unique<CNotepadDlg>(hwnd(), &services_, noteFolder_, path, noteMarker_);
  if (!pad_->Open()) pad_.reset();
}

LRESULT NotepadLauncher::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NOTEPAD_CLOSED) {
    // The pad is deleted here rather than in its own Exit, whose code has returned by the time
    // this posted message is handled.
    pad_.reset();
    return 0;
  }
  return Window::OnMessage(msg, wParam, lParam);
}

}  // namespace kx
