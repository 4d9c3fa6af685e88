// The keys a program gets (KeyFeed over a scripted host console) and the translation of a
// program's screen codes for its terminal into the host's.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos/cpmcalls/console_device.h"
#include "vandor/key_feed.h"
#include "vandor/terminal_translation.h"

namespace tol::vandor {
namespace {

std::string Translate(CpmTerminal kind, std::string_view program) {
  ScreenTranslator t(kind);
  std::string out;
  for (const char c : program) t.Put(static_cast<std::uint8_t>(c), out);
  return out;
}

TEST(ScreenTranslatorTest, ProgramCodesBecomeAnsi) {
  const struct {
    CpmTerminal kind;
    std::string_view program;
    std::string_view host;
  } cases[] = {
      {CpmTerminal::kaypro, "\x1a", "\x1b[H\x1b[2J"},
      {CpmTerminal::kaypro, "\x1b=7 x", "\x1b[24;1Hx"},          // row 23, column 0
      {CpmTerminal::kaypro, "\x1b=!#ab", "\x1b[2;4Hab"},
      {CpmTerminal::kaypro, "\x1b" "B0rev\x1b" "C0", "\x1b[7mrev\x1b[27m"},
      {CpmTerminal::kaypro, "\x1b" "B1\x1b" "C1", "\x1b[2m\x1b[22m"},
      {CpmTerminal::kaypro, "\x1b" "C4\x1b" "B4", "\x1b[?25l\x1b[?25h"},
      {CpmTerminal::kaypro, "\x18\x17\x1bR\x1b" "E", "\x1b[K\x1b[J\x1b[M\x1b[L"},
      {CpmTerminal::kaypro, "\x0b\x0c\x08\x1e", "\x1b[A\x1b[C\x08\x1b[H"},
      {CpmTerminal::kaypro, "\x1b*!!\x1bL!!##z", "z"},            // pixels: nothing
      // Graphics: 80h is an empty cell, 81h its top right pixel, FFh all but bottom left.
      {CpmTerminal::kaypro, "\x80\x81\xff", "\u2800\u2808\u28bf"},
      {CpmTerminal::kaypro, "\x1b" "B0\x80", "\x1b[7m\x1b[27m\u28ff\x1b[7m"},
      {CpmTerminal::adm3a, "\x1a\x1b=  A\x0b", "\x1b[H\x1b[2J\x1b[1;1HA\x1b[A"},
      {CpmTerminal::adm3a, "\x18\x80", "\x18\x80"},                // no Kaypro extras
      {CpmTerminal::vt52, "\x1bH\x1bJ\x1bY$(x", "\x1b[H\x1b[J\x1b[5;9Hx"},
      {CpmTerminal::vt52, "\x1bpstatus\x1bq\x1bK", "\x1b[7mstatus\x1b[27m\x1b[K"},
      {CpmTerminal::vt52, "\x1b" "A\x1b" "B\x1b" "C\x1b" "D\x1bI", "\x1b[A\x1b[B\x1b[C\x1b[D\x1bM"},
      {CpmTerminal::ansi, "\x1b[2J\x1a", "\x1b[2J\x1a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Translate(c.kind, c.program), c.host) << static_cast<int>(c.kind) << " " << c.program;
  }
  // A sequence split over two writes is still one.
  ScreenTranslator t(CpmTerminal::kaypro);
  std::string out;
  t.Put(0x1B, out);
  t.Put('=', out);
  EXPECT_EQ(out, "");
  t.Put(' ' + 2, out);
  t.Put(' ' + 5, out);
  EXPECT_EQ(out, "\x1b[3;6H");
  EXPECT_EQ(t.Reset(), "");
  t.Put(0x1B, out);
  t.Put('B', out);
  t.Put('0', out);
  EXPECT_EQ(t.Reset(), "\x1b[0m\x1b[?25h");
}

TEST(ParseCpmTerminalTest, NamesInAnyCase) {
  EXPECT_EQ(ParseCpmTerminal("Kaypro"), CpmTerminal::kaypro);
  EXPECT_EQ(ParseCpmTerminal("VT52"), CpmTerminal::vt52);
  EXPECT_EQ(ParseCpmTerminal("adm3a"), CpmTerminal::adm3a);
  EXPECT_EQ(ParseCpmTerminal("ansi"), CpmTerminal::ansi);
  EXPECT_EQ(ParseCpmTerminal("raw"), CpmTerminal::raw);
  EXPECT_FALSE(ParseCpmTerminal("vt100"));
  EXPECT_FALSE(ParseCpmTerminal(""));
}

std::string Drain(KeyFeed& feed) {
  std::string keys;
  while (const auto k = feed.PeekKey()) keys.push_back(static_cast<char>(*feed.ReadKey()));
  return keys;
}

TEST(KeyFeedTest, TerminalKeysBecomeWordStarKeys) {
  dos::ScriptConsole host("a\x1b[A\x1bOB\x1b[C\x1b[D\x1b[5~\x1b[6~\x1b[H\x1b[4~\x1b[3~\x1b[1;5Az\x1b");
  KeyFeed feed(host, false);
  feed.SetTerminal(CpmTerminal::kaypro, true);
  // Ctrl+Up is none of them and reaches the program as it came; so does a lone Esc.
  EXPECT_EQ(Drain(feed), "a\x05\x18\x04\x13\x12\x03\x11S\x11" "D\x07\x1b[1;5Az\x1b");
  dos::ScriptConsole rawHost("\x1b[A");
  KeyFeed raw(rawHost, false);
  raw.SetTerminal(CpmTerminal::raw, true);
  EXPECT_EQ(Drain(raw), "\x1b[A");
  dos::ScriptConsole piped("\x1b[A");
  KeyFeed script(piped, false);
  script.SetTerminal(CpmTerminal::ansi, false);  // a script's bytes are not keys
  EXPECT_EQ(Drain(script), "\x1b[A");
}

TEST(KeyFeedTest, TypedAheadKeysWaitUntilTheProgramAsks) {
  dos::ScriptConsole host("ab\x03" "c");
  KeyFeed feed(host, true);
  EXPECT_FALSE(feed.PeekKey());  // a poll while the program works: nothing
  EXPECT_EQ(feed.ReadKey(), 'a');  // a read that waits takes the next key
  EXPECT_FALSE(feed.PeekKey());
  EXPECT_TRUE(feed.WaitForInput(0));  // an idle poll loop asks too
  EXPECT_EQ(feed.PeekKey(), 'b');
  EXPECT_EQ(feed.ReadKey(), 'b');
  EXPECT_EQ(feed.PeekKey(), 0x03);  // a Ctrl-C is never held back
  EXPECT_EQ(feed.ReadKey(), 0x03);
  EXPECT_FALSE(feed.PeekKey());
  EXPECT_FALSE(feed.InputEnded());
  EXPECT_EQ(feed.ReadKey(), 'c');
  EXPECT_TRUE(feed.InputEnded());
}

TEST(KeyFeedTest, TheStopKeyIsTakenOutWhereverItIs) {
  dos::ScriptConsole host("ab\x1c" "c");
  KeyFeed feed(host, false);
  EXPECT_TRUE(feed.TakeStop());
  EXPECT_FALSE(feed.TakeStop());
  EXPECT_EQ(Drain(feed), "abc");
}

}  // namespace
}  // namespace tol::vandor
