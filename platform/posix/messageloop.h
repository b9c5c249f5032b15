// The native UI loop: posted messages, timers on a clock, and socket readiness.
// Tests drive it with a virtual clock so that long time-outs run in microseconds.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/msgwnd.h"

namespace kx {

class MessageLoop {
 public:
  enum class Clock { kVirtual, kReal };
  enum SocketEvents : unsigned { kReadable = 1, kWritable = 2, kError = 4 };
  using SocketHandler = std::function<void(int fd, unsigned events)>;

  // The process has one UI loop; it belongs to the thread that first asks for it.
  static MessageLoop& Instance();

  void SetClock(Clock clock);
  Clock GetClock() const { return clock_; }
  uint64_t NowMs() const;

  // Runs posted messages and due timers without moving the clock. Returns how many ran.
  size_t RunUntilIdle();
  // Moves the virtual clock by `ms`, firing every timer due on the way in time order.
  void AdvanceBy(uint64_t ms);
  // Runs messages, timers and sockets until `done` holds or `realTimeoutMs` of real time pass.
  // With the virtual clock, waiting for sockets does not move the clock.
  bool RunUntil(const std::function<bool()>& done, int realTimeoutMs);
  // Waits for sockets at most `realTimeoutMs` once, then runs what became ready.
  void PollOnce(int realTimeoutMs);

  void WatchSocket(int fd, unsigned events, SocketHandler handler);
  void UnwatchSocket(int fd);

  // Used by MessageWindow.
  WindowHandle AddWindow(MessageWindow* window);
  void RemoveWindow(WindowHandle handle);
  bool Post(WindowHandle handle, uint32_t msg, WParam wParam, LParam lParam);
  // From the loop's thread: runs after the posted messages and the due timers, one per round,
  // so that a chain of them leaves the timers their rhythm.
  bool PostFair(WindowHandle handle, uint32_t msg, WParam wParam, LParam lParam);
  bool SetTimer(WindowHandle handle, uintptr_t id, uint32_t elapseMs);
  bool KillTimer(WindowHandle handle, uintptr_t id);
  MessageWindow* Find(WindowHandle handle) const;
  bool OnLoopThread() const { return std::this_thread::get_id() == owner_; }
  size_t PendingMessages() const;
  size_t ActiveTimers() const { return timers_.size(); }

 private:
  MessageLoop();
  ~MessageLoop();

  struct Message {
    WindowHandle handle;
    uint32_t msg;
    WParam wParam;
    LParam lParam;
  };
  struct TimerKey {
    WindowHandle handle;
    uintptr_t id;
    bool operator<(const TimerKey& o) const { return handle != o.handle ? handle < o.handle : id < o.id; }
  };
  struct Timer {
    uint32_t period;
    uint64_t due;
    uint64_t sequence;  // keeps equal due times in the order they were set
  };
  struct Watch {
    unsigned events;
    SocketHandler handler;
  };

  bool RunOneMessage();
  bool RunOneFairMessage();
  bool FireOneDueTimer(uint64_t now);
  bool NextDue(TimerKey* key, uint64_t* due) const;
  void Wake();
  void DrainWake();
  uint64_t RealMs() const;

  std::thread::id owner_;
  Clock clock_ = Clock::kVirtual;
  uint64_t virtualNow_ = 0;
  uint64_t realBase_ = 0;
  uint64_t nextHandle_ = 1;
  uint64_t timerSequence_ = 0;
  std::map<WindowHandle, MessageWindow*> windows_;
  std::map<TimerKey, Timer> timers_;
  std::map<int, Watch> watches_;
  mutable std::mutex queueLock_;  // posts may come from worker threads
  std::deque<Message> queue_;
  std::deque<Message> fair_;  // loop thread only
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
};

}  // namespace kx
