// The search bar (dialog 323) above the address box: the text, the scope, the count line and
// the drawn image button that starts or stops a search. It tells the pane dialog by posting
// WM_SEARCH_START (with its SearchRequest) and WM_SEARCH_STOP.
#pragma once

#include <memory>
#include <string>

#include "model/disksearch.h"
#include "ui/dialog.h"
#include "ui/gdi.h"

namespace kx {

class CSearchBar : public Dialog {
 public:
  enum State { kInput = 0, kSearching = 1, kFinished = 2 };
  enum Frame { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };

  CSearchBar();
  ~CSearchBar() override;

  // A hidden child of the pane dialog.
  bool Create(HWND pane);
  int Height() const;

  State state() const { return state_; }
  void SetState(State state);
  // The running count (WM_SEARCH_FOUND); the finished state shows the last one.
  void ShowCount(int count);
  int count() const { return count_; }
  // The bar's command: the image button, the push button and Enter.
  void RunCommand();
  // Enter in the edit: only in the input state and while the button is not disabled.
  void OnEnter();
  const SearchRequest& request() const { return request_; }

  // Tests: what the image button shows, and its place in the bar.
  Frame imageFrame() const { return ImageFrame(); }
  bool stopStrip() const { return state_ == kSearching; }
  RECT ImageRect() const;
  RECT ProgressRect() const;
  int progressOffset() const { return offset_; }

 protected:
  bool OnInit() override;
  void OnOK() override {}
  void OnCancel() override {}
  bool OnCommand(UINT id, UINT code, HWND control) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnSize(int cx, int cy) override;
  void OnTimer(UINT_PTR id) override;

 private:
  class EnterEdit;
  Frame ImageFrame() const;
  void SetHover(Frame frame);
  void Paint(HDC dc);
  void Place();
  void ShowCountText();

  State state_ = kInput;
  Frame hover_ = kNormal;  // normal, hover or pressed, while the button is not disabled
  int count_ = 0;
  int offset_ = 0;
  SearchRequest request_;
  GdiObject<HBRUSH> background_;
  GdiObject<HBITMAP> searchStrip_;
  GdiObject<HBITMAP> stopStrip_;
  GdiObject<HBITMAP> band_;
  HICON newIcon_ = nullptr;
  std::unique_ptr<EnterEdit> edit_;
};

}  // namespace kx
