// Instructions per second of the Z80 interpreter: the instruction exerciser
// ZEXDOC end to end (about 5.8 billion instructions).
//   bench_z80 [--repeat N] [--zexall] [testdata-dir]
// The wall time is that of the production (uncounted) loop, best and median
// of the repeat runs; the instruction count comes from one extra run of the
// counting loop.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tests/z80/z80_harness.h"

namespace harness = tol::cpu8080::testing;

namespace {

using Clock = std::chrono::steady_clock;

void run(const char* name, const std::vector<std::uint8_t>& program, int repeat) {
  std::vector<double> walls;
  std::string output;
  for (int i = 0; i < repeat; ++i) {
    const auto start = Clock::now();
    auto result = harness::runZ80Program(program);
    walls.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (i == 0) output = std::move(result.output);
  }
  std::sort(walls.begin(), walls.end());
  const std::uint64_t instructions =
      harness::runZ80Program(program, std::numeric_limits<std::uint64_t>::max()).instructions;
  std::printf("%-7s %13llu instructions  best %.3f s  median %.3f s  %.3f G instructions/s\n", name,
              static_cast<unsigned long long>(instructions), walls.front(), walls[walls.size() / 2],
              static_cast<double>(instructions) / walls.front() / 1e9);
  const bool passed = output.find("ERROR") == std::string::npos &&
                      output.find("Tests complete") != std::string::npos;
  std::printf("        %s output: %s\n", name, passed ? "all tests OK" : "some tests report ERROR");
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 3;
  bool zexall = false;
  std::filesystem::path data = TOL_TESTDATA;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--zexall") == 0) {
      zexall = true;
    } else {
      data = argv[i];
    }
  }
  const auto load = [&](const char* name) {
    const auto path = data / "cpm/z80" / name;
    auto bytes = harness::readFile(path);
    if (!bytes) {
      std::fprintf(stderr, "bench_z80: %s not found\n", path.c_str());
      std::exit(1);
    }
    return *bytes;
  };
  std::printf("build: %s\n", TOL_CPU_BUILD_OPTIONS);
  run("ZEXDOC", load("ZEXDOC.COM"), repeat);
  if (zexall) run("ZEXALL", load("ZEXALL.COM"), repeat);
  return 0;
}
