// Real CP/M programs through the real vandor binary, its console on pipes, each test in a
// temporary folder that is drive C:.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "driver.h"
#include "rig.h"
#include "tests/support/files.h"

namespace tol::vandor {
namespace {

using test::Driver;
using test::TempDir;
using test::WithoutCr;
using test_support::SlurpText;

const std::string prompt = "A:[cpm] ";

std::string CpmData() { return std::string(TOL_TESTDATA) + "/cpm"; }

// Lines of a recorded session after the line `command`, up to the next command line.
std::string TranscriptBlock(const std::string& transcript, const std::string& command) {
  std::istringstream in(SlurpText(CpmData() + "/transcripts/" + transcript));
  std::string line, block;
  bool inside = false;
  while (std::getline(in, line)) {
    if (inside && line.rfind("B>", 0) == 0) break;
    if (inside) block += line + "\n";
    if (line == "B>" + command) inside = true;
  }
  return block;
}

class ProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(CpmData())) GTEST_SKIP() << "CP/M test programs not found at " << CpmData();
  }
  // Copies files of the test material into the drive, writable.
  void Copy(const std::string& from, const std::string& as = {}) {
    const std::string target = dir_ / (as.empty() ? std::filesystem::path(from).filename().string() : as);
    std::filesystem::copy_file(CpmData() + "/" + from, target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(target, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  }
  // Types a command at the prompt and returns what it printed up to the next prompt.
  std::string Command(Driver& d, const std::string& line) {
    d.Send(line + "\r");
    EXPECT_TRUE(d.Expect(line + "\r\n")) << line << "\n" << d.Rest();
    EXPECT_TRUE(d.Expect(prompt)) << line << "\n" << d.Rest();
    return WithoutCr(d.Before());
  }
  void Quit(Driver& d) {
    d.Send("DOS\r");
    EXPECT_EQ(d.Wait(), 0);
  }

  TempDir dir_;
};

TEST_F(ProgramsTest, AssembleLoadAndDump) {
  for (const char* f : {"ASM.COM", "LOAD.COM", "DUMP.ASM"}) Copy(std::string("cpm22/") + f);
  Copy("cpm22/DUMP.COM", "SHIPPED.COM");
  Driver d(dir_.path());
  ASSERT_TRUE(d.Expect("60K TPA\r\n\n" + prompt));
  EXPECT_EQ(Command(d, "ASM DUMP"), TranscriptBlock("util.transcript.txt", "ASM DUMP"));
  EXPECT_EQ(Command(d, "TYPE DUMP.PRN"), TranscriptBlock("util.transcript.txt", "TYPE DUMP.PRN"));
  EXPECT_EQ(Command(d, "LOAD DUMP"), TranscriptBlock("util.transcript.txt", "LOAD DUMP"));
  ASSERT_TRUE(dir_.Exists("DUMP.COM"));
  EXPECT_EQ(Command(d, "DUMP DUMP.COM"), TranscriptBlock("util.transcript.txt", "DUMP DUMP.COM"));
  // The new DUMP dumps a file as the shipped one does.
  EXPECT_EQ(Command(d, "DUMP DUMP.ASM"), Command(d, "SHIPPED DUMP.ASM"));
  Quit(d);
}

TEST_F(ProgramsTest, PipCopiesAndLists) {
  for (const char* f : {"PIP.COM", "DUMP.COM", "DUMP.ASM"}) Copy(std::string("cpm22/") + f);
  Driver d(dir_.path());
  ASSERT_TRUE(d.Expect(prompt));
  EXPECT_EQ(Command(d, "PIP DUMP2.COM=DUMP.COM[V]"), TranscriptBlock("util.transcript.txt", "PIP DUMP2.COM=DUMP.COM[V]"));
  EXPECT_EQ(dir_.ReadFile("DUMP2.COM"), dir_.ReadFile("DUMP.COM"));
  EXPECT_EQ(Command(d, "PIP CON:=DUMP.ASM[L]"), TranscriptBlock("util.transcript.txt", "PIP CON:=DUMP.ASM[L]"));
  Quit(d);
}

TEST_F(ProgramsTest, EdEditsAFileFromAScript) {
  Copy("cpm22/ED.COM");
  Driver d(dir_.path());
  ASSERT_TRUE(d.Expect(prompt));
  d.Send("ED NEW.TXT\r");
  ASSERT_TRUE(d.Expect("NEW FILE"));
  ASSERT_TRUE(d.Expect("*"));
  d.Send("I\r");
  ASSERT_TRUE(d.Expect("1:  "));
  d.Send("HELLO FROM ED\r");
  ASSERT_TRUE(d.Expect("2:  "));
  d.Send("SECOND LINE\r");
  ASSERT_TRUE(d.Expect("3:  "));
  d.Send("\x1a");
  ASSERT_TRUE(d.Expect("*"));
  d.Send("E\r");
  ASSERT_TRUE(d.Expect(prompt));
  EXPECT_EQ(dir_.ReadFile("NEW.TXT").substr(0, 28), "HELLO FROM ED\r\nSECOND LINE\r\n");
  EXPECT_EQ(Command(d, "TYPE NEW.TXT"), TranscriptBlock("util.transcript.txt", "TYPE NEW.TXT"));
  Quit(d);
}

TEST_F(ProgramsTest, MbasicRunsSavesListsAndKills) {
  Copy("mbasic/MBASIC.COM");
  Driver d(dir_.path());
  ASSERT_TRUE(d.Expect(prompt));
  d.Send("MBASIC\r");
  ASSERT_TRUE(d.Expect("Ok\r\n"));
  EXPECT_NE(d.Before().find("36152 Bytes free"), std::string::npos) << d.Before();
  const std::vector<std::string> program = {
      "10 FOR I=1 TO 5:PRINT I;I*I;SQR(I):NEXT",
      "20 A$=\"HELLO\":PRINT LEFT$(A$,3);LEN(A$);MID$(A$,2,2);ASC(A$)",
      "30 PRINT 1/3, 2^10, INT(-3.5), 7 MOD 3",
  };
  for (const auto& line : program) {
    d.Send(line + "\r");
    ASSERT_TRUE(d.Expect(line + "\r\n"));
  }
  auto basic = [&](const std::string& line) {
    d.Send(line + "\r");
    EXPECT_TRUE(d.Expect(line + "\r\n")) << line;
    EXPECT_TRUE(d.Expect("Ok\r\n")) << line << d.Rest();
    return WithoutCr(d.Before());
  };
  EXPECT_EQ(basic("RUN"),
            " 1  1  1 \n 2  4  1.41421 \n 3  9  1.73205 \n 4  16  2 \n 5  25  2.23607 \nHEL 5 EL 72 \n"
            " .333333       1024         -4             1 \n");
  EXPECT_EQ(basic("SAVE \"TEST\",A"), "");
  EXPECT_TRUE(dir_.Exists("TEST.BAS"));
  EXPECT_NE(basic("FILES").find("TEST    .BAS"), std::string::npos);
  basic("NEW");
  basic("LOAD \"TEST\"");
  EXPECT_EQ(basic("LIST"), program[0] + "\n" + program[1] + "\n" + program[2] + "\n");
  basic("KILL \"TEST.BAS\"");
  EXPECT_FALSE(dir_.Exists("TEST.BAS"));
  d.Send("SYSTEM\r");
  ASSERT_TRUE(d.Expect(prompt));
  Quit(d);
}

TEST_F(ProgramsTest, DdtDumpsAndDisassemblesTheLoadedDump) {
  for (const char* f : {"ASM.COM", "LOAD.COM", "DUMP.ASM", "DDT.COM"}) Copy(std::string("cpm22/") + f);
  Driver d(dir_.path());
  ASSERT_TRUE(d.Expect(prompt));
  Command(d, "ASM DUMP");
  Command(d, "LOAD DUMP");
  const std::size_t start = d.Output().size();
  d.Send("DDT DUMP.COM\r");
  for (const char* line : {"D100,13F\r", "L100\r", "G0\r"}) {
    ASSERT_TRUE(d.Expect("\r\n-")) << d.Rest();
    d.Send(line);
  }
  ASSERT_TRUE(d.Expect(prompt));
  const std::string session = WithoutCr(d.Output().substr(start));
  EXPECT_EQ(session, "DDT DUMP.COM\n" + TranscriptBlock("util.transcript.txt", "DDT DUMP.COM") + prompt);
  Quit(d);
}

// STAT reads the directory entries (sizes), the parameter block and the allocation vector
// (free space); the figures follow from 2 KB blocks on an 8 MB disk.
TEST_F(ProgramsTest, StatShowsSizesAndTheDisk) {
  Copy("cpm22/STAT.COM");
  dir_.WriteFile("ONE.DAT", std::string(5000, '1'));   // 40 records, 3 blocks
  dir_.WriteFile("BIG.DAT", std::string(20000, 'b'));  // 157 records in 2 extents, 10 blocks
  struct statvfs fs {};
  ASSERT_EQ(statvfs(dir_.path().c_str(), &fs), 0);
  if (std::uint64_t{fs.f_bavail} * fs.f_frsize < 16u << 20) GTEST_SKIP() << "less than 16 MB free on the host";
  Driver d(dir_.path());
  ASSERT_TRUE(d.Expect(prompt));
  // 8192K, less 32K of directory and 16 blocks of files.
  EXPECT_EQ(Command(d, "STAT"), "A: R/W, Space: 8128k\n\n\n");
  EXPECT_EQ(Command(d, "STAT *.*"),
            "\n Recs  Bytes  Ext Acc\n"
            "  157    20k    2 R/W A:BIG.DAT\n"
            "   40     6k    1 R/W A:ONE.DAT\n"
            "   41     6k    1 R/W A:STAT.COM\n"
            "Bytes Remaining On A: 8128k\n\n");
  const std::string disk = Command(d, "STAT DSK:");
  for (const char* line : {"    A: Drive Characteristics\n", "65536: 128 Byte Record Capacity\n",
                           " 8192: Kilobyte Drive  Capacity\n", " 1024: 32  Byte Directory Entries\n",
                           "  128: Records/ Extent\n", "   16: Records/ Block\n"}) {
    EXPECT_NE(disk.find(line), std::string::npos) << line << disk;
  }
  EXPECT_EQ(Command(d, "STAT USR:"), "\nActive User : 0\nActive Files: 0\n");  // user 0 has files
  Quit(d);
}

// A whole script sent at once, as a shell pipe does: each line reaches the program when
// it asks for input, so neither MBASIC's nor DDT's checks for a key in the middle of
// their work take the start of the next line.
TEST_F(ProgramsTest, ScriptsThroughAPipeGiveWhatTypingGives) {
  Copy("mbasic/MBASIC.COM");
  Copy("cpm22/DDT.COM");
  Copy("cpm22/DUMP.COM");
  Driver basic(dir_.path(), {"MBASIC"});
  basic.Send("PRINT 1+1\nFOR I=1 TO 2000:NEXT:PRINT 5\nPRINT 2*3\nSYSTEM\n");
  basic.CloseInput();
  EXPECT_EQ(basic.Wait(), 0);
  EXPECT_NE(WithoutCr(basic.Output()).find("Ok\nPRINT 1+1\n 2 \nOk\nFOR I=1 TO 2000:NEXT:PRINT 5\n 5 \nOk\n"
                                           "PRINT 2*3\n 6 \nOk\nSYSTEM\n"),
            std::string::npos)
      << basic.Output();
  Driver ddt(dir_.path(), {"DDT", "DUMP.COM"});
  // DDT ends a listing with the mnemonic of the instruction at the end address.
  ddt.Send("l100,107\nd100,10f\ng0\n");
  ddt.CloseInput();
  EXPECT_EQ(ddt.Wait(), 0);
  EXPECT_NE(WithoutCr(ddt.Output()).find("-l100,107\n  0100  LXI  H,0000\n  0103  DAD  SP\n  0104  SHLD 0215\n  0107  LXI  SP,\n"
                                         "-d100,10f\n0100 21 00 00 39 22 15 02 31 57 02 CD C1 01 FE FF C2"),
            std::string::npos)
      << ddt.Output();
}

// MBASIC's LPRINT goes through the BIOS LIST entry: to the file TOLVAR_CPM_LIST names, or
// nowhere, and never a warning on the screen.
TEST_F(ProgramsTest, MbasicLprintGoesToTheListFile) {
  Copy("mbasic/MBASIC.COM");
  for (const bool listed : {true, false}) {
    std::map<std::string, std::string> env;
    if (listed) env["TOLVAR_CPM_LIST"] = dir_ / "printer.txt";
    Driver d(dir_.path(), {"MBASIC"}, env);
    d.Send("LPRINT \"PAPER\";2+2\nSYSTEM\n");
    d.CloseInput();
    EXPECT_EQ(d.Wait(), 0);
    EXPECT_EQ(d.Output().find("Warning"), std::string::npos) << d.Output();
    EXPECT_NE(d.Output().find("LPRINT \"PAPER\";2+2\r\nOk\r\n"), std::string::npos) << d.Output();
  }
  EXPECT_EQ(dir_.ReadFile("printer.txt"), "PAPER 4 \r\n");
}

TEST_F(ProgramsTest, Z80ProgramsStopAtTheirFirstZ80Opcode) {
  // Where the material's README says each one stops; exit status 5.
  for (const auto& [f, where] : {std::pair{"TBASIC", "EDh at 041Eh"}, std::pair{"WS", "EDh at 02D9h"}}) {
    Copy(std::string("illegal/") + f + ".COM");
    Driver d(dir_.path(), {f});
    d.CloseInput();
    EXPECT_EQ(d.Wait(), 5) << f;
    const std::string out = d.Output();
    EXPECT_NE(out.find(std::string("\a\r\nIllegal OP code detected\r\nOpcode ") + where + "\r\n\r\n"), std::string::npos)
        << f << out;
  }
}

TEST_F(ProgramsTest, CpuTestsPrintTheirSuccessLines) {
  struct Case {
    const char* program;
    const char* success;
  };
  for (const Case c : {Case{"TST8080", "CPU IS OPERATIONAL"}, Case{"8080PRE", "8080 Preliminary tests complete"}}) {
    Copy(std::string("cputests/") + c.program + ".COM");
    Driver d(dir_.path(), {c.program});
    d.CloseInput();
    EXPECT_EQ(d.Wait(), 0) << c.program;
    EXPECT_NE(d.Output().find(c.success), std::string::npos) << c.program << "\n" << d.Output();
    const std::string sheet = SlurpText(CpmData() + "/cputests/" + c.program + ".datasheet.txt");
    EXPECT_NE(WithoutCr(d.Output()).find(WithoutCr(sheet)), std::string::npos) << c.program;
  }
}

TEST_F(ProgramsTest, CputestPassesWithDataSheetFlags) {
  Copy("cputests/CPUTEST.COM");
  Driver d(dir_.path(), {"CPUTEST"}, {{"TOLVAR_CPM_AC", "datasheet"}});
  d.CloseInput();
  EXPECT_EQ(d.Wait(60000), 0);
  EXPECT_NE(d.Output().find("CPU TESTS OK"), std::string::npos) << d.Output();
}

TEST_F(ProgramsTest, CtrlCStopsAnMbasicProgramWithOneCaretC) {
  Copy("mbasic/MBASIC.COM");
  Driver d(dir_.path());
  ASSERT_TRUE(d.Expect(prompt));
  d.Send("MBASIC\r");
  ASSERT_TRUE(d.Expect("Ok\r\n"));
  d.Send("10 GOTO 10\r");
  ASSERT_TRUE(d.Expect("10 GOTO 10\r\n"));
  d.Send("RUN\r");
  ASSERT_TRUE(d.Expect("RUN\r\n"));
  usleep(200000);  // the program is running
  d.Send("\x03");
  ASSERT_TRUE(d.Expect("Break in 10\r\nOk\r\n")) << d.Rest();
  EXPECT_EQ(d.Before(), "^C\r\n");
  d.Send("SYSTEM\r");
  ASSERT_TRUE(d.Expect(prompt));
  Quit(d);
}

// Host text files rarely fill their last record: the rest of it reads as 1Ah, where
// CP/M's own files have their end-of-text mark.
// SUBMIT writes $$$.SUB (a record per line, the last line first); the command processor
// runs it a line at a time at its prompts, echoing each, and removes it when done.
TEST_F(ProgramsTest, SubmitRunsAThreeLineBatchInOrder) {
  Copy("cpm22/SUBMIT.COM");
  dir_.WriteFile("JOB.SUB", "DIR N*.*\r\nTYPE $1.TXT\r\nERA X\r\n");  // no end mark
  dir_.WriteFile("NOTE.TXT", "hello\r\n");
  dir_.WriteFile("X", "");
  Driver d(dir_.path());
  ASSERT_TRUE(d.Expect(prompt));
  d.Send("SUBMIT JOB NOTE\r");
  ASSERT_TRUE(d.Expect(prompt + "DIR N*.*\r\nA| NOTE     TXT \r\n")) << d.Rest();
  ASSERT_TRUE(d.Expect(prompt + "TYPE NOTE.TXT\r\nhello\r\n\r\n")) << d.Rest();
  ASSERT_TRUE(d.Expect(prompt + "ERA X\r\n" + prompt)) << d.Rest();
  EXPECT_FALSE(dir_.Exists("X"));
  EXPECT_FALSE(dir_.Exists("$$$.SUB"));
  Quit(d);
  // From the shell's command line the batch runs too, and vandor then returns.
  dir_.WriteFile("X", "");
  Driver once(dir_.path(), {"SUBMIT", "JOB", "NOTE"});
  once.CloseInput();
  EXPECT_EQ(once.Wait(), 0);
  EXPECT_NE(WithoutCr(once.Output()).find(prompt + "TYPE NOTE.TXT\nhello\n\n" + prompt + "ERA X\n"),
            std::string::npos)
      << once.Output();
  EXPECT_FALSE(dir_.Exists("X"));
  EXPECT_FALSE(dir_.Exists("$$$.SUB"));
}

// XSUB hooks page zero and stays there (a program's RET goes back to the command processor
// without a warm boot); it gives DDT its input lines from the batch.
TEST_F(ProgramsTest, XsubFeedsTheProgramsOfABatch) {
  for (const char* f : {"SUBMIT.COM", "XSUB.COM", "DDT.COM", "DUMP.COM"}) Copy(std::string("cpm22/") + f);
  dir_.WriteFile("JOB.SUB", "XSUB\r\nDDT DUMP.COM\r\nD100,10F\r\nG0\r\nDIR D*.*\r\n");
  Driver d(dir_.path(), {"SUBMIT", "JOB"});
  d.CloseInput();
  EXPECT_EQ(d.Wait(), 0);
  const std::string out = WithoutCr(d.Output());
  EXPECT_NE(out.find(prompt + "DDT DUMP.COM\nDDT VERS 2.2\nNEXT  PC\n0300 0100\n-D100,10F\n\n"
                              "0100 21 00 00 39 22 15 02 31 57 02 CD C1 01 FE FF C2 !..9\"..1W.......\n-G0\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("(xsub active)\n" + prompt + "DIR D*.*\nA| DDT      COM | DUMP     COM \n"), std::string::npos) << out;
  EXPECT_FALSE(dir_.Exists("$$$.SUB"));
}

TEST_F(ProgramsTest, EdAppendsALineToAHostFileWithoutEndMark) {
  Copy("cpm22/ED.COM");
  const std::string text = "LINE ONE\r\nLINE TWO\r\nLINE THREE XY\r\n";  // 35 bytes, no ^Z
  dir_.WriteFile("NOTE.TXT", text);
  Driver d(dir_.path());
  ASSERT_TRUE(d.Expect(prompt));
  d.Send("ED NOTE.TXT\r");
  for (const char* line : {"#A\r", "-B\r", "I\r"}) {
    ASSERT_TRUE(d.Expect("*")) << d.Rest();
    d.Send(line);
  }
  ASSERT_TRUE(d.Expect("4:  ")) << d.Rest();
  d.Send("APPENDED\r");
  ASSERT_TRUE(d.Expect("5:  ")) << d.Rest();
  d.Send("\x1a");
  ASSERT_TRUE(d.Expect("*"));
  d.Send("E\r");
  ASSERT_TRUE(d.Expect(prompt));
  const std::string after = dir_.ReadFile("NOTE.TXT");
  EXPECT_EQ(after.find('\0'), std::string::npos);
  EXPECT_EQ(after.substr(0, after.find('\x1a')), text + "APPENDED\r\n");
  EXPECT_EQ(Command(d, "TYPE NOTE.TXT"), WithoutCr(text) + "APPENDED\n\n");
  Quit(d);
}

TEST_F(ProgramsTest, MbasicRenamesWithoutDriveLettersAndKnowsTheFileLength) {
  Copy("mbasic/MBASIC.COM");
  dir_.WriteFile("A.TXT", "hello\r\n");
  dir_.WriteFile("RND.DAT", std::string(256, 'r'));
  Driver d(dir_.path());
  ASSERT_TRUE(d.Expect(prompt));
  d.Send("MBASIC\r");
  ASSERT_TRUE(d.Expect("Ok\r\n"));
  auto basic = [&](const std::string& line) {
    d.Send(line + "\r");
    EXPECT_TRUE(d.Expect(line + "\r\n")) << line;
    EXPECT_TRUE(d.Expect("Ok\r\n")) << line << d.Rest();
    return WithoutCr(d.Before());
  };
  EXPECT_EQ(basic("NAME \"A.TXT\" AS \"B.TXT\""), "");
  EXPECT_FALSE(dir_.Exists("A.TXT"));
  EXPECT_EQ(dir_.ReadFile("B.TXT"), "hello\r\n");
  EXPECT_EQ(basic("OPEN \"R\",#1,\"RND.DAT\":PRINT LOF(1):CLOSE"), " 2 \n");
  d.Send("SYSTEM\r");
  ASSERT_TRUE(d.Expect(prompt));
  Quit(d);
}

TEST_F(ProgramsTest, EndOfPipedInputEndsAProgramWaitingForAKey) {
  Copy("cpm22/ED.COM");
  Copy("mbasic/MBASIC.COM");
  for (const char* line : {"ED X.TXT\r", "MBASIC\r", ""}) {
    Driver d(dir_.path());
    d.Send(line);
    d.CloseInput();
    EXPECT_EQ(d.Wait(10000), 0) << line;
    const std::string out = d.Output();
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n") << line;
  }
}

}  // namespace
}  // namespace tol::vandor
