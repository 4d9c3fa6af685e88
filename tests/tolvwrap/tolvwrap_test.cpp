// The converter driven through its command line, as a user runs it.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tolvwrap/wrap.h"
#include "trdisk/archive/archive.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct ToolRun {
  int exitCode = -1;
  std::string out;
};

// Runs the real binary in dir; fileSizeLimit > 0 caps the files it may write; cRoot, when
// given, is the host directory of C:.
ToolRun RunTool(const fs::path& dir, const std::vector<std::string>& args, rlim_t fileSizeLimit = 0,
                const fs::path& cRoot = {}) {
  const std::string exe = std::string(TOL_BINARY_DIR) + "/tolvwrap/tolvwrap";
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFd[1], STDOUT_FILENO);
    close(pipeFd[0]);
    close(pipeFd[1]);
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!cRoot.empty()) setenv("TOLVAR_C", cRoot.c_str(), 1);
    if (fileSizeLimit > 0) {
      rlimit limit{fileSizeLimit, fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  close(pipeFd[1]);
  ToolRun run;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<std::size_t>(n));
  close(pipeFd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// New files get DOS names, which are upper case: find a file as DOS would.
fs::path Dos(const fs::path& p) {
  std::string name = p.filename().string();
  for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return p.parent_path() / name;
}

Bytes ReadAll(const fs::path& p) { return tol::test_support::Slurp(fs::exists(p) ? p : Dos(p)); }

using tol::test_support::WriteBytes;

Bytes Counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

const std::string kHead = " TOLVWRAP file transformer\n\n";

class Converter : public ::testing::Test {
 protected:
  tol::test_support::TempDir tmp_;
  const fs::path& dir_ = tmp_.path();
};

TEST_F(Converter, MissingArgumentsPrintTheirLines) {
  ToolRun none = RunTool(dir_, {});
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_EQ(none.out, kHead + std::string(tol::tolvwrap::kUsage) + "\n");
  ToolRun one = RunTool(dir_, {"a.bin"});
  EXPECT_EQ(one.exitCode, 0);
  EXPECT_EQ(one.out, kHead + " error destfile\n");
}

TEST_F(Converter, ThousandBytesGiveTheDocumentedHeader) {
  WriteBytes(dir_ / "a.bin", Counting(1000));
  ToolRun r = RunTool(dir_, {"a.bin", "a.$c"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kHead);
  const Bytes out = ReadAll(dir_ / "a.$c");
  ASSERT_EQ(out.size(), 1041u);
  const Bytes header(out.begin(), out.begin() + 17);
  EXPECT_EQ(header, (Bytes{0x6E, 0x6F, 0x6E, 0x61, 0x6D, 0x65, 0x20, 0x20, 0x43, 0x00, 0x00, 0xE8,
                           0x03, 0x00, 0x04, 0x59, 0xF4}));
  const Bytes src = Counting(1000);
  EXPECT_TRUE(std::equal(src.begin(), src.end(), out.begin() + 17));
}

TEST_F(Converter, EmptySourceGivesHeaderOnly) {
  WriteBytes(dir_ / "e.bin", {});
  ASSERT_EQ(RunTool(dir_, {"e.bin", "e.$c"}).exitCode, 0);
  EXPECT_EQ(ReadAll(dir_ / "e.$c"), (Bytes{0x6E, 0x6F, 0x6E, 0x61, 0x6D, 0x65, 0x20, 0x20, 0x43, 0x00,
                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x6A, 0x04}));
}

struct HeaderCase {
  std::vector<std::string> extra;  // betafilename, ext, startadr
  std::string name;
  char type;
  std::uint16_t start;
};

TEST_F(Converter, NameTypeAndStartFromTheCommandLine) {
  const std::vector<HeaderCase> cases = {
      {{}, "noname  ", 'C', 0},
      {{"demo", "d", "100"}, "demo    ", 'd', 0x0064},
      {{"demo", "d", "$8000"}, "demo    ", 'd', 0x8000},
      {{"demo", "d", "-1"}, "demo    ", 'd', 0xFFFF},
      {{"demo", "d", "+$fF"}, "demo    ", 'd', 0x00FF},
      {{"demo", "d", "-2147483648"}, "demo    ", 'd', 0x0000},
      {{"demo", "d", "65537"}, "demo    ", 'd', 0x0001},
      {{"longername"}, "longerna", 'C', 0},
  };
  WriteBytes(dir_ / "a.bin", Counting(10));
  for (const auto& c : cases) {
    std::vector<std::string> args{"a.bin", "out"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ToolRun r = RunTool(dir_, args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const Bytes out = ReadAll(dir_ / "out");
    ASSERT_GE(out.size(), 17u);
    const auto h = tol::trdisk::ReadArchiveHeader(out);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(std::string(h->name.begin(), h->name.end()), c.name);
    EXPECT_EQ(h->type, static_cast<std::uint8_t>(c.type));
    EXPECT_EQ(h->start, c.start) << c.extra.back();
  }
}

TEST_F(Converter, BadTypeOrStartLeaveAnEmptyDestination) {
  struct Bad {
    std::vector<std::string> args;
    std::string line;
  };
  const std::vector<Bad> cases = {
      {{"a.bin", "out", "x", "CC"}, " error ext\n"},
      {{"a.bin", "out", "x", "d", "12x"}, " error startadr\n"},
      {{"a.bin", "out", "x", "d", "2147483648"}, " error startadr\n"},
      {{"a.bin", "out", "x", "d", "-2147483649"}, " error startadr\n"},
      {{"a.bin", "out", "x", "d", "$"}, " error startadr\n"},
      {{"a.bin", "out", "x", "d", "$80000000"}, " error startadr\n"},
  };
  WriteBytes(dir_ / "a.bin", Counting(300));
  for (const auto& c : cases) {
    WriteBytes(dir_ / "out", Counting(5));
    ToolRun r = RunTool(dir_, c.args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kHead + c.line);
    EXPECT_EQ(fs::file_size(dir_ / "out"), 0u) << c.line;  // the existing file, truncated
  }
}

TEST_F(Converter, DataIsWholeSectors) {
  struct SizeCase {
    std::size_t size;
    std::size_t total;
    std::uint8_t sectors;
  };
  for (const SizeCase c : {SizeCase{256, 273, 1}, SizeCase{257, 529, 2}, SizeCase{600, 785, 3},
                           SizeCase{65280, 65297, 255}}) {
    WriteBytes(dir_ / "s.bin", Counting(c.size));
    ASSERT_EQ(RunTool(dir_, {"s.bin", "s.$c"}).exitCode, 0);
    const Bytes out = ReadAll(dir_ / "s.$c");
    ASSERT_EQ(out.size(), c.total) << c.size;
    EXPECT_EQ(out[11] | (out[12] << 8), static_cast<int>(c.size & 0xFFFF));
    EXPECT_EQ(out[13], 0);
    EXPECT_EQ(out[14], c.sectors);
  }
  // 257 bytes: the second sector's tail keeps bytes 1..255 of the first sector.
  WriteBytes(dir_ / "s.bin", Counting(257));
  ASSERT_EQ(RunTool(dir_, {"s.bin", "s.$c"}).exitCode, 0);
  const Bytes src = Counting(257);
  const Bytes out = ReadAll(dir_ / "s.$c");
  EXPECT_EQ(out[17 + 256], src[256]);
  EXPECT_TRUE(std::equal(src.begin() + 1, src.begin() + 256, out.begin() + 17 + 257));
}

TEST_F(Converter, ShortSourceIsPaddedWithZeroBytes) {
  WriteBytes(dir_ / "s.bin", Counting(10));
  ASSERT_EQ(RunTool(dir_, {"s.bin", "s.$c"}).exitCode, 0);
  const Bytes out = ReadAll(dir_ / "s.$c");
  ASSERT_EQ(out.size(), 273u);
  for (std::size_t i = 17 + 10; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST_F(Converter, SourceTooLargeForOneFileIsRefused) {
  WriteBytes(dir_ / "big.bin", Counting(65281));
  ToolRun r = RunTool(dir_, {"big.bin", "big.$c"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.out.find("65280"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(Dos(dir_ / "big.$c")));
}

TEST_F(Converter, NonAsciiHostNamesAreFound) {
  WriteBytes(dir_ / "caf\xC3\xA9.bin", Counting(10));
  ToolRun r = RunTool(dir_, {"caf\xC3\xA9.bin", "out"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadAll(dir_ / "out").size(), 273u);
}

TEST_F(Converter, MissingSourceEndsWithTheDosErrorNumber) {
  ToolRun r = RunTool(dir_, {"nothere.bin", "out"});
  EXPECT_EQ(r.exitCode, 2);  // file not found
  EXPECT_NE(r.out.find("nothere.bin"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(Dos(dir_ / "out")));
}

TEST_F(Converter, FullDiskIsReportedAndEndsNonzero) {
  WriteBytes(dir_ / "s.bin", Counting(5000));
  ToolRun r = RunTool(dir_, {"s.bin", "s.$c"}, 1024);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.out.find("Run-time error"), std::string::npos) << r.out;
  EXPECT_LE(fs::file_size(Dos(dir_ / "s.$c")), 1024u);
}

TEST_F(Converter, LinksOutOfTheDriveAreNotFollowed) {
  const fs::path root = dir_ / "c", outside = dir_ / "outside";
  fs::create_directories(root);
  fs::create_directories(outside);
  WriteBytes(root / "s.bin", Counting(10));
  WriteBytes(outside / "keep.bin", Counting(3));
  fs::create_symlink(outside / "keep.bin", root / "KEEP.$C");
  fs::create_symlink(outside / "new.bin", root / "NEW.$C");
  fs::create_symlink(outside, root / "OUT");
  fs::create_symlink(root / "s.bin", root / "IN.BIN");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"s.bin", "KEEP.$C"},
                                               {"s.bin", "NEW.$C"},
                                               {"s.bin", "OUT\\X.$C"},
                                               {"OUT\\KEEP.BIN", "Y.$C"}}) {
    ToolRun r = RunTool(root, args, 0, root);
    EXPECT_NE(r.exitCode, 0) << args[1] << ": " << r.out;
  }
  EXPECT_EQ(ReadAll(outside / "keep.bin"), Counting(3));
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(root / "Y.$C"));
  // A link that stays inside the drive is an ordinary name.
  ToolRun r = RunTool(root, {"IN.BIN", "in.$c"}, 0, root);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadAll(root / "IN.$C").size(), 273u);
}

}  // namespace
