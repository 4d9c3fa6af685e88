// Panel columns, date and time forms, path shortening, sort order, key translation,
// help rows and the names offered for archive files.
#include <gtest/gtest.h>

#include "tolvar/command_table.h"
#include "tolvar/dos_names.h"
#include "tolvar/help_text.h"
#include "tolvar/panel_format.h"

using namespace tol::tolvar;

namespace {

// Packs a DOS date word: year field in bits 9 and up, month in bits 5 to 8, day in the low five.
// The year field counts from 1980, so 11 stands for 1991.
std::uint16_t Date(unsigned day, unsigned month, unsigned yearField) {
  return static_cast<std::uint16_t>((yearField << 9) | (month << 5) | day);
}
// Packs a DOS time word. The seconds field holds two-second units, so 29, the value used below,
// means 58 seconds.
std::uint16_t Time(unsigned h, unsigned m, unsigned s2) {
  return static_cast<std::uint16_t>((h << 11) | (m << 5) | s2);
}
// Builds a blank-padded name field; characters beyond the field's size are dropped. Bytes from 80h
// up pass through unchanged.
tol::trdisk::TrName Name(std::string_view s) {
  tol::trdisk::TrName n;
  n.fill(' ');
  for (std::size_t i = 0; i < s.size() && i < n.size(); ++i) n[i] = static_cast<std::uint8_t>(s[i]);
  return n;
}

}  // namespace

TEST(PanelFormat, DateAndTimeForms) {
  struct Case { std::uint16_t date; const char* want; };
  // The year prints as its last two digits, so field 25 (2005) gives 05 and the largest field, 127
  // (2107), gives 07. A one-digit day is padded with a blank, a one-digit month with a zero.
  const Case dates[] = {{Date(5, 3, 11), " 5.03.91"}, {Date(12, 10, 25), "12.10.05"},
                        {Date(31, 12, 127), "31.12.07"}, {Date(1, 1, 20), " 1.01.00"}};
  for (const auto& c : dates) EXPECT_EQ(FormatDate(c.date), c.want);
  EXPECT_EQ(FormatTime(Time(9, 5, 0)), " 09:05");
  // Seconds never reach the text: 23:59:58 still reads 23:59, neither rounded up nor carried over
  // midnight.
  EXPECT_EQ(FormatTime(Time(23, 59, 29)), " 23:59");
  EXPECT_EQ(FormatTime(0), " 00:00");
}

TEST(PanelFormat, PcColumns) {
  PcPanelEntry file{0x20, Time(9, 5, 0), Date(5, 3, 11), 1234, "README", {}};
  // Columns 1-13 name, 16-24 size, 28-35 date, 38-43 time.
  EXPECT_EQ(PcLineText(file), "README       " "  " "     1234" "   " " 5.03.91" "  " " 09:05" " ");
  // With an extension, the dot is not printed: the base name starts at column 1 and the extension
  // at column 11, leaving nine blanks between A and TXT.
  file.name = "A.TXT";
  file.size = 0;
  EXPECT_EQ(PcLineText(file), "A         TXT" "  " "        0" "   " " 5.03.91" "  " " 09:05" " ");
  PcPanelEntry up{0x10, Time(23, 59, 0), Date(12, 10, 25), 0, "..", {}};
  EXPECT_EQ(PcLineText(up), "..             <UP--DIR>   12.10.05   23:59 ");
  PcPanelEntry sub{0x10, 0, Date(1, 1, 0), 0, "GAMES", {}};
  EXPECT_EQ(PcLineText(sub).substr(15, 9), "<SUB-DIR>");
  for (const auto& e : {file, up, sub}) EXPECT_EQ(PcLineText(e).size(), kPcInnerWidth);
}

// Sizes of ten digits keep the date and time in their columns.
TEST(PanelFormat, HugeSizesStayInTheirColumn) {
  struct Case { std::uint32_t size; const char* want; };
  // Nine digits just fill the size column. From ten digits on the size is shown in whole
  // kilobytes, rounded down: 1000000000 / 1024 is 976562.5 and prints as 976562K.
  const Case cases[] = {{999999999u, "999999999"}, {1000000000u, "  976562K"}, {4294967295u, " 4194303K"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FormatPcSize(c.size), c.want);
    PcPanelEntry e{0, Time(9, 5, 0), Date(5, 3, 11), c.size, "BIG.DAT", {}};
    const std::string line = PcLineText(e);
    EXPECT_EQ(line.size(), kPcInnerWidth);
    EXPECT_EQ(line.substr(15, 9), c.want);
    EXPECT_EQ(line.substr(27, 8), " 5.03.91");
    EXPECT_EQ(line.substr(37, 6), " 09:05");
  }
}

TEST(PanelFormat, TrColumnsAlignTheLargestValues) {
  // The two numbers print in the reverse of their order in the initializer: 65535, given last,
  // comes first on the line.
  tol::trdisk::EntryHead h{Name("GAME"), 'B', 32768, 65535};
  const std::string line = TrLineText(h);
  EXPECT_EQ(line, "GAME      B      65535    32768 ");
  EXPECT_EQ(line.substr(13, 9), "    65535");  // columns 14 to 22
  EXPECT_EQ(line.substr(23, 8), "   32768");   // columns 24 to 31
  tol::trdisk::EntryHead odd{Name("\x80\xFFname\x01"), 'C', 0, 0};
  // The explicit length of 8 covers seven name bytes and one padding blank. Control and high bytes
  // must come out as they went in.
  EXPECT_EQ(TrLineText(odd).substr(0, 8), std::string("\x80\xFFname\x01 ", 8));
  EXPECT_EQ(TrStatusText(2544, 0), "Free sec: 2544; Del files: 0");
}

TEST(PanelFormat, ShortenPath) {
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += static_cast<char>('A' + i % 26);
  const std::string s = ShortenPath(sixty, 44);
  EXPECT_EQ(s.size(), 44u);
  // The middle is cut out: 21 leading characters, two dots and 21 trailing ones make 44, so
  // characters 21 to 38 of the sixty are lost.
  EXPECT_EQ(s, sixty.substr(0, 21) + ".." + sixty.substr(39));
  EXPECT_EQ(ShortenPath("C:\\GAMES", 44), "C:\\GAMES");
  const std::string exact(44, 'x');
  EXPECT_EQ(ShortenPath(exact, 44), exact);
  EXPECT_EQ(ShortenPath(exact + "y", 44).size(), 44u);
}

TEST(PanelFormat, SortOrder) {
  std::vector<PcPanelEntry> v = {
      {0, 0, 0, 0, "B.TXT", {}}, {0x10, 0, 0, 0, "ZETA", {}}, {0, 0, 0, 0, "AB", {}}, {0, 0, 0, 0, "A.B", {}},
      {0x10, 0, 0, 0, "..", {}},  {0x10, 0, 0, 0, "ALPHA", {}}, {0x10, 0, 0, 0, "!X", {}}, {0, 0, 0, 0, "A.TXT", {}},
      {0, 0, 0, 0, "\x80", {}}};
  SortPcEntries(v);
  std::vector<std::string> names;
  for (const auto& e : v) names.push_back(e.name);
  // Directories come before files, and each group is in byte order. The parent entry gets no
  // special place, so "!X" precedes ".." (21h before 2Eh). The dot takes part in the comparison,
  // which puts "A.TXT" before "AB". "\x80" comes last only if bytes compare as unsigned.
  const std::vector<std::string> want = {"!X", "..", "ALPHA", "ZETA", "A.B", "A.TXT", "AB", "B.TXT", "\x80"};
  EXPECT_EQ(names, want);
}

TEST(KeyTranslation, TableOfKeys) {
  EXPECT_EQ(TranslateChar(0x1B), cmdEscape);
  EXPECT_EQ(TranslateChar(0x09), cmdTab);
  EXPECT_EQ(TranslateChar(0x0D), cmdEnter);
  for (int c : {int{'a'}, int{'Z'}, int{'5'}, int{' '}, 0x08, 0xFF}) EXPECT_EQ(TranslateChar(static_cast<std::uint8_t>(c)), cmdNone);
  // F1 to F10 have scan codes 3Bh to 44h and must give the consecutive command codes 2 to 11, so
  // renumbering the commands breaks this check.
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(TranslateScan(static_cast<std::uint8_t>(0x3A + n)), n + 1);
  struct Case { std::uint8_t scan; CommandCode want; };
  const Case cases[] = {{0x48, cmdUp},   {0x50, cmdDown}, {0x4B, cmdLeft}, {0x4D, cmdRight},
                        {0x4F, cmdEnd},  {0x47, cmdHome}, {0x51, cmdPgDn}, {0x49, cmdPgUp},
                        {0x52, cmdIns},  {0x2D, cmdNone} /* Alt+X */,      {0x53, cmdNone},
                        {0x85, cmdNone}};
  for (const auto& c : cases) EXPECT_EQ(TranslateScan(c.scan), c.want) << int(c.scan);
}

TEST(HelpText, Rows) {
  const auto& rows = HelpRows();
  // An assertion that ends the test, because the lines below index up to row 15.
  ASSERT_EQ(rows.size(), 16u);
  EXPECT_EQ(rows[0], "  F1 - Display this instructions");
  EXPECT_EQ(rows[6], "  F7 - Squeeze (unfragmentation) TR-DOS disk");
  EXPECT_EQ(rows[8], "");
  EXPECT_EQ(rows[9], "  F10 - Quit Tolvar program");
  EXPECT_EQ(rows[12], "  \x18\x19/Home/End/PgUp/PgDn - Move cursor bar");
  EXPECT_EQ(rows[15], "   any other key - cancel");
  for (const auto& r : rows) EXPECT_LE(r.size(), 58u);  // the help window's inner width
}

TEST(DosNames, OfferedNamesAreSingleValidNames) {
  struct Case { const char* trName; char type; const char* want; };
  const Case cases[] = {
      {"GAME", 'B', "GAME.$B"},       {"23:59", 'm', "23_59.$m"},    {"UMTv2.3>", 'B', "UMTv2_3_.$B"},
      {"..\\..\\x", 'C', "______x.$C"}, {"a/b*c?", 'C', "a_b_c_.$C"}, {" lead", 'B', "_lead.$B"},
      {"", 'B', "_.$B"},              {"ok", '\x01', "ok.$_"},       {"\x80\xE9", '\x80', "\x80\xE9.$\x80"},
      {"a\"<>|", '|', "a____.$_"},
  };
  // Dots, separators, wildcards, a leading blank and control bytes each turn into an underscore,
  // so "..\..\x" cannot climb out of a directory and becomes "______x". Trailing padding is
  // trimmed, and an all-blank name still yields "_". High bytes are kept in both the name and the
  // type.
  for (const auto& c : cases) EXPECT_EQ(OfferedArchiveName(Name(c.trName), static_cast<std::uint8_t>(c.type)), c.want)
      << c.trName;
  EXPECT_EQ(ShortTrName(Name("GAME")), "GAME");
}

TEST(DosNames, SameFileIgnoresCase) {
  EXPECT_TRUE(SameDosPath("C:\\WORK\\a.txt", "c:\\work\\A.TXT"));
  EXPECT_FALSE(SameDosPath("C:\\WORK\\A.TXT", "C:\\WORK\\B.TXT"));
  // A path that is merely a prefix of the other does not match.
  EXPECT_FALSE(SameDosPath("C:\\A", "C:\\AB"));
}
