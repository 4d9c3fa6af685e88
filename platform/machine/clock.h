// The virtual clock: nanoseconds since power-on, and the events that devices
// schedule on it. Nothing here waits in wall time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace tol::machine {

using Nanoseconds = uint64_t;
inline constexpr Nanoseconds kMicrosecond = 1000;
inline constexpr Nanoseconds kMillisecond = 1000 * kMicrosecond;
inline constexpr Nanoseconds kSecond = 1000 * kMillisecond;

// Handle of a scheduled event; a default one refers to nothing.
struct EventId {
  Nanoseconds due = 0;
  uint64_t serial = 0;
  explicit operator bool() const { return serial != 0; }
};

class Clock {
 public:
  Nanoseconds Now() const { return now_; }

  EventId Schedule(Nanoseconds due, std::function<void()> action);
  // Cancelling an event that already ran (or a default id) does nothing.
  void Cancel(EventId& id);

  bool HasEvents() const { return !events_.empty(); }
  // Due time of the earliest event (only valid when HasEvents()).
  Nanoseconds NextDue() const { return events_.begin()->first.first; }

  // Moves time forward to `target` without running events (the machine runs
  // them in order before it calls this).
  void SetNow(Nanoseconds target) {
    if (target > now_) now_ = target;
  }
  // Takes the earliest event if it is due by `limit`, advancing time to it.
  bool PopDue(Nanoseconds limit, std::function<void()>& action);

 private:
  Nanoseconds now_ = 0;
  uint64_t nextSerial_ = 1;
  std::map<std::pair<Nanoseconds, uint64_t>, std::function<void()>> events_;
};

}  // namespace tol::machine
