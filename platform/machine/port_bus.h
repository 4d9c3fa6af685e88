// The I/O port bus: devices claim port ranges; unmapped ports read FFh and
// ignore writes, as on an ISA bus with nothing answering.
#pragma once

#include <cstdint>
#include <vector>

namespace tol::machine {

inline constexpr uint8_t kFloatingBus = 0xFF;

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
};

class PortBus {
 public:
  // Later mappings take precedence over earlier ones for the same port.
  void Map(uint16_t first, uint16_t last, PortDevice& device);
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);

 private:
  struct Range {
    uint16_t first;
    uint16_t last;
    PortDevice* device;
  };
  PortDevice* Find(uint16_t port) const;
  std::vector<Range> ranges_;
};

}  // namespace tol::machine
