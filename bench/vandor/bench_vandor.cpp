// Whole CP/M programs on the emulator, its console on a pipe that stays open (as a
// terminal would: every console status poll asks the host):
//  - MBASIC running MIX.BAS (sieve, strings, double precision, SIN/COS) end to end,
//    best and median wall time of repeat runs, and 8080 instructions per second; the
//    same on the counting loop throughout, interleaved with them;
//  - an idle BDOS 6 poll loop: processor time per second of waiting, and how long a key
//    takes to reach it.
//   bench_vandor [--repeat N] [testdata-dir]
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/cpmcalls/console_device.h"
#include "platform/dos/cpmcalls/dos_console.h"
#include "tests/vandor/rig.h"
#include "vandor/emulator.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One emulator session on its own console pipe; output goes to /dev/null.
struct Session {
  explicit Session(const std::string& dir) : dos(tol::vandor::test::MakeDos(dir)) {
    if (pipe(keys) != 0) std::exit(1);
    sink = open("/dev/null", O_WRONLY);
    device = std::make_unique<tol::dos::HostConsole>(keys[0], sink);
    console = std::make_unique<tol::dos::DosConsole>(*device);
    emulator = std::make_unique<tol::vandor::Emulator>(*dos, *console);
    emulator->StartUp();
  }
  ~Session() {
    emulator.reset();
    close(keys[0]);
    if (keys[1] >= 0) close(keys[1]);
    close(sink);
  }
  std::unique_ptr<tol::dos::Dos> dos;
  int keys[2] = {-1, -1};
  int sink = -1;
  std::unique_ptr<tol::dos::HostConsole> device;
  std::unique_ptr<tol::dos::DosConsole> console;
  std::unique_ptr<tol::vandor::Emulator> emulator;
};

// Wall time of one MIX.BAS session; with a budget it runs on the counting loop throughout.
double MixRun(const std::string& dir, bool counted, std::uint64_t& waits) {
  Session s(dir);
  if (counted) s.emulator->SetInstructionBudget(std::numeric_limits<std::uint64_t>::max());
  const auto start = Clock::now();
  s.emulator->Session(" MBASIC MIX");
  const double wall = Seconds(Clock::now() - start);
  waits += s.emulator->Idle().Waits();
  return wall;
}

void Mix(const std::string& dir, int repeat) {
  // The production run (the uncounted loop, a counted one after some console polls) and
  // the counting loop throughout, interleaved so that both see the same load.
  std::vector<double> walls;
  std::vector<double> countedWalls;
  std::uint64_t waits = 0;
  std::uint64_t countedWaits = 0;
  for (int i = 0; i < repeat; ++i) {
    walls.push_back(MixRun(dir, false, waits));
    countedWalls.push_back(MixRun(dir, true, countedWaits));
  }
  std::sort(walls.begin(), walls.end());
  std::sort(countedWalls.begin(), countedWalls.end());
  // The instruction count: one more run with the counting loop.
  Session counted(dir);
  const std::uint64_t budget = std::numeric_limits<std::uint64_t>::max();
  counted.emulator->SetInstructionBudget(budget);
  std::uint64_t instructions = 0;
  {
    // The session runs one program; its budget left tells how many instructions ran.
    tol::vandor::Emulator& e = *counted.emulator;
    e.Commands().ProcessText(" MBASIC MIX");
    std::uint64_t left = budget;
    e.RunProgram(&left);
    instructions = budget - left;
  }
  std::printf("MIX.BAS  %13llu instructions  best %.3f s  median %.3f s  %.3f G instructions/s  idle waits %llu\n",
              static_cast<unsigned long long>(instructions), walls.front(), walls[walls.size() / 2],
              static_cast<double>(instructions) / walls.front() / 1e9, static_cast<unsigned long long>(waits));
  std::printf("  counting loop throughout:  best %.3f s  median %.3f s\n", countedWalls.front(),
              countedWalls[countedWalls.size() / 2]);
}

double ThreadCpuSeconds(pthread_t thread) {
  clockid_t id;
  if (pthread_getcpuclockid(thread, &id) != 0) return 0;
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void Idle(const std::string& dir) {
  Session s(dir);
  Clock::time_point ended;
  std::thread runner([&] {
    s.emulator->Session(" IDLEPOLL");
    ended = Clock::now();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double before = ThreadCpuSeconds(runner.native_handle());
  const double waitSeconds = 2.0;
  std::this_thread::sleep_for(std::chrono::duration<double>(waitSeconds));
  const double used = ThreadCpuSeconds(runner.native_handle()) - before;
  const auto sent = Clock::now();
  if (write(s.keys[1], "x", 1) != 1) std::exit(1);
  runner.join();
  std::printf("idle poll loop: %.2f %% of a core while waiting %.0f s, key seen after %.2f ms\n",
              100.0 * used / waitSeconds, waitSeconds, 1e3 * Seconds(ended - sent));
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  fs::path data = TOL_TESTDATA;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      data = argv[i];
    }
  }
  tol::vandor::test::TempDir dir;
  for (const char* f : {"MBASIC.COM", "MIX.BAS"}) {
    std::error_code ec;
    fs::copy_file(data / "cpm/mbasic" / f, dir / f, ec);
    if (ec) {
      std::fprintf(stderr, "bench_vandor: %s not found\n", (data / "cpm/mbasic" / f).c_str());
      return 1;
    }
  }
  Mix(dir.path(), repeat);
  std::error_code ec;
  fs::copy_file(fs::path(TOL_VANDOR_ASM_DIR) / "IDLEPOLL.COM", dir / "IDLEPOLL.COM", ec);
  if (ec) {
    std::fprintf(stderr, "bench_vandor: IDLEPOLL.COM not assembled (pasmo missing); no idle figure\n");
    return 0;
  }
  Idle(dir.path());
  return 0;
}
