// What the browse dialog decides without a window: its layout around a view, the size written
// in an advertisement page, and which hyperlinks may be handed to the shell.
#pragma once

#include <string>

namespace kx {

struct BrowseRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct BrowseLayout {
  static constexpr int kCaptionHeight = 22;
  static constexpr int kSideMargin = 5;
  static constexpr int kInnerMargin = 3;
  static constexpr int kBottomBand = 45;
  static constexpr int kButtonSize = 16;

  int width = 0, height = 0;  // the window
  BrowseRect view;
  BrowseRect minimize;
  BrowseRect close;
};

// The window, view and button rectangles around a view of `w` x `h`.
BrowseLayout LayoutForView(int w, int h);

// "<!--width=%d height=%d-->" in `html`, when both lie in range (0 < width < 2000,
// 0 < height < 1000); false keeps the current size.
bool ReadPageSize(const std::string& html, int* width, int* height);

// Only an http or https address is ever handed to the shell: anything else (a path, a
// program, another scheme) would run something on the user's machine.
bool IsWebAddress(const std::string& link);

}  // namespace kx
