// The dialog base of the class layer: `this` stored at WM_INITDIALOG, one OnMessage switch with
// virtual OnInit, OnCommand, OnNotify, OnOK and OnCancel. A dialog of the module is a short
// subclass built from a template of this module.
#pragma once

#include <windows.h>

#include <string>

#include "ui/window.h"

namespace kx {

class Dialog : public Window {
 public:
  explicit Dialog(UINT templateId) : templateId_(templateId) {}
  ~Dialog() override;

  // Runs the dialog modally and returns what EndDialog was given (-1 when it could not start).
  INT_PTR DoModal(HWND owner);
  // Creates the dialog modelessly (child templates and tests); EndDialog then hides it.
  bool CreateModeless(HWND owner);
  void EndDialog(INT_PTR result);
  // The result given to EndDialog; -1 while the dialog runs.
  INT_PTR result() const { return result_; }
  bool IsModal() const { return modal_; }

  HWND Item(int id) const { return GetDlgItem(hwnd(), id); }
  std::string ItemText(int id) const;
  void SetItemText(int id, const std::string& text);
  void ShowItem(int id, bool show);
  void EnableItem(int id, bool enable);
  bool IsItemVisible(int id) const;
  // Moves a control by the given pixels.
  void MoveItemBy(int id, int dx, int dy);
  // A control's rectangle in the dialog's client coordinates.
  RECT ItemRect(int id) const;

 protected:
  // Return false when OnInit has set the focus itself.
  virtual bool OnInit() { return true; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  bool OnCommand(UINT id, UINT code, HWND control) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  // A message the dialog does not handle goes back to the dialog manager.
  LRESULT Default(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  UINT templateId_;
  INT_PTR result_ = -1;
  bool modal_ = false;
  bool handled_ = false;
};

}  // namespace kx
