// The whole file manager under arbitrary keys: copies both ways, rename, delete,
// squeeze, drive changes and every prompt's answers, on a copy of the demo disk with
// a fault from a table injected into it. Nothing may crash or hang, the image keeps
// its size, and nothing outside drive C: appears or changes.
#include <stdlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/config/config.h"
#include "platform/console/headless_backend.h"
#include "platform/console/keys.h"
#include "platform/dos/environment.h"
#include "platform/dos/program_frame.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tolvar/program.h"
#include "trdisk/archive/archive.h"

namespace fs = std::filesystem;
namespace con = tol::console;

namespace {

// Faults for unit A: (logical sectors: 0-7 catalogue, 8 disk information, files from 16).
constexpr std::array<const char*, 16> kFaults = {
    "",          "crc:0",        "crc:8",       "crc:17",        "missing:16-18", "protect",
    "nodata:20", "unformatted:2", "idcrc:1",    "deleted:16",    "crc:30-60",     "nodisk",
    "",          "unformatted:100-159", "crc:3,missing:40", ""};

con::Key Ext(std::uint8_t scan) { return con::ExtendedKey(scan); }
con::Key Chr(std::uint8_t c) { return con::CharKey(c); }

// Keys a byte below 80h stands for; F3 (the DOS shell, which starts a process) is left out.
const std::array<con::Key, 32> kKeys = {
    Ext(con::scanF1), Ext(con::scanF1 + 1), Ext(con::scanF1 + 3), Ext(con::scanF1 + 4),
    Ext(con::scanF1 + 5), Ext(con::scanF1 + 6), Ext(con::scanF1 + 7), Ext(con::scanF10),
    Chr(con::keyEscape), Chr(con::keyEnter), Chr(con::keyTab), Ext(con::scanUp), Ext(con::scanDown),
    Ext(con::scanPgUp), Ext(con::scanPgDn), Ext(con::scanHome), Ext(con::scanEnd), Ext(con::scanLeft),
    Ext(con::scanRight), Chr(con::keyBackspace), Chr('Y'), Chr('N'), Chr('A'), Chr('R'),
    Chr('I'), Chr('F'), Chr('a'), Chr('1'), Chr('.'), Chr('$'), Chr('*'), Chr(' ')};

struct Tree {
  fs::path root, drive, outside, image;
  std::vector<std::uint8_t> demo;
};

Tree& TheTree() {
  static const tol::test_support::TempDir dir;  // removed when the fuzzer ends
  static Tree tree = [] {
    Tree t;
    t.root = dir.path();
    t.drive = t.root / "c";
    t.outside = t.root / "outside";
    t.image = t.root / "disk.trd";
    fs::create_directories(t.outside);
    std::ofstream(t.outside / "keep.txt") << "outside";
    t.demo = tol::test_support::Slurp(fs::path(TOL_BINARY_DIR) / "examples" / "demo.trd");
    if (t.demo.empty()) std::abort();  // the demo disk is built with the fuzz targets
    return t;
  }();
  return tree;
}

void Reset(const Tree& t) {
  std::error_code ec;
  fs::remove_all(t.drive, ec);
  fs::create_directories(t.drive / "sub");
  tol::test_support::WriteBytes(t.image, t.demo);
  namespace td = tol::trdisk;
  std::array<std::uint8_t, td::kArchiveNameSize> name{};
  name.fill(' ');
  name[0] = 'p';
  name[1] = 'c';
  const auto header = td::EncodeArchiveHeader(td::MakeArchiveHeader(name, 'C', 32768, 300, 512));
  std::ofstream arc(t.drive / "PC.$C", std::ios::binary);
  arc.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  arc << std::string(512, 'z');
  arc.close();
  std::ofstream(t.drive / "plain.txt") << "plain text";
  std::ofstream(t.drive / "sub" / "inner.$B") << "not an archive";
}

bool OutsideUntouched(const Tree& t) {
  std::size_t top = 0, inside = 0;
  for (const auto& e : fs::directory_iterator(t.root)) top += e.path() != t.image && e.path() != t.drive && e.path() != t.outside;
  for (const auto& e : fs::directory_iterator(t.outside)) { (void)e; ++inside; }
  std::ifstream in(t.outside / "keep.txt");
  std::string text;
  std::getline(in, text);
  return top == 0 && inside == 1 && text == "outside";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 400) return 0;
  Tree& t = TheTree();
  Reset(t);

  tol::config::EnvMap env{{"TOLVAR_C", t.drive.string()}, {"TOLVAR_A", t.image.string()},
                          {"TOLVAR_A_FAULTS", kFaults[data[0] % kFaults.size()]}};
  if (data[0] & 0x10) env["TOLVAR_B"] = t.image.string();  // the same image in both units
  std::vector<std::string> problems;
  const tol::config::Config config = tol::config::ParseConfig(env, t.drive.string(), problems);

  con::HeadlessBackend backend;
  for (std::size_t i = 1; i < size; ++i)
    backend.FeedKey(data[i] < 0x80 ? kKeys[data[i] % kKeys.size()] : con::CharKey(data[i]));
  {
    tol::dos::ProgramFrame frame;
    tol::tolvar::TolvarProgram program;
    tol::dos::RunProgram(frame, [&] {
      program.Start(frame, backend, config, tol::dos::EnvironmentBlock({"COMSPEC=/bin/true"}));
      program.MainBody();
    });
  }
  if (fs::file_size(t.image) != t.demo.size()) std::abort();
  if (!OutsideUntouched(t)) std::abort();
  return 0;
}
