#include "browser/browserules.h"

#include <cstdio>

namespace kx {

BrowseLayout LayoutForView(int w, int h) {
  BrowseLayout l;
  l.view.left = BrowseLayout::kSideMargin;
  l.view.top = BrowseLayout::kInnerMargin + BrowseLayout::kCaptionHeight;
  l.view.right = BrowseLayout::kSideMargin + w - 1;
  l.view.bottom = l.view.top + h - 1;
  l.width = BrowseLayout::kSideMargin + w - 1 + BrowseLayout::kSideMargin;
  l.height = h + BrowseLayout::kInnerMargin + BrowseLayout::kBottomBand + BrowseLayout::kCaptionHeight +
             BrowseLayout::kInnerMargin - 1;
  l.minimize = {l.width - 45, 0, l.width - 29, BrowseLayout::kButtonSize};
  l.close = {l.width - 29, 0, l.width - 13, BrowseLayout::kButtonSize};
  return l;
}

bool ReadPageSize(const std::string& html, int* width, int* height) {
  const size_t at = html.find("<!--width");
  if (at == std::string::npos) return false;
  int w = 0;
  int h = 0;
  if (std::sscanf(html.c_str() + at, "<!--width=%d height=%d-->", &w, &h) != 2) return false;
  if (h <= 0 || h >= 1000 || w <= 0 || w >= 2000) return false;
  *width = w;
  *height = h;
  return true;
}

bool IsWebAddress(const std::string& link) {
  size_t rest = 0;
  auto startsWith = [&](const char* scheme) {
    size_t i = 0;
    for (; scheme[i]; ++i) {
      if (i >= link.size()) return false;
      char c = link[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != scheme[i]) return false;
    }
    rest = i;
    return true;
  };
  if (!startsWith("http://") && !startsWith("https://")) return false;
  if (rest >= link.size()) return false;  // no host
  // One address: no blanks, quotes or control bytes that could split it into more.
  for (size_t i = 0; i < link.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(link[i]);
    if (c <= 0x20 || c == 0x7F || c == '"') return false;
  }
  return true;
}

}  // namespace kx
