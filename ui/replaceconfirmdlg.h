// The replace confirmation (dialog 139) that uploads and downloads ask before overwriting.
#pragma once

#include <windows.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "ui/dialog.h"

namespace kx {

struct ReplaceConfirmInfo {
  enum class Direction { Upload, Download };
  Direction direction = Direction::Upload;
  // The disk item (GBK name, size, modification time).
  std::string itemName;
  uint32_t itemSize = 0;
  time_t itemModified = 0;
  // The local file (GBK path); it may be missing.
  std::string localPath;
  // More items follow, so "全部(&A)" and "取消(C)" are offered.
  bool severalItems = false;
};

class CReplaceConfirmDlg : public Dialog {
 public:
  // The answers: the dialog's result.
  static constexpr int kYes = 1;
  static constexpr int kAll = 2;
  static constexpr int kNo = 3;
  static constexpr int kCancel = 4;
  // Pixels the buttons move right when only one item is asked about.
  static constexpr int kYesShift = 180;
  static constexpr int kNoShift = 85;

  explicit CReplaceConfirmDlg(ReplaceConfirmInfo info);
  ~CReplaceConfirmDlg() override;

  // The text of a file's box: long size and time, or "磁盘文件" for a local file not found.
  static std::string DiskFileText(uint32_t size, time_t modified);
  static std::string LocalFileText(const std::string& path);

 protected:
  bool OnInit() override;
  void OnOK() override { EndDialog(kYes); }
  void OnCancel() override;
  bool OnCommand(UINT id, UINT code, HWND control) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void LayOutButtons();
  void DrawPicture(const DRAWITEMSTRUCT& di);

  ReplaceConfirmInfo info_;
  HBITMAP picture_ = nullptr;
  HICON fromIcon_ = nullptr;
  HICON toIcon_ = nullptr;
};

}  // namespace kx
