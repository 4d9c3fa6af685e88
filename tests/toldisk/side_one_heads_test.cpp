// The real toldisk binary on the shared images whose side-1 sector IDs carry head number 1
// (as copiers and emulators write them): every file reads back with the SHA-1 the reference
// reader gives, and a file put there lands in the sectors the disk has, as an independent
// reader of the container and of the catalogue sees it.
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

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

const fs::path kData = fs::path(TOL_TESTDATA) / "trdos";
const fs::path kToldisk = fs::path(TOL_BINARY_DIR) / "toldisk" / "toldisk";
const fs::path kSectorReader = fs::path(TOL_SOURCE_DIR) / "tests" / "trvol" / "sector_image.py";
const fs::path kCatalogueReader = fs::path(TOL_SOURCE_DIR) / "tests" / "tolvar" / "trd_catalogue.py";
constexpr std::size_t kSector = 256;
constexpr std::size_t kArchiveHeader = 17;

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Bytes Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Outcome {
  int status = -1;
  std::string out;  // standard output, bytes as written
  std::string err;
};

// Runs a shell command line; standard error goes to errFile and is read back.
Outcome Shell(const std::string& command, const fs::path& errFile) {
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

Expected ReadExpected(const fs::path& image) {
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
const Sample kSamples[] = {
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
    std::string templ = (fs::temp_directory_path() / "toldisk-heads-XXXXXX").string();
    dir_ = mkdtemp(templ.data());
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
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
  fs::path dir_;
};

}  // namespace

TEST_F(SideOneHeadsTest, EveryFileReadsBackWithTheReferenceSha1) {
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.image);
    const fs::path image = Copy(s.image);
    const Expected expected = ReadExpected(kData / "formats" / s.image);
    ASSERT_FALSE(expected.files.empty());
    for (const ExpectedFile& f : expected.files) {
      const Outcome r = Toldisk({"get", "--archive", image.string(), f.name + "." + f.type, "-"});
      ASSERT_EQ(r.status, 0) << f.name << ": " << r.err;
      ASSERT_EQ(r.out.size(), kArchiveHeader + f.sectors * kSector) << f.name;
      const auto* data = reinterpret_cast<const std::uint8_t*>(r.out.data()) + kArchiveHeader;
      EXPECT_EQ(tol::test::Sha1Hex({data, f.sectors * kSector}), f.sha1) << f.name;
    }
  }
}

TEST_F(SideOneHeadsTest, PutFileLandsInTheSectorsTheDiskHas) {
  Bytes file(5000);  // 20 sectors: behind the last file, on side 1 or across it
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  WriteBytes(dir_ / "side1.C", file);
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.image);
    const fs::path image = Copy(s.image);
    const Bytes before = Slurp(image);
    const Outcome put = Toldisk({"put", image.string(), (dir_ / "side1.C").string()});
    if (image.extension() == ".td0") {  // read only: refused, nothing changed
      EXPECT_NE(put.status, 0);
      EXPECT_EQ(Slurp(image), before);
      continue;
    }
    ASSERT_EQ(put.status, 0) << put.err;
    const Outcome get = Toldisk({"get", image.string(), "side1.C", "-"});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.out, std::string(file.begin(), file.end()));

    // The container as an independent reader sees it: side 1's IDs still carry head 1 only,
    // so the write went into the sectors that were there.
    const fs::path trd = dir_ / "read-back.trd";
    const Outcome sectors = Shell("python3 " + Quote(kSectorReader.string()) + " " + Quote(image.string()) + " " +
                                  Quote(trd.string()),
                              dir_ / "reader.txt");
    ASSERT_EQ(sectors.status, 0) << sectors.out << sectors.err;
    EXPECT_NE(sectors.out.find(R"("headNumbers": {"0": [0], "1": [1]})"), std::string::npos) << sectors.out;
    const Outcome catalogue =
        Shell("python3 " + Quote(kCatalogueReader.string()) + " " + Quote(trd.string()), dir_ / "reader.txt");
    EXPECT_EQ(catalogue.status, 0) << catalogue.out;

    // Against the same disk as a plain .trd: the new entry behind the last, its data where
    // the first free position was, every other sector as it was.
    const Bytes disk = Slurp(trd);
    const Bytes old = Slurp(kData / "images" / s.trd);
    ASSERT_EQ(disk.size(), old.size());
    const Expected expected = ReadExpected(kData / "formats" / s.image);
    const std::size_t slot = old[8 * kSector + 0xE4];  // the entry behind the old file count
    const std::uint8_t* entry = disk.data() + 16 * slot;
    EXPECT_EQ(std::string(entry, entry + 9), "side1   C");
    EXPECT_EQ(entry[11] | entry[12] << 8, 5000);
    EXPECT_EQ(entry[13], 20);
    EXPECT_EQ(entry[15] * 16u + entry[14], expected.firstFree);
    const std::size_t first = expected.firstFree * kSector;
    Bytes padded = file;
    padded.resize(20 * kSector, 0);
    EXPECT_TRUE(std::equal(padded.begin(), padded.end(), disk.begin() + static_cast<std::ptrdiff_t>(first)));
    for (std::size_t at = 16 * kSector; at < disk.size(); at += kSector) {
      if (at >= first && at < first + padded.size()) continue;
      ASSERT_TRUE(std::equal(disk.begin() + static_cast<std::ptrdiff_t>(at),
                             disk.begin() + static_cast<std::ptrdiff_t>(at + kSector),
                             old.begin() + static_cast<std::ptrdiff_t>(at)))
          << "logical sector " << at / kSector;
    }
  }
}
