/*
 * Turns the protocol center's events into two flags, closed and silent, and runs the caller's
 * message loop until the awaited answer or one of the flags comes. A newly established session
 * clears both flags, so one watch can serve several sessions in turn. The center must outlive the
 * watch, whose destructor removes its handlers from it.
 */
#include "cli/sessionwatch.h"

namespace kx::cli {

SessionWatch::SessionWatch(CPIMProtocolCenter& center, Runner run) : center_(center), run_(std::move(run)) {
  center_.SessionStatus.Register(
      this,
      [this](int code) {
        if (code == kStatusServerClosed) closed_ = true;
      },
      alive_);
  center_.IdleAlarm.Register(
      this, [this](int) { silent_ = true; }, alive_);
  center_.SessionResult.Register(
      this,
      [this](int code) {
        if (code != kSessionEstablished) return;
        closed_ = false;
        silent_ = false;
      },
      alive_);
}

SessionWatch::~SessionWatch() {
  center_.SessionStatus.Remove(this);
  center_.IdleAlarm.Remove(this);
  center_.SessionResult.Remove(this);
}

// A close or an alarm since the session began ends every later wait too: the session is gone.
WaitEnd SessionWatch::Wait(const std::function<bool()>& done) {
  run_([&] { return done() || closed_ || silent_; });
  // The answer is tested first, so one that arrived in the same run of the loop as the close still
  // counts.
  if (done()) return WaitEnd::kDone;
  if (closed_) return WaitEnd::kClosed;
  return silent_ ? WaitEnd::kSilent : WaitEnd::kGaveUp;
}

std::string WaitEndText(WaitEnd end, const std::string& doing) {
  const uint32_t seconds = 3 * CPIMProtocolCenter::kIdlePeriodMs / 1000;
  switch (end) {
    case WaitEnd::kDone:
      return std::string();
    case WaitEnd::kClosed:
      return "the connection to the disk service was closed during " + doing;
    case WaitEnd::kSilent:
      return "the disk service did not answer " + doing + " within " + std::to_string(seconds) + " seconds";
    case WaitEnd::kGaveUp:
      break;
  }
  return "the disk service did not answer " + doing;
}

}  // namespace kx::cli
