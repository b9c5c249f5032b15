// The caption strip at the top of the disk frame (dialog 160): two captions, one selected.
// Selecting one tells the frame (message 2075 with the index); nothing else follows from it.
#pragma once

#include <string>

#include "ui/dialog.h"

namespace kx {

constexpr UINT kMsgCaptionSelect = 2075;
// The id the frame gives its caption strip (the class library's first dialog bar id).
constexpr UINT kCaptionStripId = 0xE805;

class CCaptionStrip : public Dialog {
 public:
  CCaptionStrip();

  // A child of `frame`, visible, with the captions `kIdsDiskCaption` and `kIdsAssistantCaption`.
  bool Create(HWND frame);
  int Height() const;
  int selected() const { return selected_; }
  // Selects a caption and tells the frame; out-of-range indexes are ignored.
  void Select(int index);
  RECT CaptionRect(int index) const;

 protected:
  bool OnInit() override;
  bool OnCommand(UINT id, UINT code, HWND control) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnSize(int cx, int cy) override;

 private:
  void Draw(const DRAWITEMSTRUCT& item);
  void LayOut();

  std::string captions_[2];
  int selected_ = 0;
};

}  // namespace kx
