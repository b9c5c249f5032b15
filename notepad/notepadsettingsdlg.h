// The notepad's settings dialog with its general and advanced pages; the pages write straight
// into the notepad's values while the dialog is open.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "ui/dialog.h"
#include "ui/gdi.h"

namespace kx {

struct NotepadLook;

class CNotepadGeneralPage : public Dialog {
 public:
  CNotepadGeneralPage(NotepadLook* look, bool* changed);
  // Sets the percentage as typing it into the box would (warning above 90).
  void TypePercent(const std::string& text);
  void MoveSlider(int percent);
  int percent() const { return percent_; }
  std::function<int(const std::string& text, const std::string& title, UINT type)> ask;

 protected:
  bool OnInit() override;
  bool OnCommand(UINT id, UINT code, HWND control) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void DrawPreview(HDC dc);
  void Changed();

  NotepadLook* look_;
  bool* changed_;
  int percent_ = 0;
  bool updating_ = false;
};

class CNotepadAdvancedPage : public Dialog {
 public:
  explicit CNotepadAdvancedPage(NotepadLook* look);
  bool copyTicked() const { return copyTicked_; }
  std::function<int(const std::string& text, const std::string& title, UINT type)> ask;

 protected:
  bool OnInit() override;
  bool OnCommand(UINT id, UINT code, HWND control) override;

 private:
  NotepadLook* look_;
  float shownInterval_ = 10.0f;
  bool copyTicked_ = false;
  bool updating_ = false;
};

class CNotepadSettingsDlg : public Dialog {
 public:
  CNotepadSettingsDlg(NotepadLook* look, bool* generalChanged);
  CNotepadGeneralPage& general() { return general_; }
  CNotepadAdvancedPage& advanced() { return advanced_; }
  void SelectPage(int index);
  std::function<int(const std::string& text, const std::string& title, UINT type)> ask;

 protected:
  bool OnInit() override;
  void OnOK() override;
  bool OnNotify(NMHDR* header, LRESULT* result) override;

 private:
  NotepadLook* look_;
  bool* generalChanged_;
  CNotepadGeneralPage general_;
  CNotepadAdvancedPage advanced_;
};

// Runs the dialog modally; true when it was confirmed.
bool RunNotepadSettingsDlg(HWND owner, NotepadLook* look, bool* generalChanged);

}  // namespace kx
