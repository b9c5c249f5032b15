// A wait for one answer of the disk service that also ends when the session does: the service
// closed it (or broke its framing), or the idle alarm rang because the service went silent.
#pragma once

#include <functional>
#include <string>

#include "platform/eventsource.h"
#include "protocol/protocolcenter.h"

namespace kx::cli {

enum class WaitEnd { kDone, kClosed, kSilent, kGaveUp };

class SessionWatch {
 public:
  // Runs the message loop until its predicate holds; false when it gave up first.
  using Runner = std::function<bool(const std::function<bool()>& done)>;

  SessionWatch(CPIMProtocolCenter& center, Runner run);
  ~SessionWatch();
  SessionWatch(const SessionWatch&) = delete;
  SessionWatch& operator=(const SessionWatch&) = delete;

  WaitEnd Wait(const std::function<bool()>& done);

 private:
  CPIMProtocolCenter& center_;
  Runner run_;
  AliveMarker alive_;
  bool closed_ = false;
  bool silent_ = false;
};

// "the disk service closed the session while <doing>" and the like; empty for kDone.
std::string WaitEndText(WaitEnd end, const std::string& doing);

}  // namespace kx::cli
