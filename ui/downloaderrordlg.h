// The failed-downloads dialog (194): one ticked row per failed download; "续传(R)" marks the
// ticked ones for resumption.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/dialog.h"
#include "ui/sortlist.h"

namespace kx {

struct FailedDownload {
  bool fileKnown = true;  // rows are shown only for downloads whose file is known
  std::string name;       // GBK
  uint32_t size = 0;
  std::string targetPath;
  std::string reason;  // the result text of the task
};

class CDownloadErrorDlg : public Dialog {
 public:
  explicit CDownloadErrorDlg(std::vector<FailedDownload> entries);
  ~CDownloadErrorDlg() override;

  // One flag per entry, in the order given: true for the entries to resume.
  const std::vector<bool>& resume() const { return resume_; }
  SortListCtrl& list() { return list_; }

  static constexpr int kColumnWidths[5] = {36, 100, 120, 100, 45};

 protected:
  bool OnInit() override;
  void OnOK() override;
  void OnCancel() override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  std::vector<FailedDownload> entries_;
  std::vector<bool> resume_;
  SortListCtrl list_;
  HBITMAP picture_ = nullptr;
};

}  // namespace kx
