// The shared images whose side-1 sector IDs carry head number 1 (as copiers and emulators
// write them), what the reference reader says about them, and the real toldisk binary and the
// independent readers run over copies in a temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/formats/sha1.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace side_one {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline const fs::path kData = fs::path(TOL_TESTDATA) / "trdos";
inline const fs::path kToldisk = fs::path(TOL_BINARY_DIR) / "toldisk" / "toldisk";
inline const fs::path kSectorReader = fs::path(TOL_SOURCE_DIR) / "tests" / "trvol" / "sector_image.py";
inline const fs::path kCatalogueReader = fs::path(TOL_SOURCE_DIR) / "tests" / "tolvar" / "trd_catalogue.py";
inline constexpr std::size_t kSector = 256;
inline constexpr std::size_t kArchiveHeader = 17;

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

using tol::test_support::Slurp;

inline void WriteBytes(const fs::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Outcome {
  int status = -1;
  std::string out;  // standard output, bytes as written
  std::string err;
};

// Runs a shell command line; standard error goes to errFile and is read back.
inline Outcome Shell(const std::string& command, const fs::path& errFile) {
  Outcome r;
  FILE* p = popen((command + " 2>" + Quote(errFile.string())).c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  const Bytes err = Slurp(errFile);
  r.err.assign(err.begin(), err.end());
  return r;
}

// A live file as the reference reader lists it in NAME.expected.txt.
struct ExpectedFile {
  std::string name;  // without the padding spaces
  char type;
  unsigned sectors;
  std::string sha1;  // of the file's whole sectors
};
struct Expected {
  std::vector<ExpectedFile> files;
  unsigned firstFree = 0;  // logical sector
};

inline Expected ReadExpected(const fs::path& image) {
  std::ifstream in(image.string() + ".expected.txt");
  Expected e;
  const std::regex entry(R"re(^\s+\d+ "(.{8})" "(.)"\s+\d+\s+\d+\s+(\d+)\s+\d+\s+\d+ ([0-9a-f]{40})$)re");
  const std::regex info(R"(first free sector (\d+) track (\d+))");
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, entry)) {
      std::string name = m[1];
      while (!name.empty() && name.back() == ' ') name.pop_back();
      e.files.push_back({name, m[2].str()[0], static_cast<unsigned>(std::stoul(m[3])), m[4]});
    } else if (std::regex_search(line, m, info)) {
      e.firstFree = static_cast<unsigned>(std::stoul(m[2]) * 16 + std::stoul(m[1]));
    }
  }
  return e;
}

// The two disks in the three containers, and the disk as a plain .trd for comparison.
struct Sample {
  const char* image;  // below formats/
  const char* trd;    // the same disk below images/
};
inline const Sample kSamples[] = {
    {"zxword.fdi", "zxword.trd"},
    {"zxword.udi", "zxword.trd"},
    {"zxword.td0", "zxword.trd"},
    {"42-files-one-deleted.fdi", "42-files-one-deleted.trd"},
    {"42-files-one-deleted.udi", "42-files-one-deleted.trd"},
    {"42-files-one-deleted.td0", "42-files-one-deleted.trd"},
};

class SideOneHeadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kData / "formats")) GTEST_SKIP() << "test material not found: " << kData / "formats";
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  }
  // A writable copy of a sample; an FDI's write-protect flag (byte 3) cleared.
  fs::path Copy(const std::string& image) {
    const fs::path to = dir_ / image;
    fs::copy_file(kData / "formats" / image, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    if (to.extension() == ".fdi") {
      Bytes bytes = Slurp(to);
      bytes.at(3) = 0;
      WriteBytes(to, bytes);
    }
    return to;
  }
  Outcome Toldisk(const std::vector<std::string>& words) {
    std::string cmd = "cd " + Quote(dir_.string()) + " && " + Quote(kToldisk.string());
    for (const auto& w : words) cmd += " " + Quote(w);
    return Shell(cmd, dir_ / "stderr.txt");
  }
  tol::test_support::TempDir tmp_;
  const fs::path& dir_ = tmp_.path();
};

}  // namespace side_one
