// The list of the notepad folder's notes, to save under a name or to open one.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "notepad/notepadservices.h"
#include "ui/dialog.h"

namespace kx {

class CNotepadFileDlg : public Dialog {
 public:
  CNotepadFileDlg(bool openMode, const std::vector<NoteRow>& rows, const std::string& name, uint32_t uin);
  const std::string& name() const { return name_; }
  bool localFile() const { return localFile_; }

 protected:
  bool OnInit() override;
  void OnOK() override;
  bool OnCommand(UINT id, UINT code, HWND control) override;
  bool OnNotify(NMHDR* header, LRESULT* result) override;

 private:
  bool IsListed(const std::string& name) const;

  bool openMode_;
  std::vector<NoteRow> rows_;
  std::string name_;
  uint32_t uin_;
  bool localFile_ = false;
};

// True when the user chose; `name` is the note's name, or a full path with `local` set.
bool RunNotepadFileDlg(HWND owner, bool openMode, const std::vector<NoteRow>& rows, uint32_t uin, std::string* name,
                       bool* local);

}  // namespace kx
