// The CP/M test material of the shared test data, for the interpreter's program tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/cpu8080/test_bdos.h"

namespace tol::cpu8080::testing {

inline const std::filesystem::path cpmData = std::filesystem::path(TOL_TESTDATA) / "cpm";

inline std::optional<std::vector<std::uint8_t>> program(const std::string& relative) {
  return readFile(cpmData / relative);
}

inline std::string text(const std::string& relative) {
  const auto bytes = readFile(cpmData / relative);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

}  // namespace tol::cpu8080::testing

// Skips the test when the material is not there.
#define REQUIRE_PROGRAM(var, path)                                \
  const auto var = ::tol::cpu8080::testing::program(path);        \
  if (!var)                                                       \
  GTEST_SKIP() << "CP/M test material not found: " << (::tol::cpu8080::testing::cpmData / (path))
