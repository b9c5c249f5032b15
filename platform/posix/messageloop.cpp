/*
 * Runs posted messages, timers and socket handlers on one thread. Other threads only add to the
 * locked queue and wake the loop through a pipe, while windows, timers, watches and the fair queue
 * are touched without a lock and so belong to the loop's thread. RunUntilIdle does the ready work,
 * and PollOnce wraps it around one wait in poll. Messages and timers hold a window's handle, not
 * its pointer, and look it up just before delivery.
 */
#include "platform/posix/messageloop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace kx {

MessageLoop& MessageLoop::Instance() {
  static MessageLoop* loop = new MessageLoop();  // lives until exit; windows may outlive main's locals
  return *loop;
}

// The constructing thread becomes the owner that OnLoopThread compares against. Both pipe ends are
// non-blocking: DrainWake reads until nothing is left, and Wake must not stall a posting thread.
MessageLoop::MessageLoop() : owner_(std::this_thread::get_id()) {
  int fds[2];
  if (pipe(fds) == 0) {
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
    for (int fd : fds) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  realBase_ = RealMs();
}

MessageLoop::~MessageLoop() {
  if (wakeRead_ >= 0) close(wakeRead_);
  if (wakeWrite_ >= 0) close(wakeWrite_);
}

uint64_t MessageLoop::RealMs() const {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Switching keeps NowMs continuous, so timers already set stay valid. With virtualNow_ 500 and
// RealMs 10000, realBase_ becomes 9500 and NowMs still gives 500. clock_ changes last because
// NowMs must still read the old clock.
void MessageLoop::SetClock(Clock clock) {
  if (clock == clock_) return;
  if (clock == Clock::kReal) {
    realBase_ = RealMs() - virtualNow_;
  } else {
    virtualNow_ = NowMs();
  }
  clock_ = clock;
}

uint64_t MessageLoop::NowMs() const { return clock_ == Clock::kVirtual ? virtualNow_ : RealMs() - realBase_; }

WindowHandle MessageLoop::AddWindow(MessageWindow* window) {
  // Handles are never reused, so a message for a destroyed window cannot reach a new one.
  auto handle = reinterpret_cast<WindowHandle>(static_cast<uintptr_t>(nextHandle_++));
  // Numbering starts at 1, so no handle equals the null that marks a window as not created.
  windows_[handle] = window;
  return handle;
}

// Timers go with the window; messages still queued for it stay and are dropped when Find returns
// null.
void MessageLoop::RemoveWindow(WindowHandle handle) {
  windows_.erase(handle);
  for (auto it = timers_.begin(); it != timers_.end();) {
    it = it->first.handle == handle ? timers_.erase(it) : std::next(it);
  }
}

MessageWindow* MessageLoop::Find(WindowHandle handle) const {
  auto it = windows_.find(handle);
  return it == windows_.end() ? nullptr : it->second;
}

bool MessageLoop::Post(WindowHandle handle, uint32_t msg, WParam wParam, LParam lParam) {
  if (!handle) return false;
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    queue_.push_back({handle, msg, wParam, lParam});
  }
  // The message is already queued when the pipe wakes poll. The loop's own thread needs no wake,
  // since PollOnce empties the queue before it waits.
  if (!OnLoopThread()) Wake();
  return true;
}

bool MessageLoop::PostFair(WindowHandle handle, uint32_t msg, WParam wParam, LParam lParam) {
  if (!handle) return false;
  // fair_ has no lock, so a call from another thread becomes a plain post.
  if (!OnLoopThread()) return Post(handle, msg, wParam, lParam);
  fair_.push_back({handle, msg, wParam, lParam});
  return true;
}

size_t MessageLoop::PendingMessages() const {
  std::lock_guard<std::mutex> lock(queueLock_);
  return queue_.size() + fair_.size();
}

bool MessageLoop::SetTimer(WindowHandle handle, uintptr_t id, uint32_t elapseMs) {
  if (!Find(handle)) return false;
  // As on Windows, a zero period still waits for the next round of the loop.
  uint32_t period = elapseMs == 0 ? 1 : elapseMs;
  // Setting an existing id replaces its entry and restarts the period. A period of at least 1 also
  // lets RunUntilIdle finish under the virtual clock: with 0, the timer would be due again at
  // once.
  timers_[{handle, id}] = Timer{period, NowMs() + period, timerSequence_++};
  return true;
}

bool MessageLoop::KillTimer(WindowHandle handle, uintptr_t id) { return timers_.erase({handle, id}) > 0; }

void MessageLoop::Wake() {
  if (wakeWrite_ < 0) return;
  char c = 1;
  ssize_t n = write(wakeWrite_, &c, 1);
  (void)n;  // a full pipe already wakes the loop
}

void MessageLoop::DrainWake() {
  char buf[64];
  while (wakeRead_ >= 0 && read(wakeRead_, buf, sizeof buf) > 0) {
  }
}

bool MessageLoop::RunOneMessage() {
  Message m;
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    if (queue_.empty()) return false;
    m = queue_.front();
    queue_.pop_front();
  }
  // Sent after the lock is released, because the handler may post and the mutex is not recursive.
  // A message whose window is gone still counts as run.
  if (MessageWindow* w = Find(m.handle)) w->Send(m.msg, m.wParam, m.lParam);
  return true;
}

bool MessageLoop::RunOneFairMessage() {
  if (fair_.empty()) return false;
  Message m = fair_.front();
  fair_.pop_front();
  if (MessageWindow* w = Find(m.handle)) w->Send(m.msg, m.wParam, m.lParam);
  return true;
}

// Picks the earliest due time, and among equal ones the lowest sequence. The outputs are
// meaningful only when it returns true.
bool MessageLoop::NextDue(TimerKey* key, uint64_t* due) const {
  bool found = false;
  uint64_t bestSeq = 0;
  for (const auto& [k, t] : timers_) {
    if (!found || t.due < *due || (t.due == *due && t.sequence < bestSeq)) {
      *key = k;
      *due = t.due;
      bestSeq = t.sequence;
      found = true;
    }
  }
  return found;
}

bool MessageLoop::FireOneDueTimer(uint64_t now) {
  TimerKey key{};
  uint64_t due = 0;
  if (!NextDue(&key, &due) || due > now) return false;
  Timer& t = timers_[key];
  // Like WM_TIMER, a late timer fires once, not once per missed period.
  t.due = due + t.period;
  // With period 100 and due 100, firing at 150 makes the next due 200 and keeps the rhythm; firing
  // at 350 gives 200, already past, so it becomes 450.
  if (t.due <= now) t.due = now + t.period;
  // Rescheduling is complete before Send, since the handler may kill this timer and leave t
  // dangling. The new sequence puts it behind others due at the same time.
  t.sequence = timerSequence_++;
  if (MessageWindow* w = Find(key.handle)) w->Send(kWmTimer, key.id, 0);
  return true;
}

// After each step the search starts again from the posted messages, so a fair message runs only
// when no post or due timer is left. A handler that keeps posting to itself without end keeps this
// from returning.
size_t MessageLoop::RunUntilIdle() {
  size_t ran = 0;
  for (;;) {
    if (RunOneMessage()) {
      ++ran;
      continue;
    }
    // Timers come after posted messages, as WM_TIMER does.
    if (FireOneDueTimer(NowMs())) {
      ++ran;
      continue;
    }
    if (RunOneFairMessage()) {
      ++ran;
      continue;
    }
    return ran;
  }
}

void MessageLoop::AdvanceBy(uint64_t ms) {
  // Real time cannot be moved, so this becomes a single wait of at most ms.
  if (clock_ != Clock::kVirtual) {
    PollOnce(static_cast<int>(ms));
    return;
  }
  const uint64_t target = virtualNow_ + ms;
  RunUntilIdle();
  for (;;) {
    TimerKey key{};
    uint64_t due = 0;
    if (!NextDue(&key, &due) || due > target) break;
    // The clock stops at each due time, so handlers see the moment their timer was set for.
    // Advancing 250 from 0 with a 100 ms timer fires at 100 and 200, then ends at 250.
    if (due > virtualNow_) virtualNow_ = due;
    FireOneDueTimer(virtualNow_);
    RunUntilIdle();
  }
  virtualNow_ = target;
  RunUntilIdle();
}

void MessageLoop::WatchSocket(int fd, unsigned events, SocketHandler handler) {
  watches_[fd] = Watch{events, std::move(handler)};
}

void MessageLoop::UnwatchSocket(int fd) { watches_.erase(fd); }

void MessageLoop::PollOnce(int realTimeoutMs) {
  // When something ran, poll only looks without waiting, so that the caller can soon test its
  // condition again.
  if (RunUntilIdle() > 0) realTimeoutMs = 0;
  if (clock_ == Clock::kReal) {
    TimerKey key{};
    uint64_t due = 0;
    if (NextDue(&key, &due)) {
      uint64_t now = NowMs();
      int untilDue = due <= now ? 0 : static_cast<int>(due - now);
      // A negative timeout means no limit, so the next timer sets it; otherwise the shorter wait
      // wins.
      if (realTimeoutMs < 0 || untilDue < realTimeoutMs) realTimeoutMs = untilDue;
    }
  }
  std::vector<pollfd> fds;
  // Slot 0 is the wake pipe, so sockets start at index 1. If the pipe could not be made, its
  // descriptor is -1, which poll ignores.
  fds.push_back({wakeRead_, POLLIN, 0});
  for (const auto& [fd, w] : watches_) {
    short ev = 0;
    if (w.events & kReadable) ev |= POLLIN;
    if (w.events & kWritable) ev |= POLLOUT;
    fds.push_back({fd, ev, 0});
  }
  int n = poll(fds.data(), fds.size(), realTimeoutMs);
  if (n > 0) {
    if (fds[0].revents) DrainWake();
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      unsigned ev = 0;
      // A hang-up is reported as readable, so that the handler's next read finds the end of the
      // stream.
      if (fds[i].revents & (POLLIN | POLLHUP)) ev |= kReadable;
      if (fds[i].revents & POLLOUT) ev |= kWritable;
      if (fds[i].revents & (POLLERR | POLLNVAL)) ev |= kError;
      auto it = watches_.find(fds[i].fd);
      if (it == watches_.end()) continue;  // unwatched by an earlier handler of this round
      SocketHandler handler = it->second.handler;  // the handler may unwatch itself
      handler(fds[i].fd, ev);
    }
  }
  RunUntilIdle();
}

bool MessageLoop::RunUntil(const std::function<bool()>& done, int realTimeoutMs) {
  const uint64_t deadline = RealMs() + static_cast<uint64_t>(realTimeoutMs);
  RunUntilIdle();
  while (!done()) {
    uint64_t now = RealMs();
    if (now >= deadline) return false;
    // Waits are cut to 50 ms, so done is tested again even when nothing wakes the loop.
    PollOnce(static_cast<int>(std::min<uint64_t>(deadline - now, 50)));
  }
  return true;
}

}  // namespace kx
