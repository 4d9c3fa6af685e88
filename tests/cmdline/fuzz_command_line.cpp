// Arbitrary command-line words: the program frame's words and command tail, the
// formatter's and the converter's command lines. The converter really runs, on a
// temporary drive C: with a few files; whatever the words say, nothing outside that
// drive may appear or change.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config/config.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_frame.h"
#include "tests/support/temp_dir.h"
#include "tolfmt/formatter.h"
#include "tolvwrap/wrap.h"

namespace fs = std::filesystem;

namespace {

struct Tree {
  fs::path root, drive, outside;
};

const Tree& TheTree() {
  static const tol::test_support::TempDir dir;  // removed when the fuzzer ends
  static const Tree tree = [] {
    Tree t;
    t.root = dir.path();
    t.drive = t.root / "c";
    t.outside = t.root / "outside";
    fs::create_directories(t.drive);
    fs::create_directories(t.outside);
    std::ofstream(t.outside / "keep.txt") << "outside";
    return t;
  }();
  return tree;
}

void ResetDrive(const Tree& t) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(t.drive, ec)) fs::remove_all(e.path(), ec);
  fs::create_directories(t.drive / "sub", ec);
  std::ofstream(t.drive / "SRC.BIN") << std::string(700, 'x');
  std::ofstream(t.drive / "EMPTY") << "";
  std::ofstream(t.drive / "sub" / "A.TXT") << "a";
}

bool OutsideUntouched(const Tree& t) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(t.root)) {
    (void)e;
    ++n;
  }
  std::ifstream in(t.outside / "keep.txt");
  std::string text;
  std::getline(in, text);
  std::size_t inside = 0;
  for (const auto& e : fs::directory_iterator(t.outside)) {
    (void)e;
    ++inside;
  }
  return n == 2 && inside == 1 && text == "outside";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 2048) return 0;
  // Words are separated by NUL bytes, as the shell hands them over.
  std::vector<std::string> args;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  while (true) {
    const std::size_t end = text.find('\0');
    args.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text = text.substr(end + 1);
  }
  const tol::dos::ProgramFrame frame(args);
  if (frame.CommandTail().size() > size + args.size()) std::abort();
  (void)tol::tolfmt::ParseCommandLine(frame.CommandTail());
  for (const std::string& w : frame.Words()) (void)tol::tolvwrap::ParseStartAddress(w);

  const Tree& t = TheTree();
  ResetDrive(t);
  tol::config::EnvMap env{{"TOLVAR_C", t.drive.string()}};
  std::vector<std::string> problems;
  const tol::config::Config config = tol::config::ParseConfig(env, t.drive.string(), problems);
  {
    tol::dos::Dos dos(config);
    std::string out;
    (void)tol::tolvwrap::RunConverter(dos, frame.Words(), out);
    if (out.empty()) std::abort();  // the banner at least
  }
  if (!OutsideUntouched(t)) std::abort();
  return 0;
}
