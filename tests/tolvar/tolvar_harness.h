// Runs the whole file manager in-process on the headless screen: a temporary C: drive,
// copies of real images in the floppy units, and a script of steps that look at the
// screen and type keys whenever the program waits for one.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/config/config.h"
#include "platform/console/console.h"
#include "platform/console/headless_backend.h"
#include "platform/dos/program_frame.h"
#include "tolvar/program.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace tolvar_test {

namespace fs = std::filesystem;
using tol::console::Console;
using tol::console::Key;

namespace keys = tol::console;
inline Key F(int n) { return keys::ExtendedKey(static_cast<std::uint8_t>(keys::scanF1 + n - 1)); }
inline Key Scan(std::uint8_t s) { return keys::ExtendedKey(s); }
inline Key Ch(char c) { return keys::CharKey(static_cast<std::uint8_t>(c)); }
inline const Key kEnter = keys::CharKey(keys::keyEnter);
inline const Key kEsc = keys::CharKey(keys::keyEscape);
inline const Key kTab = keys::CharKey(keys::keyTab);
inline const Key kUp = Scan(keys::scanUp), kDown = Scan(keys::scanDown), kHome = Scan(keys::scanHome),
                 kEnd = Scan(keys::scanEnd), kPgUp = Scan(keys::scanPgUp), kPgDn = Scan(keys::scanPgDn),
                 kRight = Scan(keys::scanRight), kLeft = Scan(keys::scanLeft);

using tol::test_support::Slurp;
using tol::test_support::TempDir;
using tol::test_support::WriteBytes;

inline fs::path DemoDisk() { return fs::path(TOL_BINARY_DIR) / "examples" / "demo.trd"; }
inline fs::path TestData() { return fs::path(TOL_TESTDATA); }

// A test on a copy of the demo disk (image_) beside drive C: (PcDir()), both in a
// temporary directory of the test's own.
class DemoDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(DemoDisk())) GTEST_SKIP() << "demo disk not built: " << DemoDisk();
    fs::create_directories(PcDir());
    image_ = tmp_.path() / "demo.trd";
    fs::copy_file(DemoDisk(), image_);
  }
  fs::path PcDir() const { return tmp_.path() / "c"; }
  // A file of the PC directory, found without regard to case.
  fs::path FindPc(const std::string& name) const {
    auto up = [](std::string s) {
      for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      return s;
    };
    for (const auto& e : fs::directory_iterator(PcDir()))
      if (up(e.path().filename().string()) == up(name)) return e.path();
    return {};
  }

  TempDir tmp_;
  fs::path image_;
};

// One program run.
class TolvarRun {
 public:
  using Step = std::function<void(Console&, tol::console::HeadlessBackend&)>;

  // drive C: is pcDir (also the start directory); unit A: holds image (if any).
  TolvarRun(const fs::path& pcDir, const fs::path& image, std::map<std::string, std::string> extraEnv = {})
      : pcDir_(pcDir) {
    env_["TOLVAR_C"] = pcDir.string();
    if (!image.empty()) env_["TOLVAR_A"] = image.string();
    for (auto& [k, v] : extraEnv) env_[k] = v;
  }

  // A step runs when the program waits for a key and none is queued.
  TolvarRun& Then(Step step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  // A step that only types keys.
  TolvarRun& Keys(std::vector<Key> keys) {
    return Then([keys](Console&, tol::console::HeadlessBackend& b) {
      for (const Key& k : keys) b.FeedKey(k);
    });
  }
  TolvarRun& Text(const std::string& text) {
    return Then([text](Console&, tol::console::HeadlessBackend& b) { b.FeedText(text); });
  }

  // Runs to the end (the script runs out: input ends, the program quits). Exit code.
  int Go(std::vector<std::string> environment = {}) {
    tol::config::EnvMap env;
    for (auto& [k, v] : env_) env[k] = v;
    std::vector<std::string> problems;
    const tol::config::Config config = tol::config::ParseConfig(env, pcDir_.string(), problems);
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
    backend_.SetWaitHook([this](const tol::console::ScreenView&) {
      if (steps_.empty()) return;
      Step step = std::move(steps_.front());
      steps_.pop_front();
      step(program_.console(), backend_);
    });
    if (environment.empty()) environment.push_back("COMSPEC=/bin/true");
    const int code = tol::dos::RunProgram(frame_, [&] {
      program_.Start(frame_, backend_, config, tol::dos::EnvironmentBlock(environment));
      program_.MainBody();
    });
    EXPECT_TRUE(steps_.empty()) << steps_.size() << " steps did not run";
    return code;
  }

  tol::tolvar::TolvarProgram& program() { return program_; }
  tol::console::HeadlessBackend& backend() { return backend_; }

 private:
  fs::path pcDir_;
  std::map<std::string, std::string> env_;
  std::deque<Step> steps_;
  tol::console::HeadlessBackend backend_;
  tol::dos::ProgramFrame frame_;
  tol::tolvar::TolvarProgram program_;
};

// Screen text helpers (code page 437 bytes).
inline std::string Row(Console& c, int row) { return c.ScreenRowText(row); }
inline std::string At(Console& c, int column, int row, std::size_t n) {
  return c.ScreenRowText(row).substr(static_cast<std::size_t>(column), n);
}
inline std::uint8_t Attr(Console& c, int column, int row) { return c.ScreenCell(column, row).attr; }
inline std::uint8_t Glyph(Console& c, int column, int row) { return c.ScreenCell(column, row).ch; }

}  // namespace tolvar_test
