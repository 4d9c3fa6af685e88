// The cost of one computed-goto dispatch on this machine, the floor under
// every per-instruction figure of the interpreters.
//
// A loop of 32 handlers built like an interpreter's (each does one cheap
// operation, advances its "PC" and jumps through a 256-entry table of label
// addresses) runs over a 64 KB "program" of handler numbers. The patterns go
// from the best case, where every handler is always followed by the same one,
// through repeating random sequences the branch predictor can learn, to a
// random one it cannot. Real programs sit between the learnt and the random
// rows: a tight loop of an exerciser near the top, an interpreter like
// MBASIC lower down. Times are the best of five runs of 200 million
// dispatches; cycles are counted against a chain of dependent adds (x86-64).
//   bench_dispatch
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t programSize = 0x10000;
constexpr std::uint64_t dispatches = 200'000'000;
constexpr int handlerCount = 32;
constexpr int runs = 5;

// Nanoseconds per dispatch over program (pc wraps at 64 KB).
double Dispatch(const std::vector<std::uint8_t>& program, std::uint64_t& sink) {
#define TOL_H(n) &&h##n
  const void* table[256] = {
      TOL_H(0),  TOL_H(1),  TOL_H(2),  TOL_H(3),  TOL_H(4),  TOL_H(5),  TOL_H(6),  TOL_H(7),
      TOL_H(8),  TOL_H(9),  TOL_H(10), TOL_H(11), TOL_H(12), TOL_H(13), TOL_H(14), TOL_H(15),
      TOL_H(16), TOL_H(17), TOL_H(18), TOL_H(19), TOL_H(20), TOL_H(21), TOL_H(22), TOL_H(23),
      TOL_H(24), TOL_H(25), TOL_H(26), TOL_H(27), TOL_H(28), TOL_H(29), TOL_H(30), TOL_H(31)};
#undef TOL_H
  const std::uint8_t* const code = program.data();
  std::uint64_t pc = 0;
  std::uint64_t acc = 0;
  std::uint64_t left = dispatches;
  const auto start = Clock::now();
#define TOL_NEXT                         \
  do {                                   \
    if (--left == 0) goto done;          \
    const std::uint64_t op = code[pc];   \
    pc = (pc + 1) & (programSize - 1);   \
    goto* table[op];                     \
  } while (0)
  // Distinct work per handler keeps the compiler from merging their jumps.
#define TOL_HANDLER(n) \
  h##n : acc += (n) * 2 + 1; TOL_NEXT;
  TOL_NEXT;
  TOL_HANDLER(0) TOL_HANDLER(1) TOL_HANDLER(2) TOL_HANDLER(3) TOL_HANDLER(4) TOL_HANDLER(5)
  TOL_HANDLER(6) TOL_HANDLER(7) TOL_HANDLER(8) TOL_HANDLER(9) TOL_HANDLER(10) TOL_HANDLER(11)
  TOL_HANDLER(12) TOL_HANDLER(13) TOL_HANDLER(14) TOL_HANDLER(15) TOL_HANDLER(16)
  TOL_HANDLER(17) TOL_HANDLER(18) TOL_HANDLER(19) TOL_HANDLER(20) TOL_HANDLER(21)
  TOL_HANDLER(22) TOL_HANDLER(23) TOL_HANDLER(24) TOL_HANDLER(25) TOL_HANDLER(26)
  TOL_HANDLER(27) TOL_HANDLER(28) TOL_HANDLER(29) TOL_HANDLER(30) TOL_HANDLER(31)
#undef TOL_HANDLER
#undef TOL_NEXT
done:
  sink += acc;
  return std::chrono::duration<double>(Clock::now() - start).count() / dispatches * 1e9;
}

// Nanoseconds per cycle: a chain of dependent one-cycle adds.
double NsPerCycle() {
#if defined(__x86_64__) && defined(__GNUC__)
  constexpr std::uint64_t steps = 400'000'000;
  double best = 1e9;
  for (int r = 0; r < runs; ++r) {
    std::uint64_t x = 0;
    const auto start = Clock::now();
    for (std::uint64_t i = 0; i < steps / 4; ++i) {
      asm volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0" : "+r"(x));
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count() / steps * 1e9);
  }
  return best;
#else
  return 0;
#endif
}

}  // namespace

int main() {
  std::mt19937 random(1);
  std::uint64_t sink = 0;
  const double cycle = NsPerCycle();
  if (cycle > 0) std::printf("clock: %.2f GHz (dependent adds)\n", 1 / cycle);
  struct Row {
    const char* name;
    std::uint64_t period;  // 0: each handler always followed by the next one
  };
  const std::array<Row, 6> rows{{{"fixed successor", 0},
                                 {"random, period 64", 64},
                                 {"random, period 256", 256},
                                 {"random, period 1024", 1024},
                                 {"random, period 4096", 4096},
                                 {"random, 64 KB", programSize}}};
  for (const Row& row : rows) {
    std::vector<std::uint8_t> program(programSize);
    std::vector<std::uint8_t> pattern(row.period == 0 ? handlerCount : row.period);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      pattern[i] = row.period == 0 ? static_cast<std::uint8_t>(i)
                                   : static_cast<std::uint8_t>(random() % handlerCount);
    }
    for (std::uint64_t i = 0; i < programSize; ++i) program[i] = pattern[i % pattern.size()];
    double best = 1e9;
    for (int r = 0; r < runs; ++r) best = std::min(best, Dispatch(program, sink));
    if (cycle > 0) {
      std::printf("%-20s %6.2f ns  %5.1f cycles per dispatch\n", row.name, best, best / cycle);
    } else {
      std::printf("%-20s %6.2f ns per dispatch\n", row.name, best);
    }
  }
  return sink == 42 ? 1 : 0;  // keeps the work observable
}
