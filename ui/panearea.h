// The place of the pane dialog (tree, list, transfer status panel) in the disk frame until that
// dialog lands: a white child window that answers the frame as a pane that has not opened the
// disk. Opening the disk and every pane command are asked for and recorded, and nothing
// more happens: those need the task engines.
#pragma once

#include <string>
#include <vector>

#include "ui/diskpane.h"
#include "ui/window.h"

namespace kx {

// The pane dialog's number; its window takes it as its id.
constexpr UINT kPaneDialogId = 140;

class PaneArea : public Window, public DiskPane {
 public:
  static constexpr char kClassName[] = "KxDiskPaneArea";

  bool Create(HWND frame);

  PaneSelection Selection() const override { return selection_; }
  bool OpeningRoot() const override { return false; }
  void OpenDisk() override { ++openings_; }
  void RunCommand(UINT id) override { commands_.push_back(id); }
  void ShowHint(const char* text) override;
  void LayOut() override {}

  int openings() const { return openings_; }
  const std::vector<UINT>& commands() const { return commands_; }
  const std::string& hint() const { return hint_; }

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void Paint(HDC dc);

  PaneSelection selection_;
  int openings_ = 0;
  std::vector<UINT> commands_;
  std::string hint_;
};

}  // namespace kx
