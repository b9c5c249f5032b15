#include "model/disksearch.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace kx {

namespace {

// Results are handed over in pieces of this size, so that the list fills while the walk runs
// and a lock is taken once per piece.
constexpr size_t kBatch = 256;

}  // namespace

// What one worker shares with the UI thread: the results not yet taken and the stop flag.
struct DiskSearchRunner::Walk {
  explicit Walk(const SearchMatcher& m) : matcher(m) {}
  const SearchMatcher matcher;
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::vector<SearchEntry> hits;  // under lock
  bool notified = false;          // under lock: a WM_SEARCH_FOUND is on its way
};

void ForEachInWalkOrder(const DiskItem* top, const std::function<void(const DiskItem&)>& visit) {
  if (!top) return;
  // A stack of (folder, next child); a folder is visited when it is pushed.
  std::vector<std::pair<const DiskItem*, size_t>> stack;
  visit(*top);
  if (top->IsDirectory()) stack.emplace_back(top, 0);
  while (!stack.empty()) {
    auto& [dir, next] = stack.back();
    if (next < dir->subDirs.size()) {
      const DiskItem* sub = dir->subDirs[next++].get();
      visit(*sub);
      stack.emplace_back(sub, 0);
      continue;
    }
    const DiskItem* done = dir;
    stack.pop_back();
    for (const auto& f : done->files) visit(*f);
  }
}

DiskSearchRunner::DiskSearchRunner(SearchReceiver* receiver) : receiver_(receiver) { Create(); }

DiskSearchRunner::~DiskSearchRunner() {
  Stop();
  Destroy();
}

bool DiskSearchRunner::Begin(const std::string& text, bool walkOwn) {
  Stop();
  search_ = std::make_unique<DiskSearch>(text);
  if (walkOwn) ready_.push_back(kOwnDisk);
  NextWalk();
  return true;
}

void DiskSearchRunner::AddPending(int32_t uin) {
  if (search_) pending_.push_back(uin);
}

bool DiskSearchRunner::Pending(int32_t uin) const {
  return std::find(pending_.begin(), pending_.end(), uin) != pending_.end();
}

void DiskSearchRunner::FriendReady(int32_t uin) {
  if (!search_) return;
  auto at = std::find(pending_.begin(), pending_.end(), uin);
  if (at == pending_.end()) return;
  pending_.erase(at);
  ready_.push_back(uin);
  NextWalk();
}

// A friend whose folder has gone is skipped for the next ready one.
void DiskSearchRunner::NextWalk() {
  while (search_ && !worker_.joinable() && !ready_.empty()) {
    const int32_t owner = ready_.front();
    ready_.pop_front();
    std::vector<SearchEntry> entries;
    if (!receiver_->SearchSnapshot(owner, &entries)) continue;
    // A worker that cannot start brings no results; the search waits to be stopped.
    StartWorker(std::move(entries));
    return;
  }
}

bool DiskSearchRunner::StartWorker(std::vector<SearchEntry> entries) {
  if (failStart && failStart()) return false;
  auto walk = std::make_shared<Walk>(search_->matcher);
  const uint32_t generation = ++generation_;
  try {
    worker_ = std::thread(&DiskSearchRunner::Run, walk, this, generation, std::move(entries));
  } catch (const std::system_error&) {
    return false;
  }
  walk_ = std::move(walk);
  return true;
}

// The worker reads only its own copy and posts; it never waits for the UI thread, so the
// join is bounded by one item's match.
void DiskSearchRunner::EndWorker() {
  if (walk_) walk_->stop.store(true, std::memory_order_relaxed);
  if (worker_.joinable()) worker_.join();
  walk_.reset();
}

void DiskSearchRunner::Stop() {
  EndWorker();
  search_.reset();
  pending_.clear();
  ready_.clear();
}

void DiskSearchRunner::Run(const std::shared_ptr<Walk>& walk, const DiskSearchRunner* runner, uint32_t generation,
                           std::vector<SearchEntry> entries) {
  std::vector<SearchEntry> batch;
  auto hand = [&] {
    bool post = false;
    {
      std::lock_guard<std::mutex> guard(walk->lock);
      for (SearchEntry& e : batch) walk->hits.push_back(std::move(e));
      post = !walk->notified;
      walk->notified = true;
    }
    batch.clear();
    if (post) runner->Post(WM_SEARCH_FOUND, generation, 0);
  };
  for (SearchEntry& entry : entries) {
    if (walk->stop.load(std::memory_order_relaxed)) return;
    if (!walk->matcher.Matches(entry.name)) continue;
    batch.push_back(std::move(entry));
    if (batch.size() >= kBatch) hand();
  }
  if (!batch.empty()) hand();
  runner->Post(WM_SEARCH_DONE, generation, 0);
}

// A message of an ended walk finds another generation, or none, and is dropped.
void DiskSearchRunner::Deliver() {
  std::vector<SearchEntry> hits;
  {
    std::lock_guard<std::mutex> guard(walk_->lock);
    hits.swap(walk_->hits);
    walk_->notified = false;
  }
  if (hits.empty() || !search_) return;
  search_->count += static_cast<int>(hits.size());
  receiver_->SearchFound(hits, search_->count);
}

LResult DiskSearchRunner::OnMessage(uint32_t msg, WParam wParam, LParam lParam) {
  const bool current = walk_ && wParam == generation_;
  switch (msg) {
    case WM_SEARCH_FOUND:
      if (current) Deliver();
      return 0;
    case WM_SEARCH_DONE:
      if (!current) return 0;
      Deliver();
      if (!walk_) return 0;  // the receiver stopped the search
      EndWorker();
      if (!pending_.empty() || !ready_.empty()) {
        NextWalk();
      } else {
        search_.reset();
        receiver_->SearchFinished();
      }
      return 0;
    default:
      return MessageWindow::OnMessage(msg, wParam, lParam);
  }
}

}  // namespace kx
