#include "vandor/cpu/cpu8080.h"

#include "vandor/cpu/interpreter.h"

namespace tol::cpu8080 {

Cpu8080::Cpu8080(CpmMemory& memory, AuxCarryMode mode) : Processor(memory), mode_(mode) {}

StopReason Cpu8080::runToStop() {
  return mode_ == AuxCarryMode::standard
             ? execute<AuxCarryMode::standard>(state, memory_.bytes.data(), selector_)
             : execute<AuxCarryMode::datasheet>(state, memory_.bytes.data(), selector_);
}

StopReason Cpu8080::runToStop(std::uint64_t& budget) {
  return mode_ == AuxCarryMode::standard
             ? executeBounded<AuxCarryMode::standard>(state, memory_.bytes.data(), selector_, budget)
             : executeBounded<AuxCarryMode::datasheet>(state, memory_.bytes.data(), selector_, budget);
}

}  // namespace tol::cpu8080
