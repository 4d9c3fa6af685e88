// The stop key as a terminal brings it: TerminalKeys (here over a pipe) reads the keys on
// its own thread and rings the StopSignal, which ends a program that loops without calling
// anything, or waits in a console read, on either processor; the keys typed before and
// after the stop key reach the command processor in their order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/dos/cpmcalls/console_device.h"
#include "platform/dos/cpmcalls/dos_console.h"
#include "rig.h"
#include "vandor/emulator.h"
#include "vandor/key_feed.h"
#include "vandor/stop_signal.h"
#include "vandor/terminal_keys.h"

namespace tol::vandor {
namespace {

class Pipe {
 public:
  Pipe() {
    if (pipe(fd_) != 0) throw std::runtime_error("pipe");
  }
  ~Pipe() {
    CloseWriteEnd();
    close(fd_[0]);
  }
  int ReadEnd() const { return fd_[0]; }
  void Send(const std::string& keys) { ASSERT_EQ(write(fd_[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
  void CloseWriteEnd() {
    if (fd_[1] >= 0) close(fd_[1]);
    fd_[1] = -1;
  }

 private:
  int fd_[2] = {-1, -1};
};

TEST(TerminalKeysTest, KeysInOrderTheStopKeyRingsAndTheEndIsSeen) {
  Pipe keys;
  dos::ScriptConsole screen;
  StopSignal stop;
  TerminalKeys terminal(keys.ReadEnd(), screen, stop);
  EXPECT_FALSE(terminal.PeekKey());
  EXPECT_FALSE(terminal.WaitForInput(1));
  keys.Send("ab\x1c" "c");
  std::string got;
  for (int i = 0; i < 4; ++i) got.push_back(static_cast<char>(terminal.ReadKey().value_or('?')));
  EXPECT_EQ(got, "ab\x1c" "c");
  // The ring comes just after the key is there to be read.
  bool rang = false;
  for (int i = 0; i < 500 && !rang; ++i) {
    rang = stop.Take();
    if (!rang) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(rang);
  EXPECT_FALSE(stop.Take());
  keys.Send("d");
  EXPECT_TRUE(terminal.WaitForInput(5000));
  EXPECT_EQ(terminal.PeekKey(), 'd');
  EXPECT_FALSE(stop.Take());  // no stop key, no ring
  terminal.Write(std::uint8_t{'x'});
  EXPECT_EQ(screen.Output(), "x");
  keys.CloseWriteEnd();
  EXPECT_EQ(terminal.ReadKey(), 'd');
  EXPECT_FALSE(terminal.ReadKey());
  EXPECT_TRUE(terminal.InputEnded());
}

TEST(StopSignalTest, ARingBeforeARunEndsItAtOnceUntilTaken) {
  cpu8080::CpmMemory memory;
  cpu8080::Cpu8080 cpu(memory);
  cpu.startProgram();
  memory.write(cpu8080::programStart, 0x76);  // HLT
  StopSignal stop;
  cpu8080::StopReason reason = cpu8080::StopReason::trap;
  stop.Ring();  // to this very thread, while no processor runs: nothing is cut
  EXPECT_EQ(stop.Run(cpu, reason), StopSignal::Ran::rungBefore);
  EXPECT_EQ(reason, cpu8080::StopReason::trap);
  EXPECT_TRUE(stop.Take());
  EXPECT_FALSE(stop.Take());
  EXPECT_EQ(stop.Run(cpu, reason), StopSignal::Ran::toStop);
  EXPECT_EQ(reason, cpu8080::StopReason::halted);
}

TEST(StopSignalTest, ARingFromAnotherThreadCutsALoopThatCallsNothing) {
  cpu8080::CpmMemory memory;
  cpu8080::Cpu8080 cpu(memory);
  cpu.startProgram();
  const std::uint8_t loop[] = {0xC3, 0x00, 0x01};  // JMP 0100h
  for (std::uint16_t i = 0; i < 3; ++i) memory.write(static_cast<std::uint16_t>(cpu8080::programStart + i), loop[i]);
  StopSignal stop;
  std::atomic<bool> cut{false};
  std::thread ringer([&stop, &cut] {
    while (!cut) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      stop.Ring();
    }
  });
  cpu8080::StopReason reason = cpu8080::StopReason::trap;
  // A ring may come before the run has started (a loaded machine): it is taken, and the
  // next one cuts.
  StopSignal::Ran ran = StopSignal::Ran::rungBefore;
  while (ran == StopSignal::Ran::rungBefore) {
    stop.Take();
    ran = stop.Run(cpu, reason);
  }
  cut = true;
  ringer.join();
  EXPECT_EQ(ran, StopSignal::Ran::cut);
  EXPECT_EQ(reason, cpu8080::StopReason::trap);
  EXPECT_TRUE(stop.Take());
}

// One session at the prompt on a terminal whose keys are written by another thread: the
// command line, then (after a pause in which the program runs) keys, the stop key and
// more keys. The write end closes afterwards, so a lost key cannot hang the session.
struct Terminal {
  explicit Terminal(CpuKind kind)
      : dos(test::MakeDos(dir.path())), keys(pipe.ReadEnd(), screen, stop), feed(keys, false), console(feed),
        emulator(*dos, console, cpu8080::AuxCarryMode::standard, kind) {
    emulator.SetKeyFeed(&feed);
    emulator.SetStopSignal(&stop);
    emulator.StartUp(true);
  }
  int Session(const std::string& commandLine, const std::string& whileItRuns) {
    std::thread typist([&] {
      pipe.Send(commandLine);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      pipe.Send(whileItRuns);
      pipe.CloseWriteEnd();
    });
    const int status = emulator.Session("");
    typist.join();
    return status;
  }

  test::TempDir dir;
  std::unique_ptr<dos::Dos> dos;
  Pipe pipe;
  dos::ScriptConsole screen;
  StopSignal stop;
  TerminalKeys keys;
  KeyFeed feed;
  dos::DosConsole console;
  Emulator emulator;
};

TEST(StopKeyTest, EndsALoopThatCallsNothingAndAConsoleReadOnBothProcessors) {
  const struct {
    std::string program;
    std::string typed;        // the command line and what comes with it
    std::string whileItRuns;  // the keys after a pause
    std::string shown;        // on the screen between the command line and the next prompt
  } cases[] = {
      // JMP 0100h: the run is cut short; the keys typed around the stop key go to the prompt.
      {std::string("\xC3\x00\x01", 3), "PROG\r", "DO\x1c" "S\r", "^\\\r\n\r\n"},
      // MVI C,1; CALL 5; JMP 0100h: echoes the keys typed ahead, then waits for the next
      // one; the stop key ends that read.
      {std::string("\x0E\x01\xCD\x05\x00\xC3\x00\x01", 8), "PROG\rab", "\x1c" "DOS\r", "ab^\\\r\n\r\n"},
  };
  for (const CpuKind kind : {CpuKind::i8080, CpuKind::z80}) {
    for (const auto& c : cases) {
      Terminal t(kind);
      t.dir.WriteFile("PROG.COM", c.program);
      EXPECT_EQ(t.Session(c.typed, c.whileItRuns), 0) << t.screen.Output();  // DOS
      const std::string& out = t.screen.Output();
      const std::size_t shownAt = out.find("PROG\r\n");
      ASSERT_NE(shownAt, std::string::npos) << out;
      const std::string after = out.substr(shownAt + 6);
      EXPECT_EQ(after.substr(0, c.shown.size()), c.shown) << after;
      EXPECT_NE(after.find("DOS\r\n"), std::string::npos) << after;  // the prompt got the rest
    }
  }
}

}  // namespace
}  // namespace tol::vandor
