// Every program's command line as a user or a script meets it: the standard options,
// the programs' own messages for wrong arguments, refused settings, words with blanks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/trvol/images.h"
#include "tests/support/files.h"

namespace tol::cli {
namespace {

namespace fs = std::filesystem;
using test_support::Quote;
using test_support::RunResult;
using trdisk::testing::TempDir;

const char* const kPrograms[] = {"tolvar", "tolfmt", "trtest", "tolvwrap", "vandor"};

std::string Binary(const std::string& name) { return std::string(TOL_BINARY_DIR) + "/" + name + "/" + name; }

struct CommandLine : ::testing::Test {
  RunResult Run(const std::string& program, const std::string& args, const std::string& input = "",
                const std::map<std::string, std::string>& env = {}) {
    return test_support::Run(dir.path(), Binary(program), args, input, env);
  }
  TempDir dir;
};

TEST_F(CommandLine, HelpAndVersionOnStandardOutput) {
  for (const std::string p : kPrograms) {
    SCOPED_TRACE(p);
    const RunResult help = Run(p, "--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: " + p + " ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find(p + " --help | --version\n"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    const RunResult version = Run(p, "--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex(p + " \\(tolvar suite\\) [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.out;
    EXPECT_EQ(version.err, "");
  }
  // tolvar takes its options anywhere before "--", and -h as well.
  EXPECT_EQ(Run("tolvar", "-h").out.rfind("usage: tolvar ", 0), 0u);
  EXPECT_EQ(Run("tolvar", "x.trd --version").exitCode, 0);
}

// The six programs share the version line, and every help text, toldisk's per-command
// ones included, reads on an 80-column terminal without a wrapped line.
TEST_F(CommandLine, EveryHelpFitsEightyColumnsAndEveryVersionLineIsTheSuites) {
  std::vector<std::pair<std::string, std::string>> helps;
  for (const std::string p : {"tolvar", "tolfmt", "trtest", "tolvwrap", "vandor", "toldisk"}) {
    helps.emplace_back(p, "--help");
    const RunResult version = Run(p, "--version");
    EXPECT_EQ(version.exitCode, 0) << p;
    EXPECT_TRUE(std::regex_match(version.out, std::regex(p + " \\(tolvar suite\\) [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.out;
  }
  const RunResult toldisk = Run("toldisk", "--help");
  std::istringstream commands(toldisk.out);
  std::smatch m;
  for (std::string line; std::getline(commands, line);)
    if (std::regex_search(line, m, std::regex("^  ([a-z]+) "))) helps.emplace_back("toldisk", m[1].str() + " --help");
  EXPECT_GT(helps.size(), 10u) << toldisk.out;
  for (const auto& [program, args] : helps) {
    const RunResult help = Run(program, args);
    EXPECT_EQ(help.exitCode, 0) << program << " " << args;
    EXPECT_FALSE(help.out.empty()) << program << " " << args;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);)
      EXPECT_LE(line.size(), 80u) << program << " " << args << ": " << line;
  }
}

TEST_F(CommandLine, WrongArgumentsKeepEachProgramsOwnMessage) {
  dir.WriteFile("s.bin", "abc");
  struct Case {
    const char* program;
    const char* args;
    int exitCode;
    const char* out;  // expected on standard output (or, for tolvar, standard error)
  } cases[] = {
      // Only the first argument is an option; elsewhere --help is a word of the program.
      {"tolfmt", "-h", 0, "Usage:\n  tolfmt d: [/MAX] [/40S] [/40D] [/80S] [/80D]\n"},
      {"tolfmt", "A: --help", 0, "Usage:\n  tolfmt d: [/MAX] [/40S] [/40D] [/80S] [/80D]\n"},
      {"tolvwrap", "", 0,
       " TOLVWRAP file transformer\n\n Usage: TOLVWRAP  sourcefile  destfile  [betafilename] [ext] [startadr]\n"},
      {"tolvwrap", "s.bin", 0, " TOLVWRAP file transformer\n\n error destfile\n"},
      {"tolvwrap", "s.bin --help", 0, nullptr},  // a destination file named --help
      {"tolvar", "-x", 1, "tolvar: no such image file: -x\n"},
      {"tolvar", "-- --help", 1, "tolvar: no such image file: --help\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    const RunResult r = Run(c.program, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    if (c.out != nullptr) {
      EXPECT_EQ(std::string(c.program) == "tolvar" ? r.err : r.out, c.out);
    }
  }
  EXPECT_TRUE(fs::exists(dir / "--HELP")) << "tolvwrap wrote the file it was asked for";
  EXPECT_FALSE(fs::exists(dir / "A")) << "tolfmt formatted nothing";
}

// A setting the program cannot use: each program stops before it touches a disk or a file,
// names the variable, and ends with exit code 1.
TEST_F(CommandLine, UnusableSettingsAreRefusedByEveryProgram) {
  dir.WriteFile("s.bin", std::string(300, 'x'));
  dir.WriteFile("plain", "not a directory");
  const std::string image = dir / "new.trd";
  struct Setting {
    std::map<std::string, std::string> env;
    const char* named;
  } settings[] = {
      {{{"TOLVAR_A_TYPE", "720"}}, "TOLVAR_A_TYPE"},
      {{{"TOLVAR_A_TYPE", "1.2m "}}, "TOLVAR_A_TYPE"},
      {{{"TOLVAR_A_FAULTS", "crc:17,bogus"}}, "TOLVAR_A_FAULTS"},
      {{{"TOLVAR_E", dir / "missing"}}, "TOLVAR_E"},
      {{{"TOLVAR_B", dir / "missing/"}}, "TOLVAR_B"},
      {{{"TOLVAR_G", dir / "plain"}}, "TOLVAR_G"},
      {{{"TOLVAR_VERIFY", "sometimes"}}, "TOLVAR_VERIFY"},
      {{{"TOLVAR_MONO", "2"}}, "TOLVAR_MONO"},
      {{{"TOLVAR_B", "b.trd"}, {"TOLVAR_B_TYPE", "none"}}, "TOLVAR_B"},
  };
  struct Program {
    const char* name;
    const char* args;
    const char* input;
  } programs[] = {
      {"tolvar", "", ""},
      {"tolfmt", "A: /80D", "NAME\nN\n"},
      {"trtest", "", "7\nY\n0\n"},
      {"tolvwrap", "s.bin 'out.$c'", ""},
      {"vandor", "SAVE 1 OUT.COM", ""},
  };
  for (const Setting& s : settings) {
    for (const Program& p : programs) {
      SCOPED_TRACE(std::string(p.name) + " with " + s.named + "=" + s.env.begin()->second);
      std::map<std::string, std::string> env = s.env;
      env.emplace("TOLVAR_A", image);
      env.emplace("TERM", "xterm");
      const RunResult r = Run(p.name, p.args, p.input, env);
      EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
      EXPECT_NE(r.err.find(std::string(p.name) + ": " + s.named), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(image)) << "no disk was formatted";
      EXPECT_FALSE(fs::exists(dir / "OUT.$C")) << "no file was written";
      EXPECT_FALSE(fs::exists(dir / "OUT.COM")) << "no file was written";
    }
  }
  // The CP/M emulator's own settings.
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"TOLVAR_CPM_AC", "intel"},
                                    {"TOLVAR_CPM_CPU", "6502"}}) {
    const RunResult r = Run("vandor", "SAVE 1 OUT.COM", "", {{name, value}});
    EXPECT_EQ(r.exitCode, 1) << name;
    EXPECT_NE(r.err.find("vandor: " + name + ": "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "OUT.COM")) << name;
  }
}

TEST_F(CommandLine, UsableSettingsStillWork) {
  // The same programs with good values do their work (so the refusals above are the values').
  const std::string image = dir / "new.trd";
  const std::map<std::string, std::string> env = {{"TOLVAR_A", image}, {"TOLVAR_A_TYPE", "360k"},
                                                  {"TOLVAR_VERIFY", "off"}, {"TOLVAR_MONO", "YES"},
                                                  {"TOLVAR_E", dir / ""}};
  const RunResult f = Run("tolfmt", "A: /40S", "NAME\nN\n", env);
  EXPECT_EQ(f.exitCode, 0) << f.out << f.err;
  EXPECT_EQ(f.err, "");
  EXPECT_EQ(fs::file_size(image), 163840u);
}

TEST_F(CommandLine, ArgumentsAreTheShellsWords) {
  dir.WriteFile("my file.bin", "hello");
  dir.WriteFile("a,b.bin", "comma");
  fs::create_directory(dir / "sub dir");
  dir.WriteFile("sub dir/long name.bin", std::string(300, 'z'));
  struct Case {
    std::string args;
    std::string made;       // the archive file it writes
    std::size_t dataBytes;  // the source's length in its header
  } cases[] = {
      {Quote("my file.bin") + " 'out1.$C'", "OUT1.$C", 5},
      {Quote(dir / "my file.bin") + " 'out2.$C'", "OUT2.$C", 5},  // absolute host name
      {Quote("a,b.bin") + " 'out3.$C'", "OUT3.$C", 5},
      {Quote(dir / "sub dir/long name.bin") + " 'out4.$C' name C 0", "OUT4.$C", 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = Run("tolvwrap", c.args, "", {{"TOLVAR_C", dir.path()}});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_TRUE(fs::exists(dir / c.made)) << r.out;
    const std::string archive = tol::test_support::SlurpText(dir / c.made);
    ASSERT_GE(archive.size(), 17u);
    EXPECT_EQ(static_cast<std::size_t>(static_cast<unsigned char>(archive[11]) |
                                       static_cast<unsigned char>(archive[12]) << 8),
              c.dataBytes);
  }
  // An empty argument is an empty word: here an empty type, which is not one character.
  dir.WriteFile("s.bin", "x");
  const RunResult empty = Run("tolvwrap", "s.bin 'out5.$C' name ''", "", {{"TOLVAR_C", dir.path()}});
  EXPECT_NE(empty.out.find(" error ext\n"), std::string::npos) << empty.out;
  // A host name outside every drive is not reached: started in C: = "sub dir", the
  // file above it is not there for DOS.
  const RunResult outside =
      test_support::Run(dir / "sub dir", Binary("tolvwrap"), Quote(dir / "my file.bin") + " 'out6.$C'",
                             "", {{"TOLVAR_C", dir / "sub dir"}});
  EXPECT_EQ(outside.exitCode, 3) << outside.out;  // DOS: path not found
  EXPECT_FALSE(fs::exists(dir / "sub dir/OUT6.$C"));
}

TEST_F(CommandLine, TrtestTakesAnImageNameWithBlanks) {
  const std::string image = dir / "my disk, 1.trd";
  const std::vector<std::uint8_t> bytes = trdisk::testing::FreshImage(4, "BLANKS");
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const RunResult r = Run("trtest", Quote(image), "4\n0\n");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("; ErrorCode  0\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tol::cli
