// A fault list a test writes as text, parsed as the configuration parses it. A list
// that does not parse throws, which fails the test (or ends the benchmark).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/floppy/fault_list.h"

namespace tol::test_support {

inline std::vector<floppy::Fault> Faults(const std::string& text) {
  std::vector<floppy::Fault> faults;
  std::string error;
  if (!floppy::ParseFaults(text, faults, error)) throw std::invalid_argument("fault list \"" + text + "\": " + error);
  return faults;
}

}  // namespace tol::test_support
