// The disk search's walks: the UI thread takes a copy of what one walk needs (names, kinds and
// the node each result selects), one worker matches it, and the results come back in batches
// through the search's own message window. The worker never touches the tree and never waits
// for the UI thread, so stopping it (which joins it) is short.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/diskitem.h"
#include "model/namepattern.h"
#include "platform/msgwnd.h"

namespace kx {

constexpr int SEARCH_SCOPE_OWN = 1;
constexpr int SEARCH_SCOPE_SHARED = 2;

constexpr uint32_t WM_SEARCH_START = 1575;
constexpr uint32_t WM_SEARCH_STOP = 1576;
constexpr uint32_t WM_SEARCH_BAR_SHOW = 2028;
constexpr uint32_t WM_SEARCH_FOUND = 2029;
constexpr uint32_t WM_SEARCH_DONE = 2030;
constexpr uint32_t WM_SEARCH_BAR_QUERY = 2031;

// The bar's request, made on its first search and reused.
struct SearchRequest {
  std::string text;
  int scope = SEARCH_SCOPE_OWN | SEARCH_SCOPE_SHARED;
};

// One item of a walk, in the order the walk visits it.
struct SearchEntry {
  std::string name;
  bool directory = false;
  uintptr_t node = 0;  // what the result selects; opaque to the search
};

// Walk order over the model: the item, then each sub-folder with all below it, then the files,
// as the folder tree shows them. Iterative, however deep the tree.
void ForEachInWalkOrder(const DiskItem* top, const std::function<void(const DiskItem&)>& visit);

// The running search's state; one counter across all its walks.
struct DiskSearch {
  explicit DiskSearch(std::string searchText) : text(std::move(searchText)), matcher(text) {}
  std::string text;
  SearchMatcher matcher;
  int count = 0;
};

class SearchReceiver {
 public:
  virtual ~SearchReceiver() = default;
  // On the UI thread: the walk of the own disk (owner 0) or of a friend's folder. False when
  // there is no such folder any more.
  virtual bool SearchSnapshot(int32_t owner, std::vector<SearchEntry>* walk) = 0;
  // Results of the running search in walk order; `count` counts every result so far.
  virtual void SearchFound(std::vector<SearchEntry>& hits, int count) = 0;
  // Every walk has ended and no friend's listing is awaited; the search is released already.
  virtual void SearchFinished() = 0;
};

class DiskSearchRunner : private MessageWindow {
 public:
  explicit DiskSearchRunner(SearchReceiver* receiver);
  ~DiskSearchRunner() override;  // stops

  // A new search; the own disk is walked at once with `walkOwn`. A running one is stopped first.
  bool Begin(const std::string& text, bool walkOwn);
  // A friend whose folder's listing has been asked for.
  void AddPending(int32_t uin);
  // A friend's listing has ended (uin), or a walk has ended (no uin): the next walk starts
  // when none runs and a friend is ready.
  void FriendReady(int32_t uin);
  // Ends the worker, releases the search, forgets both friend lists. Nothing of the ended
  // search reaches the receiver after this.
  void Stop();

  const DiskSearch* search() const { return search_.get(); }
  bool WorkerRunning() const { return worker_.joinable(); }
  bool Pending(int32_t uin) const;
  size_t PendingCount() const { return pending_.size(); }
  size_t ReadyCount() const { return ready_.size(); }
  // Walks begun since the runner was made (tests).
  uint32_t walks() const { return generation_; }
  // Tests: a worker that cannot be started.
  std::function<bool()> failStart;

 private:
  struct Walk;
  static constexpr int32_t kOwnDisk = 0;

  LResult OnMessage(uint32_t msg, WParam wParam, LParam lParam) override;
  void NextWalk();
  bool StartWorker(std::vector<SearchEntry> entries);
  void EndWorker();
  void Deliver();
  static void Run(const std::shared_ptr<Walk>& walk, const DiskSearchRunner* runner, uint32_t generation,
                  std::vector<SearchEntry> entries);

  SearchReceiver* receiver_;
  std::unique_ptr<DiskSearch> search_;
  std::deque<int32_t> pending_;
  std::deque<int32_t> ready_;
  std::shared_ptr<Walk> walk_;
  std::thread worker_;
  uint32_t generation_ = 0;
};

}  // namespace kx
