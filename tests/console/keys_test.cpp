// Terminal byte sequences to DOS key codes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/headless_backend.h"
#include "platform/console/keys.h"
#include "platform/console/stream_backend.h"
#include "tests/support/case_name.h"

namespace tol::console {
namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  Key key;
};

// Shown by the case's name where a test lists its parameter.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class KeyDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(KeyDecoding, WholeSequenceGivesOneKey) {
  const DecodeCase& c = GetParam();
  auto r = KeyDecoder::Decode(c.bytes, true);
  ASSERT_EQ(r.status, KeyDecoder::Status::key) << c.name;
  EXPECT_EQ(r.key, c.key) << c.name;
  EXPECT_EQ(r.consumed, c.bytes.size()) << c.name;
}

const DecodeCase kCases[] = {
    {"a", "a", CharKey('a')},
    {"Enter CR", "\r", CharKey(keyEnter)},
    {"Enter LF", "\n", CharKey(keyEnter)},
    {"Enter CRLF", "\r\n", CharKey(keyEnter)},
    {"Backspace DEL", "\x7f", CharKey(keyBackspace)},
    {"Backspace BS", "\x08", CharKey(keyBackspace)},
    {"Tab", "\t", CharKey(keyTab)},
    {"Shift-Tab", "\x1b[Z", ExtendedKey(scanShiftTab)},
    {"F1 ss3", "\x1bOP", ExtendedKey(scanF1)},
    {"F2 ss3", "\x1bOQ", ExtendedKey(0x3C)},
    {"F3 ss3", "\x1bOR", ExtendedKey(0x3D)},
    {"F4 ss3", "\x1bOS", ExtendedKey(0x3E)},
    {"F1 vt", "\x1b[11~", ExtendedKey(scanF1)},
    {"F1 linux", "\x1b[[A", ExtendedKey(scanF1)},
    {"F5 linux", "\x1b[[E", ExtendedKey(0x3F)},
    {"F5", "\x1b[15~", ExtendedKey(0x3F)},
    {"F6", "\x1b[17~", ExtendedKey(0x40)},
    {"F7", "\x1b[18~", ExtendedKey(0x41)},
    {"F8", "\x1b[19~", ExtendedKey(0x42)},
    {"F9", "\x1b[20~", ExtendedKey(0x43)},
    {"F10", "\x1b[21~", ExtendedKey(scanF10)},
    {"F11", "\x1b[23~", ExtendedKey(scanF11)},
    {"F12", "\x1b[24~", ExtendedKey(scanF12)},
    {"Up", "\x1b[A", ExtendedKey(scanUp)},
    {"Down", "\x1b[B", ExtendedKey(scanDown)},
    {"Right", "\x1b[C", ExtendedKey(scanRight)},
    {"Left", "\x1b[D", ExtendedKey(scanLeft)},
    {"Up app", "\x1bOA", ExtendedKey(scanUp)},
    {"Home xterm", "\x1b[H", ExtendedKey(scanHome)},
    {"Home app", "\x1bOH", ExtendedKey(scanHome)},
    {"Home tmux", "\x1b[1~", ExtendedKey(scanHome)},
    {"Home rxvt", "\x1b[7~", ExtendedKey(scanHome)},
    {"End xterm", "\x1b[F", ExtendedKey(scanEnd)},
    {"End tmux", "\x1b[4~", ExtendedKey(scanEnd)},
    {"End rxvt", "\x1b[8~", ExtendedKey(scanEnd)},
    {"Ins", "\x1b[2~", ExtendedKey(scanIns)},
    {"Del", "\x1b[3~", ExtendedKey(scanDel)},
    {"PgUp", "\x1b[5~", ExtendedKey(scanPgUp)},
    {"PgDn", "\x1b[6~", ExtendedKey(scanPgDn)},
    {"Shift-F1", "\x1b[1;2P", ExtendedKey(scanShiftF1)},
    {"Ctrl-F1", "\x1b[1;5P", ExtendedKey(scanCtrlF1)},
    {"Alt-F1", "\x1b[1;3P", ExtendedKey(scanAltF1)},
    {"Shift-F5", "\x1b[15;2~", ExtendedKey(0x58)},
    {"Ctrl-F10", "\x1b[21;5~", ExtendedKey(0x67)},
    {"Alt-F10", "\x1b[21;3~", ExtendedKey(0x71)},
    {"Ctrl-Shift-F2 as Ctrl", "\x1b[1;6Q", ExtendedKey(0x5F)},
    {"Ctrl-Left", "\x1b[1;5D", ExtendedKey(scanCtrlLeft)},
    {"Ctrl-Right", "\x1b[1;5C", ExtendedKey(scanCtrlRight)},
    {"Ctrl-Home", "\x1b[1;5H", ExtendedKey(scanCtrlHome)},
    {"Ctrl-PgDn", "\x1b[6;5~", ExtendedKey(scanCtrlPgDn)},
    {"Shift-Up as Up", "\x1b[1;2A", ExtendedKey(scanUp)},
    {"Alt-Up", "\x1b[1;3A", ExtendedKey(0x98)},
    {"Alt-Del", "\x1b[3;3~", ExtendedKey(0xA3)},
    {"Ctrl-Ins", "\x1b[2;5~", ExtendedKey(0x92)},
    {"Shift-F11", "\x1b[23;2~", ExtendedKey(scanShiftF11)},
    {"Ctrl-F12", "\x1b[24;5~", ExtendedKey(scanCtrlF12)},
    {"Alt-F12", "\x1b[24;3~", ExtendedKey(scanAltF12)},
    {"Shift-F1 ss3 digit", "\x1bO2P", ExtendedKey(scanShiftF1)},
    {"Ctrl-F4 ss3 digit", "\x1bO5S", ExtendedKey(0x61)},
    {"Alt-F2 ss3 1;3", "\x1bO1;3Q", ExtendedKey(0x69)},
    {"Shift-F3 rxvt/linux", "\x1b[25~", ExtendedKey(0x56)},
    {"Shift-F10 rxvt/linux", "\x1b[34~", ExtendedKey(0x5D)},
    {"Ctrl-F1 rxvt", "\x1b[11^", ExtendedKey(scanCtrlF1)},
    {"Ctrl-F10 rxvt", "\x1b[21^", ExtendedKey(0x67)},
    {"Ctrl-PgUp rxvt", "\x1b[5^", ExtendedKey(scanCtrlPgUp)},
    {"Shift-F11 rxvt", "\x1b[23$", ExtendedKey(scanShiftF11)},
    {"Shift-Del rxvt", "\x1b[3$", ExtendedKey(scanDel)},
    {"Shift-Up rxvt", "\x1b[a", ExtendedKey(scanUp)},
    {"Ctrl-Left rxvt", "\x1bOd", ExtendedKey(scanCtrlLeft)},
    {"Alt-a", "\x1b" "a", ExtendedKey(0x1E)},
    {"Alt-x", "\x1bx", ExtendedKey(0x2D)},
    {"Alt-Shift-X", "\x1bX", ExtendedKey(0x2D)},
    {"Alt-q", "\x1bq", ExtendedKey(0x10)},
    {"Alt-m", "\x1bm", ExtendedKey(0x32)},
    {"Alt-1", "\x1b" "1", ExtendedKey(0x78)},
    {"Alt-0", "\x1b" "0", ExtendedKey(0x81)},
    {"Alt-=", "\x1b=", ExtendedKey(0x83)},
    {"box char from UTF-8", "\xe2\x95\x90", CharKey(0xCD)},
    {"e acute from UTF-8", "\xc3\xa9", CharKey(0x82)},
};

INSTANTIATE_TEST_SUITE_P(Table, KeyDecoding, ::testing::ValuesIn(kCases), test_support::CaseName());

TEST(KeyDecoder, PrefixesWaitForMoreOrEndAsTheyStand) {
  EXPECT_EQ(KeyDecoder::Decode("\x1b", true).status, KeyDecoder::Status::incomplete);
  EXPECT_EQ(KeyDecoder::Decode("\x1b[1", true).status, KeyDecoder::Status::incomplete);
  EXPECT_EQ(KeyDecoder::Decode("\x1bO", true).status, KeyDecoder::Status::incomplete);
  EXPECT_EQ(KeyDecoder::Decode("\xe2\x95", true).status, KeyDecoder::Status::incomplete);
  auto lone = KeyDecoder::Decode("\x1b", false);
  EXPECT_EQ(lone.status, KeyDecoder::Status::key);
  EXPECT_EQ(lone.key, CharKey(keyEscape));
  // Esc with a letter at once is Alt and the letter; with anything else it is two keys.
  auto escX = KeyDecoder::Decode("\x1bx", true);
  EXPECT_EQ(escX.key, ExtendedKey(0x2D));
  EXPECT_EQ(escX.consumed, 2u);
  for (std::string bytes : {std::string("\x1b\x1b"), std::string("\x1b\r"), std::string("\x1b "), std::string("\x1b\x7f")}) {
    auto two = KeyDecoder::Decode(bytes, true);
    EXPECT_EQ(two.key, CharKey(keyEscape));
    EXPECT_EQ(two.consumed, 1u);
  }
  // Esc and O alone: Alt-O once nothing more comes, a sequence start while it may.
  EXPECT_EQ(KeyDecoder::Decode("\x1bO", false).key, ExtendedKey(0x18));
  EXPECT_EQ(KeyDecoder::Decode("\x1bO2", true).status, KeyDecoder::Status::incomplete);
  EXPECT_EQ(KeyDecoder::Decode("\x1b[5", true).status, KeyDecoder::Status::incomplete);
}

TEST(KeyDecoder, UnknownAndBrokenInputIsDroppedNotMisread) {
  struct Case {
    std::string bytes;
    std::size_t consumed;
  };
  const Case cases[] = {
      {"\x1b[99~", 5},          // unknown number
      {"\x1b[<0;3;4M", 9},      // mouse report
      {"\x1b[?1;2c", 7},        // device attributes
      {"\x1bOx", 3},            // unknown ss3
      {std::string(1, '\0'), 1},  // NUL would read as an extended key
      {"\xff", 1},              // not UTF-8
      {"\xe2\x82\xac", 3},      // euro sign: not in code page 437
  };
  for (const auto& c : cases) {
    auto r = KeyDecoder::Decode(c.bytes, true);
    EXPECT_EQ(r.status, KeyDecoder::Status::skipped) << c.bytes.size();
    EXPECT_EQ(r.consumed, c.consumed);
  }
  // An endless parameter run is cut, never waited on for ever.
  std::string longRun = "\x1b[" + std::string(40, '1');
  auto r = KeyDecoder::Decode(longRun, true);
  EXPECT_NE(r.status, KeyDecoder::Status::incomplete);
  EXPECT_GT(r.consumed, 0u);
}

// All keys of bytes that arrived together, as a terminal back end decodes them.
std::vector<Key> DecodeAll(std::string_view bytes) {
  std::vector<Key> keys;
  while (!bytes.empty()) {
    auto r = KeyDecoder::Decode(bytes, true);
    if (r.status == KeyDecoder::Status::incomplete) r = KeyDecoder::Decode(bytes, false);
    if (r.consumed == 0) break;
    if (r.status == KeyDecoder::Status::key) keys.push_back(r.key);
    bytes.remove_prefix(r.consumed);
  }
  return keys;
}

struct StringCase {
  const char* name;
  std::string bytes;
  std::vector<Key> keys;
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class ControlStrings : public ::testing::TestWithParam<StringCase> {};

TEST_P(ControlStrings, AreReadOverWholeAndGiveNoKeys) {
  const StringCase& c = GetParam();
  EXPECT_EQ(DecodeAll(c.bytes), c.keys) << c.name;
}

const StringCase kStringCases[] = {
    {"OSC colour answer, BEL", "\x1b]11;rgb:0000/0000/0000\x07x", {CharKey('x')}},
    {"OSC colour answer, ST", "\x1b]10;rgb:ffff/ffff/ffff\x1b\\\x1b[15~", {ExtendedKey(0x3F)}},
    {"OSC palette answer", "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\q", {CharKey('q')}},
    {"DCS version answer", "\x1bP>|tmux 3.3a\x1b\\\r", {CharKey(keyEnter)}},
    {"DCS setting answer", "\x1bP1$r0;1m\x1b\\", {}},
    {"DCS capability answer", "\x1bP1+r636f6c6f7273=323536\x1b\\a", {CharKey('a')}},
    {"APC", "\x1b_Gi=31;OK\x1b\\", {}},
    {"PM", "\x1b^private\x1b\\", {}},
    {"SOS", "\x1bXany text\x1b\\", {}},
    {"an Esc inside ends the string", "\x1b]2;a\x1b" "b\x1b\\", {ExtendedKey(0x30)}},
    {"CAN ends a string", "\x1b]11;rgb\x18z", {CharKey('z')}},
    {"a broken string keeps the key behind it", "\x1b]11;rgb:00\x1b[A", {ExtendedKey(scanUp)}},
    {"two answers at once", "\x1b]10;x\x07\x1b]11;y\x1b\\\x1bOP", {ExtendedKey(scanF1)}},
    {"a lone terminator", "\x1b\\", {}},
    {"Alt-Shift-P alone", "\x1bP", {ExtendedKey(0x19)}},
    {"Alt-Shift-P, Enter", "\x1bP\r", {ExtendedKey(0x19), CharKey(keyEnter)}},
    {"Alt-Shift-X alone", "\x1bX", {ExtendedKey(0x2D)}},
    {"an Esc alone stays Esc", "\x1b", {CharKey(keyEscape)}},
};

INSTANTIATE_TEST_SUITE_P(Table, ControlStrings, ::testing::ValuesIn(kStringCases), test_support::CaseName());

TEST(KeyDecoder, ControlStringsWaitForTheirEndButNeverForEver) {
  // Every prefix of an answer waits for more while more may come ...
  const std::string answer = "\x1b]11;rgb:1a1a/2b2b/3c3c\x1b\\";
  for (std::size_t n = 2; n < answer.size(); ++n) {
    EXPECT_EQ(KeyDecoder::Decode(answer.substr(0, n), true).status, KeyDecoder::Status::incomplete) << n;
  }
  // ... and is dropped whole, not read as Esc and text, once nothing more comes.
  auto cut = KeyDecoder::Decode(answer.substr(0, 12), false);
  EXPECT_EQ(cut.status, KeyDecoder::Status::skipped);
  EXPECT_EQ(cut.consumed, 12u);
  // An endless string is dropped as it stands.
  const std::string endless = "\x1b]" + std::string(100000, 'a');
  auto r = KeyDecoder::Decode(endless, true);
  EXPECT_EQ(r.status, KeyDecoder::Status::skipped);
  EXPECT_EQ(r.consumed, endless.size());
}

TEST(ReadKey, AColourAnswerOnAPipeIsNoEsc) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string input = "\x1b]11;rgb:0000/0000/0000\x1b\\q\n";
  ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fds[1]);
  StreamBackend backend(fds[0], -1);
  Console console(backend);
  console.SetEndOfInputHandler([] {});
  EXPECT_EQ(console.ReadKey(), 'q');
  EXPECT_EQ(console.ReadKey(), keyEscape);
  EXPECT_TRUE(console.InputEnded());
  close(fds[0]);
}

TEST(KeyDecoder, AddedSequencesComeFirst) {
  KeyDecoder d;
  d.AddSequence("\x1b[[Z", ExtendedKey(scanF12));
  EXPECT_EQ(d.DecodeWith("\x1b[[Z", true).key, ExtendedKey(scanF12));
  EXPECT_EQ(d.DecodeWith("\x1b[[", true).status, KeyDecoder::Status::incomplete);
  EXPECT_EQ(d.DecodeWith("\x1b[A", true).key, ExtendedKey(scanUp));
}

TEST(ReadKey, ExtendedKeyComesAsZeroThenScanCodeAndKeyWaitingSeesTheSecondHalf) {
  HeadlessBackend backend;
  Console console(backend);
  backend.FeedTerminalBytes("\x1b[15~x\x1bOP");
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_EQ(console.ReadKey(), 0);
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_EQ(console.ReadKey(), 0x3F);
  EXPECT_EQ(console.ReadKey(), 'x');
  EXPECT_EQ(console.ReadKey(), 0);
  EXPECT_EQ(console.ReadKey(), scanF1);
  EXPECT_FALSE(console.KeyWaiting());
  EXPECT_FALSE(console.InputEnded());
  EXPECT_EQ(console.ReadKey(), keyEscape);  // end of input
  EXPECT_TRUE(console.InputEnded());
}

TEST(ReadKey, ReadingOnLongAfterTheEndCallsTheHandlerOnce) {
  HeadlessBackend backend;
  Console console(backend);
  int calls = 0;
  console.SetEndOfInputHandler([&] { ++calls; });
  for (int i = 0; i < 5000; ++i) console.ReadKey();
  EXPECT_EQ(calls, 1);
}

TEST(ReadKey, WithoutAHandlerTheProgramEndsNormallyInsteadOfLoopingForEver) {
  EXPECT_EXIT(
      {
        HeadlessBackend backend;
        Console console(backend);
        char line[4];
        while (true) console.ReadLine(line, 3);  // a program that asks again after an empty line
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tol::console
