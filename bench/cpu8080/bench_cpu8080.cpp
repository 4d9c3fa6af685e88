// Instructions per second of the 8080 interpreter: the instruction exerciser
// 8080EXM end to end in both flag modes, and a short mixed workload of the
// other CPU test programs.
//   bench_cpu8080 [--repeat N] [testdata-dir]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tests/cpu8080/test_bdos.h"

namespace cpu = tol::cpu8080;
namespace harness = tol::cpu8080::testing;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

const char* modeName(cpu::AuxCarryMode mode) {
  return mode == cpu::AuxCarryMode::standard ? "standard" : "datasheet";
}

struct Timing {
  double best = 0;
  double median = 0;
  std::uint64_t instructions = 0;
  std::string output;
};

// Wall time of the production (uncounted) loop, best and median of repeat runs;
// the instruction count comes from one extra run of the counting loop.
Timing measure(const std::vector<std::vector<std::uint8_t>>& programs, cpu::AuxCarryMode mode,
               int repeat) {
  Timing t;
  std::vector<double> walls;
  for (int i = 0; i < repeat; ++i) {
    const auto start = Clock::now();
    std::string output;
    for (const auto& program : programs) output += harness::runProgram(program, mode).output;
    walls.push_back(seconds(Clock::now() - start));
    if (i == 0) t.output = output;
  }
  std::sort(walls.begin(), walls.end());
  t.best = walls.front();
  t.median = walls[walls.size() / 2];
  for (const auto& program : programs) {
    t.instructions +=
        harness::runProgram(program, mode, std::numeric_limits<std::uint64_t>::max()).instructions;
  }
  return t;
}

void report(const char* name, cpu::AuxCarryMode mode, const Timing& t) {
  std::printf("%-8s %-9s %13llu instructions  best %.3f s  median %.3f s  %.3f G instructions/s\n",
              name, modeName(mode), static_cast<unsigned long long>(t.instructions), t.best,
              t.median, static_cast<double>(t.instructions) / t.best / 1e9);
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 3;
  std::filesystem::path data = TOL_TESTDATA;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      data = argv[i];
    }
  }
  const auto dir = data / "cpm/cputests";
  const auto load = [&](const char* name) {
    auto bytes = harness::readFile(dir / name);
    if (!bytes) {
      std::fprintf(stderr, "bench_cpu8080: %s not found\n", (dir / name).c_str());
      std::exit(1);
    }
    return *bytes;
  };
  const std::vector<std::vector<std::uint8_t>> exm{load("8080EXM.COM")};
  const std::vector<std::vector<std::uint8_t>> mixed{load("TST8080.COM"), load("8080PRE.COM"),
                                                     load("CPUTEST.COM")};
  std::printf("build: %s\n", TOL_CPU_BUILD_OPTIONS);
  for (const auto mode : {cpu::AuxCarryMode::standard, cpu::AuxCarryMode::datasheet}) {
    report("mixed", mode, measure(mixed, mode, repeat * 5));
  }
  for (const auto mode : {cpu::AuxCarryMode::standard, cpu::AuxCarryMode::datasheet}) {
    const Timing t = measure(exm, mode, repeat);
    report("8080EXM", mode, t);
    const bool passed = t.output.find("ERROR") == std::string::npos;
    std::printf("         8080EXM output in %s mode: %s\n", modeName(mode),
                passed ? "all tests PASS" : "some tests report ERROR");
  }
  return 0;
}
