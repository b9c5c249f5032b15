// The disk window's list fill under Wine: a folder of 1,000 files selected and then an empty
// one, 20 times, in the list view and in the tree view; then a folder of 100,000 items. Prints
// the median and the worst time of each selection in milliseconds, in each view mode.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/win32/support/pump.h"
#include "tests/win32/ui/panefixture.h"
#include "tests/win32/ui/recordedframe.h"
#include "ui/framecommands.h"
#include "ui/netdiskframe.h"

namespace kx {
namespace {

constexpr uint32_t kBigDir = 300;
constexpr uint32_t kEmptyDir = 301;
constexpr uint32_t kHugeDir = 302;

void AddFiles(DiskListing* listing, uint32_t dir, int count, int first) {
  static const char* const kinds[] = {".txt", ".doc", ".jpg", ".mp3", ".zip", ".xls", ".pdf", ""};
  for (int i = 0; i < count; ++i) {
    DiskFileEntry f;
    unsigned char bytes[kItemIdSize] = {};
    const int n = first + i;
    bytes[0] = 'B';
    std::memcpy(bytes + 1, &n, sizeof n);
    f.key = ItemId::FromBytes(bytes);
    f.parentId = dir;
    f.createTime = f.modifyTime = kFixtureStamp + static_cast<uint32_t>(i);
    f.size = f.auxSize = static_cast<uint32_t>(1000 + i);
    f.name = "file" + std::to_string(i) + kinds[i % 8];
    listing->files.push_back(f);
  }
}

double Ms(const LARGE_INTEGER& a, const LARGE_INTEGER& b) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return 1000.0 * static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

// One user selection, through to the window painted.
double TimeSelect(CKxNetDiskFrame* frame, HWND host, uint32_t dir) {
  CDiskPaneViewContainer& box = frame->paneDialog().container();
  HTREEITEM node = box.NodeOf(frame->DataManager().FindDir(dir));
  LARGE_INTEGER a, b;
  QueryPerformanceCounter(&a);
  box.UserSelect(node);
  UpdateWindow(host);
  PumpPending();
  QueryPerformanceCounter(&b);
  return Ms(a, b);
}

void Report(const char* what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::printf("%-32s median %8.2f ms   worst %8.2f ms   (%zu runs)\n", what, times[times.size() / 2], times.back(),
              times.size());
}

int Run() {
  HWND host = NewFrameHost(1024, 768);
  CKxNetDiskFrame* frame = host ? NewRecordedFrame(host) : nullptr;
  if (!frame) return 1;
  SetWindowPos(frame->hwnd(), nullptr, 0, 0, 1024, 768, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(host, SW_SHOWNOACTIVATE);
  frame->ShowFrame(true, true);
  DiskListing listing = FixtureListing();
  for (uint32_t id : {kBigDir, kEmptyDir, kHugeDir}) {
    DiskDirEntry d;
    d.id = id;
    d.parentId = 0;
    d.createTime = d.modifyTime = kFixtureStamp;
    d.name = "bench" + std::to_string(id);
    listing.dirs.push_back(d);
  }
  AddFiles(&listing, kBigDir, 1000, 0);
  AddFiles(&listing, kHugeDir, 100000, 1000);
  CDiskPaneViewContainer& box = frame->paneDialog().container();
  box.OnRootListing(0, &listing);
  PumpPending();
  const struct {
    UINT command;
    const char* name;
  } modes[] = {{kCmdViewList, "list"}, {kCmdViewLargeIcons, "large icons"}, {kCmdViewSmallIcons, "small icons"},
               {kCmdViewTree, "tree"}};
  for (const auto& m : modes) {
    const UINT mode = m.command;
    frame->RouteCommand(mode);
    std::vector<double> big, empty;
    for (int i = 0; i < 20; ++i) {
      big.push_back(TimeSelect(frame, host, kBigDir));
      empty.push_back(TimeSelect(frame, host, kEmptyDir));
    }
    const char* view = m.name;
    Report((std::string(view) + ": 1,000 files").c_str(), big);
    Report((std::string(view) + ": empty folder").c_str(), empty);
  }
  for (const auto& m : modes) {
    frame->RouteCommand(m.command);
    // The icon views cost Wine's control some 40 s a selection here: one run of those.
    const int runs = m.command == kCmdViewList || m.command == kCmdViewTree ? 3 : 1;
    std::vector<double> huge;
    for (int i = 0; i < runs; ++i) {
      huge.push_back(TimeSelect(frame, host, kHugeDir));
      TimeSelect(frame, host, kEmptyDir);
    }
    Report((std::string(m.name) + ": 100,000 files").c_str(), huge);
  }
  frame->DataManager().WaitForPrune();
  DestroyWindow(host);
  return 0;
}

}  // namespace
}  // namespace kx

int main() { return kx::Run(); }
