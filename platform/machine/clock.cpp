#include "platform/machine/clock.h"

namespace tol::machine {

EventId Clock::Schedule(Nanoseconds due, std::function<void()> action) {
  if (due < now_) due = now_;
  EventId id{due, nextSerial_++};
  events_.emplace(std::make_pair(id.due, id.serial), std::move(action));
  return id;
}

void Clock::Cancel(EventId& id) {
  if (id) events_.erase(std::make_pair(id.due, id.serial));
  id = EventId{};
}

bool Clock::PopDue(Nanoseconds limit, std::function<void()>& action) {
  if (events_.empty()) return false;
  auto first = events_.begin();
  if (first->first.first > limit) return false;
  SetNow(first->first.first);
  action = std::move(first->second);
  events_.erase(first);
  return true;
}

}  // namespace tol::machine
