// The file manager on a real terminal: tmux runs it at 80 x 25, keys are typed into the
// pane and the screen is read back. Each test works on copies in a temporary directory.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path kTolvar = fs::path(TOL_BINARY_DIR) / "tolvar" / "tolvar";
const fs::path kDemo = fs::path(TOL_BINARY_DIR) / "examples" / "demo.trd";
const fs::path kReader = fs::path(TOL_SOURCE_DIR) / "tests" / "tolvar" / "trd_catalogue.py";
const fs::path kTrtest = fs::path(TOL_BINARY_DIR) / "trtest" / "trtest";

using tol::test_support::HaveTmux;
using tol::test_support::Quote;
using tol::test_support::Shell;
using tol::test_support::Slurp;

// The program on a terminal of its own, started in workDir.
class Session : public tol::test_support::Tmux {
 public:
  Session(const fs::path& workDir, const std::string& command, int columns = 80, int rows = 25)
      : Tmux("tolvar-e2e") {
    Start(command, workDir, columns, rows);
  }
};

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed: the real-terminal tests need it";
    if (!fs::exists(kTolvar) || !fs::exists(kDemo)) GTEST_SKIP() << "tolvar or the demo disk not built";
    fs::create_directories(dir_ / "c");
    image_ = dir_ / "demo.trd";
    fs::copy_file(kDemo, image_);
  }
  // The program's exit code goes to a file: tmux may report a pane dead before it has
  // collected the status.
  std::string Command(const std::string& extraEnv = "") const {
    const std::string program = "env TOLVAR_C=" + Quote((dir_ / "c").string()) + " " + extraEnv + " " +
                                Quote(kTolvar.string()) + " " + Quote(image_.string());
    return "sh -c " + Quote(program + "; echo $? > " + Quote(ExitFile().string()));
  }
  fs::path ExitFile() const { return dir_ / "exit-code"; }
  // Waits for the program's end; its exit code, -1 when it did not end.
  int ExitCode(Session& t) {
    const auto end = std::chrono::steady_clock::now() + 10000ms;
    while (std::chrono::steady_clock::now() < end) {
      std::ifstream in(ExitFile());
      int code = -1;
      if (in >> code) return code;
      std::this_thread::sleep_for(30ms);
    }
    ADD_FAILURE() << "program did not end; screen:\n" << t.Capture();
    return -1;
  }
  // The program's process: the one named tolvar in the pane's session (the pane's shell
  // may run the command line in a shell of its own, so it need not be the shell's child).
  static int ProgramPid(Session& t) {
    const std::string session = t.Display("#{pane_pid}");
    if (session.empty()) return -1;
    return std::atoi(Shell("pgrep -x -s " + session + " tolvar").c_str());
  }
  std::string Catalogue() const { return Shell("python3 " + Quote(kReader.string()) + " " + Quote(image_.string())); }

  tol::test_support::TempDir tmp_;
  const fs::path& dir_ = tmp_.path();
  fs::path image_;
};

}  // namespace

TEST_F(E2eTest, StartsOnTheDemoDiskAndEscRestoresTheTerminal) {
  Session t(dir_ / "c", Command());
  ASSERT_TRUE(t.WaitFor("Free sec: 2461; Del files: 1"));
  EXPECT_EQ(t.Display("#{alternate_on}"), "1");
  const std::string screen = t.Capture();
  EXPECT_NE(screen.find("┌ PC DOS"), std::string::npos) << screen;   // inactive: single line
  EXPECT_NE(screen.find("TR DOS ╗"), std::string::npos) << screen;    // active: double line
  EXPECT_NE(screen.find("boot      B        300       10"), std::string::npos);
  EXPECT_NE(screen.find("1Help   2ChDrv  3DOS    4Reread 5Copy"), std::string::npos);
  t.Escape();
  EXPECT_EQ(ExitCode(t), 0);
  EXPECT_EQ(t.Display("#{alternate_on}"), "0");
}

TEST_F(E2eTest, CopyToPcAndBackUnderAnotherName) {
  Session t(dir_ / "c", Command());
  ASSERT_TRUE(t.WaitFor("Free sec: 2461"));
  t.Keys("F5");
  ASSERT_TRUE(t.WaitFor("Copy from TR-DOS \"boot<B>\" to PC-DOS:"));
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("BOOT      $B"));
  // The archive file: header = catalogue entry head, data size, checksum, then 2 sectors.
  fs::path arc;
  for (const auto& e : fs::directory_iterator(dir_ / "c")) arc = e.path();
  const auto bytes = Slurp(arc);
  const auto disk = Slurp(image_);
  ASSERT_EQ(bytes.size(), 17u + 512);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 13, disk.begin()));
  EXPECT_EQ(bytes[13], 0);
  EXPECT_EQ(bytes[14], 2);
  unsigned sum = 0;
  for (int i = 0; i < 15; ++i) sum += 257u * bytes[static_cast<std::size_t>(i)] + static_cast<unsigned>(i);
  EXPECT_EQ(bytes[15] | (bytes[16] << 8), static_cast<int>(sum & 0xFFFF));
  EXPECT_TRUE(std::equal(bytes.begin() + 17, bytes.end(), disk.begin() + 16 * 256));

  t.Keys("Tab F5");
  ASSERT_TRUE(t.WaitFor(" to TR-DOS"));
  t.Literal("boot2");
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("boot2     B        300       10"));
  t.Escape();
  EXPECT_EQ(ExitCode(t), 0);
  const std::string cat = Catalogue();
  EXPECT_NE(cat.find("\"problems\": []"), std::string::npos) << cat;
  EXPECT_NE(cat.find("\"name\": \"boot2\""), std::string::npos) << cat;
  EXPECT_NE(cat.find("\"freeSectors\": 2459"), std::string::npos) << cat;
  // The data, read back by the independent reader, is the archive file's data.
  Shell("python3 " + Quote(kReader.string()) + " " + Quote(image_.string()) + " --extract boot2 B " +
        Quote((dir_ / "boot2.bin").string()));
  const auto back = Slurp(dir_ / "boot2.bin");
  ASSERT_EQ(back.size(), 512u);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), bytes.begin() + 17));
}

TEST_F(E2eTest, DeleteAndSqueeze) {
  Session t(dir_ / "c", Command());
  ASSERT_TRUE(t.WaitFor("Free sec: 2461; Del files: 1"));
  t.Keys("Down F8");
  ASSERT_TRUE(t.WaitFor("Are you sure ?"));
  t.Literal("y");
  ASSERT_TRUE(t.WaitFor("Free sec: 2461; Del files: 2"));
  t.Keys("F7");
  ASSERT_TRUE(t.WaitFor("SQUEEZE TR-DOS disk"));
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("Free sec: 2491; Del files: 0"));
  t.Escape();
  EXPECT_EQ(ExitCode(t), 0);
  const std::string cat = Catalogue();
  EXPECT_NE(cat.find("\"problems\": []"), std::string::npos) << cat;
  EXPECT_EQ(cat.find("\"deleted\": true"), std::string::npos) << cat;
  EXPECT_EQ(cat.find("\"name\": \"screen\""), std::string::npos) << cat;
  EXPECT_NE(cat.find("\"fileCount\": 4"), std::string::npos) << cat;
}

TEST_F(E2eTest, HelpThenEsc) {
  Session t(dir_ / "c", Command());
  ASSERT_TRUE(t.WaitFor("Free sec: 2461"));
  t.Keys("F1");
  ASSERT_TRUE(t.WaitFor("F1 - Display this instructions"));
  EXPECT_NE(t.Capture().find("10Quit"), std::string::npos);
  EXPECT_EQ(t.Capture().find("2ChDrv"), std::string::npos);
  t.Escape();
  ASSERT_TRUE(t.WaitFor("Display this instructions", false));
  ASSERT_TRUE(t.WaitFor("2ChDrv"));
  EXPECT_EQ(t.Display("#{pane_dead}"), "0");
  t.Keys("F10");
  EXPECT_EQ(ExitCode(t), 0);
  EXPECT_EQ(t.Display("#{alternate_on}"), "0");
}

TEST_F(E2eTest, DosShellRunsComspecAndComesBack) {
  const fs::path script = dir_ / "shell.sh";
  const fs::path marker = dir_ / "marker";
  {
    std::ofstream s(script);
    s << "#!/bin/sh\npwd > " << Quote(marker.string()) << "\necho in-the-shell\nsleep 0.5\nexit 0\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  Session t(dir_ / "c", Command("COMSPEC=" + Quote(script.string())));
  ASSERT_TRUE(t.WaitFor("Free sec: 2461"));
  const std::string before = t.Capture();
  t.Keys("F3");
  ASSERT_TRUE(t.WaitFor("in-the-shell"));
  EXPECT_NE(t.Capture().find("Type EXIT to return to Tolvar program"), std::string::npos);
  ASSERT_TRUE(t.WaitFor("Free sec: 2461"));
  EXPECT_EQ(t.Capture(), before);  // the panels exactly as they were
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(t.Display("#{alternate_on}"), "1");
  t.Escape();
  EXPECT_EQ(ExitCode(t), 0);
  EXPECT_EQ(t.Display("#{alternate_on}"), "0");
}

TEST_F(E2eTest, FloppyErrorAnsweredThroughTheAbortRetryWindow) {
  Session t(dir_ / "c", Command("TOLVAR_A_FAULTS=crc:16"));
  ASSERT_TRUE(t.WaitFor("Free sec: 2461"));
  t.Keys("F5");
  ASSERT_TRUE(t.WaitFor("to PC-DOS:"));
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("Drive \"A\", Sector 16: CRC read error"));
  ASSERT_TRUE(t.WaitFor("Abort,Retry,Ignore,Fail?"));
  t.Literal("i");  // skip the bad sector: the copy goes on
  ASSERT_TRUE(t.WaitFor("BOOT      $B"));
  t.Keys("F5");
  ASSERT_TRUE(t.WaitFor("to PC-DOS:"));
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("Output file exists"));
  t.Literal("y");
  ASSERT_TRUE(t.WaitFor("Abort,Retry,Ignore,Fail?"));
  t.Literal("a");  // Abort ends the program, exit code 0
  EXPECT_EQ(ExitCode(t), 0);
  EXPECT_EQ(t.Display("#{alternate_on}"), "0");
}

TEST_F(E2eTest, TerminatingSignalRestoresTheTerminal) {
  Session t(dir_ / "c", Command());
  ASSERT_TRUE(t.WaitFor("Free sec: 2461"));
  // End the program's process by its id.
  const int pid = ProgramPid(t);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(ExitCode(t), 128 + SIGTERM);  // the program ends by the same signal
  EXPECT_EQ(t.Display("#{alternate_on}"), "0");
}

TEST_F(E2eTest, TerminatingSignalDuringACopyToPcErasesTheArchiveFile) {
  // The second sector of boot cannot be read: the copy waits at the error prompt
  // with the archive file half written, and the program is ended by a signal.
  Session t(dir_ / "c", Command("TOLVAR_A_FAULTS=crc:17"));
  ASSERT_TRUE(t.WaitFor("Free sec: 2461"));
  t.Keys("F5");
  ASSERT_TRUE(t.WaitFor("to PC-DOS:"));
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("Abort,Retry,Ignore,Fail?"));
  EXPECT_FALSE(fs::is_empty(dir_ / "c"));
  const int pid = ProgramPid(t);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(ExitCode(t), 128 + SIGTERM);
  EXPECT_TRUE(fs::is_empty(dir_ / "c"));
}

// Terminals answer queries with control strings (OSC, DCS, APC); they start with Esc but
// are no key, so the program reads over them and stays open.
TEST_F(E2eTest, TerminalAnswersOnInputAreNoEsc) {
  Session t(dir_ / "c", Command());
  ASSERT_TRUE(t.WaitFor("Free sec: 2461"));
  const std::string answers[] = {
      "\x1b]11;rgb:0000/0000/0000\x1b\\",  // background colour
      "\x1b]10;rgb:aaaa/aaaa/aaaa\x07",    // foreground colour, BEL form
      "\x1bP>|tmux 3.3a\x1b\\",            // terminal version
      "\x1b_Gi=1;OK\x1b\\",                // application program command
  };
  for (const std::string& answer : answers) {
    std::string hex;
    for (unsigned char c : answer) {
      char b[4];
      std::snprintf(b, sizeof b, "%02x ", c);
      hex += b;
    }
    t.Keys("-H " + hex);
  }
  std::this_thread::sleep_for(300ms);  // well past the escape delay
  EXPECT_FALSE(fs::exists(ExitFile())) << t.Capture();
  // Keys still work after them: Tab makes the PC panel active.
  t.Keys("Tab");
  ASSERT_TRUE(t.WaitFor("╔ PC DOS"));
  t.Escape();
  EXPECT_EQ(ExitCode(t), 0);
}

// The live files of the demo disk, as the independent reader finds them.
struct DemoFile {
  const char* name;
  const char* type;
};
constexpr DemoFile kDemoFiles[] = {{"boot", "B"}, {"screen", "C"}, {"game", "C"}, {"hiscore", "D"}, {"empty", "B"}};

class ImageSharedE2eTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (IsSkipped()) return;
    original_ = dir_ / "original.trd";
    fs::copy_file(image_, original_);
  }
  // Each live file's sectors, found through the independent reader's catalogue walk.
  std::map<std::string, std::vector<std::uint8_t>> Files(const fs::path& image) {
    const std::string cat = Shell("python3 " + Quote(kReader.string()) + " " + Quote(image.string()));
    const auto bytes = Slurp(image);
    std::map<std::string, std::vector<std::uint8_t>> files;
    auto field = [&](std::size_t from, const std::string& key) {
      const std::size_t at = cat.find("\"" + key + "\": ", from);
      return at == std::string::npos ? std::string() : cat.substr(at + key.size() + 4, cat.find_first_of(",\n}", at + key.size() + 4) - at - key.size() - 4);
    };
    for (std::size_t at = cat.find("\"index\""); at != std::string::npos; at = cat.find("\"index\"", at + 1)) {
      if (field(at, "deleted") == "true") continue;
      const std::string name = field(at, "name"), type = field(at, "type");
      const std::size_t first = std::stoul(field(at, "first")) * 256, size = std::stoul(field(at, "sectors")) * 256;
      EXPECT_LE(first + size, bytes.size()) << name;
      if (first + size > bytes.size()) continue;
      files[name + type] = std::vector<std::uint8_t>(bytes.begin() + long(first), bytes.begin() + long(first + size));
    }
    return files;
  }
  // Every file of the demo disk holds its own data, `renamedFrom` under its new name.
  void ExpectEveryFileIntact(const std::string& renamedFrom, const std::string& renamedTo) {
    const std::string cat = Catalogue();
    EXPECT_NE(cat.find("\"problems\": []"), std::string::npos) << cat;
    auto before = Files(original_);
    auto after = Files(image_);
    ASSERT_EQ(before.size(), std::size(kDemoFiles));
    ASSERT_EQ(after.size(), std::size(kDemoFiles));
    for (const DemoFile& f : kDemoFiles) {
      SCOPED_TRACE(f.name);
      const std::string now = f.name == renamedFrom ? renamedTo : f.name;
      const std::string quotedType = std::string("\"") + f.type + "\"";
      ASSERT_TRUE(after.count("\"" + now + "\"" + quotedType)) << cat;
      EXPECT_EQ(after["\"" + now + "\"" + quotedType], before["\"" + std::string(f.name) + "\"" + quotedType]);
    }
  }
  fs::path original_;
};

// Another program squeezes the disk from tolvar's DOS shell: F4 shows the new
// catalogue, and a rename afterwards leaves every file's data intact.
TEST_F(ImageSharedE2eTest, DiskSqueezedByAnotherProgramWhileOpen) {
  if (!fs::exists(kTrtest)) GTEST_SKIP() << "trtest not built";
  const fs::path script = dir_ / "squeeze.sh";
  {
    std::ofstream s(script);
    s << "#!/bin/sh\nprintf '3\\n0\\n' | " << Quote(kTrtest.string()) << " " << Quote(image_.string())
      << " >/dev/null 2>&1\necho squeezed-by-trtest\nsleep 0.3\nexit 0\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  Session t(dir_ / "c", Command("COMSPEC=" + Quote(script.string())));
  ASSERT_TRUE(t.WaitFor("Free sec: 2461; Del files: 1"));
  t.Keys("F3");
  ASSERT_TRUE(t.WaitFor("squeezed-by-trtest"));
  ASSERT_TRUE(t.WaitFor("Free sec: 2461; Del files: 1")) << "back in the panels";
  t.Keys("F4");
  ASSERT_TRUE(t.WaitFor("Free sec: 2464; Del files: 0"));
  t.Keys("Down Down F6");
  ASSERT_TRUE(t.WaitFor("Rename TR-DOS \"game<C>\" to:"));
  t.Literal("moved");
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("moved     C"));
  t.Escape();
  EXPECT_EQ(ExitCode(t), 0);
  ExpectEveryFileIntact("game", "moved");
}

// The same image in A: and B:: a squeeze through B: is a disk change for A:,
// whose next command starts from the new catalogue.
TEST_F(ImageSharedE2eTest, OneImageInBothDrives) {
  const std::string both = "env TOLVAR_C=" + Quote((dir_ / "c").string()) + " " + Quote(kTolvar.string()) + " " +
                           Quote(image_.string()) + " " + Quote(image_.string());
  Session t(dir_ / "c", "sh -c " + Quote(both + "; echo $? > " + Quote(ExitFile().string())));
  ASSERT_TRUE(t.WaitFor("Free sec: 2461; Del files: 1"));
  t.Keys("F2");
  ASSERT_TRUE(t.WaitFor("Choose TR-DOS drive"));
  t.Literal("b");
  ASSERT_TRUE(t.WaitFor("Choose TR-DOS drive", false));
  t.Keys("F7");
  ASSERT_TRUE(t.WaitFor("SQUEEZE TR-DOS disk"));
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("Free sec: 2464; Del files: 0"));
  t.Keys("F2");
  ASSERT_TRUE(t.WaitFor("Choose TR-DOS drive"));
  t.Literal("a");
  ASSERT_TRUE(t.WaitFor("Choose TR-DOS drive", false));
  ASSERT_TRUE(t.WaitFor("Free sec: 2464; Del files: 0")) << "A: shows what B: did";
  t.Keys("Down Down F6");
  ASSERT_TRUE(t.WaitFor("Rename TR-DOS \"game<C>\" to:"));
  t.Literal("moved");
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("moved     C"));
  t.Escape();
  EXPECT_EQ(ExitCode(t), 0);
  ExpectEveryFileIntact("game", "moved");
}

// On a terminal that cannot show a screen (TERM=dumb, or a type without cursor
// addressing) the file manager says so and stops, and leaves the terminal as it was.
TEST_F(E2eTest, ATerminalWithoutCursorAddressingIsRefused) {
  // A terminal description of our own with no cursor addressing.
  const fs::path terminfo = dir_ / "terminfo";
  {
    std::ofstream src(dir_ / "nocup.src");
    src << "nocup|a printing terminal,\n\tam, cols#80, lines#25, bel=^G, cr=\\r, cud1=\\n, ind=\\n,\n";
  }
  ASSERT_EQ(std::system(("tic -o " + Quote(terminfo.string()) + " " + Quote((dir_ / "nocup.src").string()) +
                         " 2>/dev/null").c_str()),
            0);
  const std::string cases[] = {"TERM=dumb", "TERM=nocup TERMINFO=" + Quote(terminfo.string())};
  for (const std::string& env : cases) {
    fs::remove(ExitFile());
    // The pane stays open a while after the program: tmux may lose the output of a pane
    // that ends at once.
    const std::string program = "env " + env + " " + Quote(kTolvar.string()) + " " + Quote(image_.string());
    Session t(dir_ / "c", "sh -c " + Quote(program + "; echo $? > " + Quote(ExitFile().string()) + "; sleep 5"));
    EXPECT_EQ(ExitCode(t), 1) << env;
    ASSERT_TRUE(t.WaitFor("needs a full-screen terminal")) << env;
    const std::string screen = t.Capture();
    EXPECT_NE(screen.find("cursor"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("PC DOS"), std::string::npos) << screen;  // no screen drawn
    EXPECT_EQ(t.Display("#{alternate_on}"), "0");
  }
}

TEST_F(E2eTest, ViewShowsABasicListingAndAScreenAndGivesTheScreenBack) {
  const fs::path real = fs::path(TOL_TESTDATA) / "trdos/images/zxword.trd";
  if (!fs::exists(real)) GTEST_SKIP() << "test material not found: " << real;
  fs::copy_file(real, image_, fs::copy_options::overwrite_existing);
  fs::permissions(image_, fs::perms::owner_read | fs::perms::owner_write);
  Session t(dir_, Command());
  ASSERT_TRUE(t.WaitFor("ZXW2.6mh"));
  t.Keys("Down");
  ASSERT_TRUE(t.WaitFor("boot"));
  const std::string panels = t.Capture();
  t.Keys("F9");
  ASSERT_TRUE(t.WaitFor("  10 CLEAR 24499"));
  EXPECT_NE(t.Capture().find("  40 RANDOMIZE USR 15619: REM : RUN \"ploader\"CODE"), std::string::npos);
  t.Escape();
  ASSERT_TRUE(t.WaitFor("CLEAR 24499", false));
  EXPECT_EQ(t.Capture(), panels);  // the screen as it was before the view
  // A 16384-byte code file is shown as bytes; F10 closes the view, and a second F10 quits.
  t.Keys("Down F9");
  ASSERT_TRUE(t.WaitFor("00000000  "));
  t.Keys("F10");
  ASSERT_TRUE(t.WaitFor("00000000  ", false));
  t.Keys("F10");
  EXPECT_EQ(ExitCode(t), 0);
}

TEST_F(E2eTest, ViewShowsAScreenInHalfBlocks) {
  Session t(dir_, Command());
  ASSERT_TRUE(t.WaitFor("screen"));
  t.Keys("Down F9");
  ASSERT_TRUE(t.WaitFor("Esc: close"));
  const std::string picture = t.Capture();
  EXPECT_NE(picture.find("\u2580\u2580\u2580\u2580"), std::string::npos) << picture;
  EXPECT_NE(picture.find(" screen <C>   Esc: close"), std::string::npos);
  t.Escape();
  ASSERT_TRUE(t.WaitFor("Esc: close", false));
  EXPECT_NE(t.Capture().find("Free sec: 2461"), std::string::npos);
  t.Keys("F10");
  EXPECT_EQ(ExitCode(t), 0);
}

TEST_F(E2eTest, ThreeMarkedFilesCopyInOneGo) {
  Session t(dir_ / "c", Command());
  ASSERT_TRUE(t.WaitFor("hiscore"));
  t.Keys("IC");
  t.Keys("IC");
  t.Keys("Down");
  t.Keys("IC");
  ASSERT_TRUE(t.WaitFor("Marked: 3 files, 8212 bytes"));
  t.Keys("F5");
  ASSERT_TRUE(t.WaitFor("Copy 3 marked files to PC-DOS ?"));
  t.Literal("y");
  ASSERT_TRUE(t.WaitFor("Free sec: 2461"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_ / "c")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"BOOT.$B", "HISCORE.$D", "SCREEN.$C"}));
  t.Keys("F10");
  EXPECT_EQ(ExitCode(t), 0);
}

// An image whose side 1 is numbered with head 1 (as copiers and emulators write it): the last
// file, on side 1, is viewed and copied to the PC with its reference SHA-1, and copied back
// under another name behind it, where an independent reader of the container finds it.
TEST_F(E2eTest, SideOneNumberedWithHeadOneViewsCopiesAndTakesAFileBack) {
  const fs::path sample = fs::path(TOL_TESTDATA) / "trdos/formats/42-files-one-deleted.fdi";
  if (!fs::exists(sample)) GTEST_SKIP() << "test material not found: " << sample;
  image_ = dir_ / "42-files.fdi";
  fs::copy_file(sample, image_);
  fs::permissions(image_, fs::perms::owner_read | fs::perms::owner_write);
  {
    std::fstream f(image_, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(3);
    f.put('\0');  // the sample's header says write-protected
  }
  Session t(dir_ / "c", Command());
  ASSERT_TRUE(t.WaitFor("Free sec: 225; Del files: 1"));
  t.Keys("End F9");
  ASSERT_TRUE(t.WaitFor("  10 CLEAR 32767"));
  t.Escape();
  ASSERT_TRUE(t.WaitFor("CLEAR 32767", false));
  t.Keys("F5");
  ASSERT_TRUE(t.WaitFor("Copy from TR-DOS \"boot<B>\" to PC-DOS:"));
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("BOOT      $B"));
  const auto archive = Slurp(dir_ / "c" / "BOOT.$B");
  ASSERT_EQ(archive.size(), 17u + 3 * 256);
  const fs::path copied = dir_ / "c" / "BOOT.$B";
  EXPECT_EQ(Shell("tail -c +18 " + Quote(copied.string()) + " | sha1sum").substr(0, 40),
            "6f4211693d1427ec1e00943372bccd8f6068823a");
  t.Keys("Tab F5");
  ASSERT_TRUE(t.WaitFor(" to TR-DOS"));
  t.Literal("boot2");
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("Free sec: 222; Del files: 1"));
  t.Escape();
  EXPECT_EQ(ExitCode(t), 0);
  // Side 1's IDs still carry head 1 only: the copy went into the sectors that were there.
  const fs::path sectorReader = fs::path(TOL_SOURCE_DIR) / "tests" / "trvol" / "sector_image.py";
  const fs::path trd = dir_ / "read-back.trd";
  const std::string sectors =
      Shell("python3 " + Quote(sectorReader.string()) + " " + Quote(image_.string()) + " " + Quote(trd.string()));
  EXPECT_NE(sectors.find(R"("headNumbers": {"0": [0], "1": [1]}, "problems": [])"), std::string::npos) << sectors;
  const std::string cat = Shell("python3 " + Quote(kReader.string()) + " " + Quote(trd.string()));
  EXPECT_NE(cat.find("\"problems\": []"), std::string::npos) << cat;
  EXPECT_NE(cat.find("\"name\": \"boot2\""), std::string::npos) << cat;
  EXPECT_NE(cat.find("\"first\": 2335"), std::string::npos) << cat;  // where the first free position was
  Shell("python3 " + Quote(kReader.string()) + " " + Quote(trd.string()) + " --extract boot2 B " +
        Quote((dir_ / "boot2.bin").string()));
  const auto back = Slurp(dir_ / "boot2.bin");
  EXPECT_TRUE(back.size() == archive.size() - 17 && std::equal(back.begin(), back.end(), archive.begin() + 17));
}

// The shell's screen says "Type EXIT": in bash, the usual shell, the word works (HOME
// without start-up files, so only what the program gives the shell counts).
TEST_F(E2eTest, ExitInUpperCaseLeavesBash) {
  if (!fs::exists("/bin/bash")) GTEST_SKIP() << "bash is not installed";
  Session t(dir_ / "c", Command("HOME=" + Quote(dir_.string()) + " COMSPEC=/bin/bash"));
  ASSERT_TRUE(t.WaitFor("Free sec: 2461"));
  const std::string before = t.Capture();
  t.Keys("F3");
  ASSERT_TRUE(t.WaitFor("Type EXIT to return to Tolvar program"));
  std::this_thread::sleep_for(300ms);  // the shell's prompt
  t.Literal("EXIT");
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("Free sec: 2461"));
  EXPECT_EQ(t.Capture(), before);
  t.Keys("F10");
  EXPECT_EQ(ExitCode(t), 0);
}

// F9 on a BASIC line longer than the view: the rest of the line in the next rows; the
// TR-DOS panel's bottom border names the image and its format.
TEST_F(E2eTest, LongBasicLineWrapsAndThePanelNamesTheImage) {
  std::vector<std::uint8_t> program = {0x00, 0x28, 0, 0, 0xF9, 0xC0};  // 40 RANDOMIZE USR
  const std::string digits = "15619";
  program.insert(program.end(), digits.begin(), digits.end());
  program.insert(program.end(), {0x0E, 0x00, 0x00, 0x03, 0x3D, 0x00, ':', 0xEA});
  for (int i = 0; i < 90; ++i) program.push_back(static_cast<std::uint8_t>('A' + i % 26));
  program.push_back(0x0D);
  program[2] = static_cast<std::uint8_t>(program.size() - 4);
  const auto length = static_cast<std::uint16_t>(program.size());
  std::vector<std::uint8_t> file(17, 0);
  const char name[] = "loader  B";
  std::copy(name, name + 9, file.begin());
  file[9] = file[11] = static_cast<std::uint8_t>(length);
  file[10] = file[12] = static_cast<std::uint8_t>(length >> 8);
  file[13] = 0;  // data size: 256
  file[14] = 1;
  unsigned sum = 0;
  for (unsigned i = 0; i < 15; ++i) sum += 257u * file[i] + i;
  file[15] = static_cast<std::uint8_t>(sum);
  file[16] = static_cast<std::uint8_t>(sum >> 8);
  file.insert(file.end(), program.begin(), program.end());
  file.resize(17 + 256, 0);
  std::ofstream(dir_ / "c" / "LOADER.$B", std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                                 static_cast<std::streamsize>(file.size()));
  Session t(dir_ / "c", Command());
  ASSERT_TRUE(t.WaitFor("Free sec: 2461"));
  EXPECT_NE(t.Capture().find("╚════════ demo.trd (TRD) ════════╝"), std::string::npos) << t.Capture();
  t.Keys("Tab");
  t.Keys("F9");
  ASSERT_TRUE(t.WaitFor("loader <B>"));
  const std::string screen = t.Capture();
  std::string rest;
  for (int i = 48; i < 90; ++i) rest.push_back(static_cast<char>('A' + i % 26));
  EXPECT_NE(screen.find("  40 RANDOMIZE USR 15619: REM ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRS"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("║" + rest + " "), std::string::npos) << screen;
  t.Escape();
  t.Keys("F10");
  EXPECT_EQ(ExitCode(t), 0);
}

// Any terminal from 80 x 24 up. At 80 x 24 the panels are one row shorter and the key bar
// is on the last row; a larger terminal gets larger panels (host names behind 8.3 aliases
// in the wider name column), and a resize back to 80 x 25 gives the very screen of the
// start again.
TEST_F(E2eTest, PanelsFollowTheTerminalsSize) {
  std::ofstream(dir_ / "c" / "A rather long host file name.txt") << "x";
  Session t(dir_ / "c", Command(), 80, 25);
  ASSERT_TRUE(t.WaitFor("Free sec: 2461"));
  const std::string at80x25 = t.Capture();
  EXPECT_NE(at80x25.find("ARATHE~1  TXT"), std::string::npos) << at80x25;

  t.Resize(132, 43);
  ASSERT_TRUE(t.WaitFor("A rather long host file name.txt"));
  std::vector<std::string> rows;
  {
    std::string screen = t.Capture(), line;
    for (char ch : screen) {
      if (ch == '\n') {
        rows.push_back(line);
        line.clear();
      } else {
        line.push_back(ch);
      }
    }
  }
  ASSERT_EQ(rows.size(), 43u);
  EXPECT_EQ(rows[42].rfind("1Help   2ChDrv", 0), 0u) << rows[42];
  EXPECT_NE(rows[41].find("demo.trd (TRD)"), std::string::npos) << rows[41];
  EXPECT_NE(rows[40].find("Free sec: 2461; Del files: 1"), std::string::npos) << rows[40];
  EXPECT_NE(rows[0].find("TR DOS ╗"), std::string::npos) << rows[0];
  // Down through the list and back, as at 80 x 25.
  t.Keys("End");
  ASSERT_TRUE(t.WaitFor("empty"));

  t.Resize(80, 24);
  ASSERT_TRUE(t.WaitFor("ARATHE~1  TXT"));
  t.Keys("Home");
  std::this_thread::sleep_for(200ms);
  const std::string at80x24 = t.Capture();
  EXPECT_NE(at80x24.find("1Help   2ChDrv  3DOS    4Reread 5Copy   6Rename 7Squeez 8Delete 9View   10Quit"),
            std::string::npos)
      << at80x24;
  EXPECT_NE(at80x24.find("║Free sec: 2461; Del files: 1    ║"), std::string::npos) << at80x24;
  // Copy the first TR-DOS file to the PC side at this size: the dialog and the copy work.
  t.Keys("F5");
  ASSERT_TRUE(t.WaitFor("boot.$B"));
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("BOOT      $B"));

  t.Resize(80, 25);
  t.Keys("F4");
  std::this_thread::sleep_for(300ms);
  t.Keys("Tab");
  ASSERT_TRUE(t.WaitFor("BOOT      $B"));
  fs::remove(dir_ / "c" / "BOOT.$B");
  t.Keys("F4");
  t.Keys("Tab");
  ASSERT_TRUE(t.WaitFor("BOOT      $B", false));
  EXPECT_EQ(t.Capture(), at80x25);
  t.Keys("F10");
  EXPECT_EQ(ExitCode(t), 0);
}

// Without a UTF-8 locale the frames are drawn with the terminal's line-drawing set (SO,
// the VT100 letters, SI), the arrows of the help text too; never blanks.
TEST_F(E2eTest, FramesWithoutAUtf8Locale) {
  Session t(dir_ / "c", Command("LANG=C LC_ALL= LC_CTYPE="));
  ASSERT_TRUE(t.WaitFor("Free sec: 2461"));
  const std::string shown = t.CaptureEscapes();
  EXPECT_NE(shown.find("\x0el\x0f PC DOS \x0eqqqq"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" TR DOS \x0ek"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("\xe2"), std::string::npos) << shown;  // no UTF-8 box characters
  t.Keys("F1");
  ASSERT_TRUE(t.WaitFor("F1 - Display this instructions"));
  EXPECT_NE(t.CaptureEscapes().find("\x0e-.\x0f/Home/End/PgUp/PgDn - Move cursor bar"), std::string::npos)
      << t.CaptureEscapes();
  t.Escape();
  t.Keys("F10");
  EXPECT_EQ(ExitCode(t), 0);
}
