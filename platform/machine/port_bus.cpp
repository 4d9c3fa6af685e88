#include "platform/machine/port_bus.h"

namespace tol::machine {

void PortBus::Map(uint16_t first, uint16_t last, PortDevice& device) {
  ranges_.insert(ranges_.begin(), Range{first, last, &device});
}

PortDevice* PortBus::Find(uint16_t port) const {
  for (const Range& r : ranges_)
    if (port >= r.first && port <= r.last) return r.device;
  return nullptr;
}

uint8_t PortBus::In(uint16_t port) {
  PortDevice* d = Find(port);
  return d ? d->In(port) : kFloatingBus;
}

void PortBus::Out(uint16_t port, uint8_t value) {
  if (PortDevice* d = Find(port)) d->Out(port, value);
}

}  // namespace tol::machine
