// Running the real toldisk binary on copies of the shared sample images: the run, the
// bytes of a file, and a fixture with a temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline const fs::path kData = fs::path(TOL_TESTDATA) / "trdos";

using tol::test_support::Slurp;

struct ToolRun {
  int status = -1;
  std::string out;
};

// Runs toldisk with the words (through the shell, each word quoted), in dir.
inline ToolRun Toldisk(const fs::path& dir, const std::vector<std::string>& words, const std::string& env = "") {
  std::string cmd = "cd '" + dir.string() + "' && " + env + " '" + std::string(TOL_BINARY_DIR) + "/toldisk/toldisk'";
  for (const auto& w : words) cmd += " '" + w + "'";
  cmd += " 2>&1";
  ToolRun r;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The live entries of a .trd as the layout rules read them, without our library.
struct RawEntry {
  std::string name;
  char type;
  unsigned start, length, sectors, track, sector;
};
inline std::vector<RawEntry> RawCatalogue(const Bytes& disk) {
  std::vector<RawEntry> out;
  for (std::size_t i = 0; i < 128; ++i) {
    const std::uint8_t* e = disk.data() + 16 * i;
    if (e[0] == 0) break;
    if (e[0] == 1) continue;
    std::string name(e, e + 8);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    out.push_back({name, static_cast<char>(e[8]), unsigned(e[9] | e[10] << 8), unsigned(e[11] | e[12] << 8), e[13], e[15], e[14]});
  }
  return out;
}

inline std::string JsonEscaped(const std::string& s) {
  std::string o;
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') o += '\\', o += static_cast<char>(c);
    else if (c >= 0x20 && c < 0x7F) o += static_cast<char>(c);
    else {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      o += b;
    }
  }
  return o;
}

class ToldiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kData)) GTEST_SKIP() << "test material not found: " << kData;
  }
  // A writable copy of a sample image.
  fs::path Copy(const std::string& image) {
    const fs::path to = dir_ / fs::path(image).filename();
    fs::copy_file(kData / image, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    return to;
  }
  tol::test_support::TempDir tmp_;
  const fs::path& dir_ = tmp_.path();
};


inline void Spill(const fs::path& p, const Bytes& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
