// The command processor: prompt, built-in commands, program loading and program ends,
// driven with typed lines on a temporary drive C:.
#include <gtest/gtest.h>

#include <string>

#include "tests/vandor/emulator_rig.h"

namespace tol::vandor {
namespace {


constexpr std::string_view prompt = "C:[cpm] ";

class SessionTest : public test::EmulatorTest {
 protected:
  // Runs a whole session on the typed lines; the output without the start-up lines.
  std::string Run(std::string_view typed, std::string_view tail = {}, int status = 0) {
    Start();
    return Continue(typed, tail, status);
  }
  void Start() {
    emu_->StartUp();
    EXPECT_EQ(keys_.Output(), "60K TPA\r\n\n");
    keys_.ClearOutput();
  }
  std::string Continue(std::string_view typed, std::string_view tail = {}, int status = 0) {
    keys_.Type(typed);
    EXPECT_EQ(emu_->Session(tail), status) << tail;
    return keys_.Output();
  }
};

TEST_F(SessionTest, DirListsFourToALine) {
  for (const char* n : {"FIRST.COM", "SECOND.COM", "X.TXT", "LONGNAME.DAT", "FIFTH"}) dir_.WriteFile(n, "");
  const std::string out = Run("dir\rDIR *.COM\rDIR Q*\r");
  const std::string all =
      "C| FIFTH        | FIRST    COM | LONGNAME DAT | SECOND   COM\r\n"
      "C| X        TXT \r\n";
  EXPECT_EQ(out, std::string(prompt) + "dir\r\n" + all + std::string(prompt) + "DIR *.COM\r\n" +
                     "C| FIRST    COM | SECOND   COM \r\n" + std::string(prompt) + "DIR Q*\r\n" +
                     "<<File not found>>\r\n" + std::string(prompt) + "\r\n");
}

TEST_F(SessionTest, CommandNamesAndDrives) {
  dir_.WriteFile("PROG.COM", "\xC9");  // RET: back to 0000h, the warm boot
  const std::string out = Run("DIRX\rPROG.BAS\r   \r\rB:\rq:X\rA*\r");
  EXPECT_EQ(out, std::string(prompt) + "DIRX\r\n<<File not found>>\r\n\r\n" +  //
                     std::string(prompt) + "PROG.BAS\r\n\r\n" +                  //
                     std::string(prompt) + "   \r\n" + std::string(prompt) + "\r\n" + std::string(prompt) + "B:\r\n" +
                     "B:[cpm] q:X\r\n<<Invalid drive specified>>\r\n\r\n" +  //
                     "B:[cpm] A*\r\n<<Invalid drive specified>>\r\n\r\n" + "B:[cpm] \r\n");
  EXPECT_EQ(dos_->CurrentDrive(), 2);  // the host's drive stays
}

TEST_F(SessionTest, SaveChecksItsCount) {
  Start();
  for (std::uint16_t i = 0; i < 0x300; ++i) emu_->Memory().write(static_cast<std::uint16_t>(0x100 + i), static_cast<std::uint8_t>(i * 7));
  const std::string out = Continue("SAVE 0 X\rSAVE 256 X\rSAVE X\rSAVE 3X\rSAVE 3 X\rSAVE 1\tB:Y.COM\r");
  const std::string improper = "<<Improper command format>>\r\n";
  EXPECT_EQ(out, std::string(prompt) + "SAVE 0 X\r\n" + improper + std::string(prompt) + "SAVE 256 X\r\n" + improper +
                     std::string(prompt) + "SAVE X\r\n" + improper + std::string(prompt) + "SAVE 3X\r\n" + improper +
                     std::string(prompt) + "SAVE 3 X\r\n" + std::string(prompt) + "SAVE 1  B:Y.COM\r\n" +
                     std::string(prompt) + "\r\n");
  const std::string saved = dir_.ReadFile("X");
  ASSERT_EQ(saved.size(), 768u);
  EXPECT_EQ(static_cast<std::uint8_t>(saved[5]), 35);
  EXPECT_EQ(dir_.ReadFile("b/Y.COM").size(), 256u);
}

TEST_F(SessionTest, RenameAndErase) {
  dir_.WriteFile("OLD.TXT", "1");
  dir_.WriteFile("b/OLD", "2");
  const std::string out = Run("REN NEW.TXT=OLD.TXT\rREN B:NEW=OLD\rREN B:NEW=A:OLD\rREN NEW OLD\rREN X=NONE\rERA NEW.TXT\rERA NEW.TXT\r");
  EXPECT_TRUE(dir_.Exists("b/NEW"));
  EXPECT_FALSE(dir_.Exists("NEW.TXT"));
  EXPECT_FALSE(dir_.Exists("OLD.TXT"));
  EXPECT_NE(out.find("REN B:NEW=A:OLD\r\n<<Improper command format>>\r\n"), std::string::npos);
  EXPECT_NE(out.find("REN NEW OLD\r\n<<Improper command format>>\r\n"), std::string::npos);
  EXPECT_NE(out.find("REN X=NONE\r\n<<File  exists or not found>>\r\n"), std::string::npos);
  EXPECT_NE(out.find("ERA NEW.TXT\r\n" + std::string(prompt) + "ERA NEW.TXT\r\n<<File not found>>\r\n"), std::string::npos);
}

TEST_F(SessionTest, TypeStopsEachRecordAtItsEndMark) {
  std::string text = "first" + std::string(1, '\x1A') + std::string(122, 'h') + "second\x1A" "after";
  dir_.WriteFile("T.TXT", text);
  const std::string out = Run("TYPE T.TXT\rTYPE NONE.TXT\r");
  EXPECT_EQ(out, std::string(prompt) + "TYPE T.TXT\r\nfirstsecond\r\n" + std::string(prompt) +
                     "TYPE NONE.TXT\r\n<<File not found>>\r\n" + std::string(prompt) + "\r\n");
}

TEST_F(SessionTest, CtrlCDuringTypeEndsTheCommand) {
  dir_.WriteFile("LONG.TXT", std::string(5000, 'L'));
  const std::string out = Run("TYPE LONG.TXT\r\x03");
  EXPECT_NE(out.find("^C\r\n\r\n" + std::string(prompt)), std::string::npos);
  EXPECT_LT(out.size(), 200u);
}

TEST_F(SessionTest, ProgramSizeLimit) {
  dir_.WriteFile("BIG.COM", "\xC9" + std::string(0xF005, '\0'));
  dir_.WriteFile("FITS.COM", "\xC9" + std::string(0xF004, '\0'));
  dir_.WriteFile("EMPTY.COM", "");
  const std::string out = Run("BIG\rFITS\rNONE\r");
  EXPECT_EQ(out, std::string(prompt) + "BIG\r\n<<Error reading file>>\r\n\r\n" + std::string(prompt) + "FITS\r\n\r\n" +
                     std::string(prompt) + "NONE\r\n<<File not found>>\r\n\r\n" + std::string(prompt) + "\r\n");
}

TEST_F(SessionTest, CommandTailAndDefaultFcbs) {
  dir_.WriteFile("PROG.COM", "\x76");  // HLT
  const std::string out = Run("prog a:file.txt b:out\r");
  EXPECT_NE(out.find("\r\n*Execution halted\r\n\r\n"), std::string::npos);
  EXPECT_EQ(emu_->Memory().read(0x80), 17);
  EXPECT_EQ(Text(0x81, 17), " A:FILE.TXT B:OUT");
  EXPECT_EQ(Text(0x5C, 12), "\x01" "FILE    TXT");
  EXPECT_EQ(Text(0x6C, 12), "\x02" "OUT        ");
}

// The default FCBs by CP/M 2.2's delimiters (blank = _ . : ; < >): + , / [ ] | are part of
// a name; the tail at 0081h stays as typed.
TEST_F(SessionTest, DefaultFcbsUseCpmDelimiters) {
  dir_.WriteFile("PROG.COM", "\xC9");
  const struct {
    const char* line;
    const char* first;
    const char* second;
  } cases[] = {
      {"PROG A+B.C D,E", "\0A+B     C  ", "\0D,E        "},
      {"PROG X $R/O", "\0X          ", "\0$R/O       "},
      {"PROG *.COM LONGFILENAME.TEXT", "\0????????COM", "\0LONGFILETEX"},
      {"PROG B:X*.C* [G3]", "\x02X???????C??", "\0[G3]       "},
      {"PROG B:=A:X", "\x02           ", "\0           "},
      {"PROG X;Y", "\0X          ", "\0           "},
  };
  for (const auto& c : cases) {
    keys_.ClearOutput();
    emu_ = std::make_unique<Emulator>(*dos_, *console_);
    Run(std::string(c.line) + "\r");
    EXPECT_EQ(Text(0x5C, 12), std::string(c.first, 12)) << c.line;
    EXPECT_EQ(Text(0x6C, 12), std::string(c.second, 12)) << c.line;
    const std::string tail = std::string(c.line).substr(4);
    EXPECT_EQ(Text(0x81, tail.size()), tail) << c.line;
  }
}

TEST_F(SessionTest, UserAreasAreRefusedButUserZero) {
  const std::string p(prompt);
  EXPECT_EQ(Run("USER 0\rUSER 3\rUSER\rUSER 16\r"),
            p + "USER 0\r\n" + p + "USER 3\r\n<<User areas not available: every file is in user 0>>\r\n" + p +
                "USER\r\n<<Improper command format>>\r\n" + p + "USER 16\r\n<<Improper command format>>\r\n" + p +
                "\r\n");
}

// A batch in A:$$$.SUB, a record per line with the first line last: each prompt takes
// the last record off and runs it; a Ctrl-C waiting at a prompt ends the batch.
TEST_F(SessionTest, SubmitBatchRunsAndCtrlCEndsIt) {
  dir_.MakeDir("a");
  dos_ = test::MakeDos(dir_.path(), {{"TOLVAR_A", dir_ / "a/"}});
  const auto record = [](const std::string& line) {
    std::string r(128, '\0');
    r[0] = static_cast<char>(line.size());
    r.replace(1, line.size(), line);
    return r;
  };
  const std::string batch = record("ERA Y") + record("TYPE X");
  const std::string p(prompt);
  for (const bool interrupted : {false, true}) {
    dir_.WriteFile("a/$$$.SUB", batch);
    dir_.WriteFile("X", "x-text");
    dir_.WriteFile("Y", "");
    keys_.ClearOutput();
    console_ = std::make_unique<dos::DosConsole>(keys_);
    emu_ = std::make_unique<Emulator>(*dos_, *console_);
    const std::string out = Run(interrupted ? "\x03" : "");
    if (interrupted) {
      // The prompt's own output sees the Ctrl-C (the host checks for it there).
      EXPECT_EQ(out, "C^C\r\n\r\n" + p + "\r\n");
      EXPECT_TRUE(dir_.Exists("Y"));
    } else {
      EXPECT_EQ(out, p + "TYPE X\r\nx-text\r\n" + p + "ERA Y\r\n" + p + "\r\n");
      EXPECT_FALSE(dir_.Exists("Y"));
    }
    EXPECT_FALSE(dir_.Exists("a/$$$.SUB"));
  }
}

TEST_F(SessionTest, CommandLineModeReturnsAfterAProgramOnly) {
  dir_.WriteFile("PROG.COM", std::string("\0\xED", 2));  // NOP, then no 8080 opcode
  EXPECT_EQ(Run("DIR\r", " PROG", exitIllegalOpcode),
            "\a\r\nIllegal OP code detected\r\nOpcode EDh at 0101h\r\n\r\n");
}

// How the program ended is the exit status when vandor returns to the shell.
TEST_F(SessionTest, ExitStatusTellsHowTheCommandEnded) {
  dir_.WriteFile("FINE.COM", "\xC9");               // RET
  dir_.WriteFile("STOP.COM", "\x76");               // HLT
  dir_.WriteFile("HUGE.COM", std::string(0xF006, '\0'));
  const struct {
    const char* tail;
    int status;
    const char* message;
  } cases[] = {
      {" FINE", 0, ""},
      {" STOP", exitHalted, "*Execution halted"},
      {" NOTHERE", exitNoProgram, "<<File not found>>"},
      {" Q:FINE", exitBadDrive, "<<Invalid drive specified>>"},
      {" HUGE", exitNotLoaded, "<<Error reading file>>"},
  };
  for (const auto& c : cases) {
    keys_.ClearOutput();
    emu_ = std::make_unique<Emulator>(*dos_, *console_);
    EXPECT_NE(Run("", c.tail, c.status).find(c.message), std::string::npos) << c.tail << keys_.Output();
  }
}

TEST_F(SessionTest, CommandLineBuiltinGoesOnInteractively) {
  dir_.WriteFile("PROG.COM", "\xC9");
  dir_.WriteFile("OTHER.COM", "\xC9");
  EXPECT_EQ(Run("PROG\rOTHER\r", " DIR PROG.COM"),
            "C| PROG     COM \r\n" + std::string(prompt) + "PROG\r\n\r\n");
}

TEST_F(SessionTest, WarmBootRestoresPageZeroForTheNextProgram) {
  // MVI A,76h; STA 0000h; STA 0005h; JMP F203h
  dir_.WriteFile("WRECK.COM", std::string("\x3E\x76\x32\x00\x00\x32\x05\x00\xC3\x03\xF2", 11));
  // LDA 0000h; CPI C3h; JNZ bad; RET; bad: HLT
  dir_.WriteFile("CHECK.COM", std::string("\x3A\x00\x00\xFE\xC3\xC2\x0A\x01\xC9\x00\x76", 11));
  const std::string out = Run("WRECK\rCHECK\r");
  EXPECT_EQ(out.find("halted"), std::string::npos);
  EXPECT_EQ(emu_->Memory().read(0x0005), 0xC3);
}

TEST_F(SessionTest, DosCommandAndEndOfInput) {
  EXPECT_EQ(Run("DOS\rDIR\r"), std::string(prompt) + "DOS\r\n");
  keys_.ClearOutput();
}

TEST_F(SessionTest, ProgramWaitingForAKeyEndsAtTheEndOfInput) {
  // CALL F209h (CONIN) for ever.
  dir_.WriteFile("WAIT.COM", std::string("\xCD\x09\xF2\xC3\x00\x01", 6));
  // Poll CONST for ever.
  dir_.WriteFile("POLL.COM", std::string("\xCD\x06\xF2\xC3\x00\x01", 6));
  EXPECT_EQ(Run("WAIT\r"), std::string(prompt) + "WAIT\r\n\r\n");
  emu_ = std::make_unique<Emulator>(*dos_, *console_);
  keys_.ClearOutput();
  EXPECT_EQ(Run("POLL\r"), std::string(prompt) + "POLL\r\n\r\n");
}

}  // namespace
}  // namespace tol::vandor

namespace tol::vandor {
namespace {

TEST(TpaSizeTest, ThresholdsInParagraphs) {
  struct Case {
    std::uint32_t paragraphs;
    std::string_view text;
  };
  for (const Case c : {Case{0x3FF, ""}, Case{0x400, "28"}, Case{0xBFF, "28"}, Case{0xC00, "44"}, Case{0xFFF, "44"},
                       Case{0x1000, "60"}, Case{0xA000, "60"}}) {
    EXPECT_EQ(TpaSizeText(c.paragraphs), c.text) << c.paragraphs;
  }
}

}  // namespace
}  // namespace tol::vandor
