// 8.3 names: validity, aliases, the file-name parser, patterns, packed date and time.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/dos/datetime.h"
#include "platform/dos/names.h"

namespace tol::dos {
namespace {

std::string Str(const SplitName& s) {
  return std::string(s.base.begin(), s.base.end()) + "|" + std::string(s.ext.begin(), s.ext.end());
}

TEST(NormaliseDosName, AcceptsFoldsAndTruncatesLikeDos) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"readme.txt", "README.TXT"},
      {"A", "A"},
      {"NAME.", "NAME"},
      {"longfilename.text", "LONGFILE.TEX"},  // DOS cuts the fields
      {"$#!%&'()-@^_`{}~.X", "$#!%&'()"".X"},
      {"\x80\xE1.\x9B", "\x80\xE1.\x9B"},  // CP437 high bytes stay
      {"", nullptr},
      {".PROFILE", nullptr},
      {"A.B.C", nullptr},
      {"A B", nullptr},
      {"A+B", nullptr},
      {"A=B", nullptr},
      {"A;B", nullptr},
      {"A,B", nullptr},
      {"A[B", nullptr},
      {"A]B", nullptr},
      {"A\"B", nullptr},
      {"A<B", nullptr},
      {"A>B", nullptr},
      {"A|B", nullptr},
      {"A:B", nullptr},
      {"A*", nullptr},
      {"A?", nullptr},
      {"TAB\tX", nullptr},
      {"BEL\x07", nullptr},
  };
  for (const auto& c : cases) {
    auto got = NormaliseDosName(c.in);
    if (c.out == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.in;
    } else {
      ASSERT_TRUE(got.has_value()) << c.in;
      EXPECT_EQ(*got, c.out) << c.in;
    }
  }
  EXPECT_EQ(NormaliseDosName("*.c", true).value_or("-"), "*.C");
  EXPECT_EQ(NormaliseDosName("a?b", true).value_or("-"), "A?B");
}

std::string AliasOf(const std::vector<NamedEntry>& entries, const std::string& host) {
  for (const auto& e : entries)
    if (e.hostName == host) return e.dosName;
  return "<missing>";
}

TEST(AssignDosNames, ShortNamesStayLongNamesGetAliases) {
  const auto e = AssignDosNames({"Long File Name.txt", "a+b.c.html", "readme.txt", "README.TXT",
                                 ".bashrc", "x.tar.gz", "Makefile", "caf\xC3\xA9.txt", "\xE2\x82\xAC.txt",
                                 "name.", "archive.longext"});
  EXPECT_EQ(AliasOf(e, "Long File Name.txt"), "LONGFI~1.TXT");
  EXPECT_EQ(AliasOf(e, "a+b.c.html"), "A_BC~1.HTM");
  // Byte order decides which of two case variants keeps the plain name.
  EXPECT_EQ(AliasOf(e, "README.TXT"), "README.TXT");
  EXPECT_EQ(AliasOf(e, "readme.txt"), "README~1.TXT");
  EXPECT_EQ(AliasOf(e, ".bashrc"), "BASHRC~1");
  EXPECT_EQ(AliasOf(e, "x.tar.gz"), "XTAR~1.GZ");
  EXPECT_EQ(AliasOf(e, "Makefile"), "MAKEFILE");
  EXPECT_EQ(AliasOf(e, "caf\xC3\xA9.txt"), "CAF\x82.TXT");       // e-acute is CP437 82h
  EXPECT_EQ(AliasOf(e, "\xE2\x82\xAC.txt"), "_~1.TXT");          // the euro sign has no CP437 byte
  EXPECT_EQ(AliasOf(e, "name."), "NAME~1");
  EXPECT_EQ(AliasOf(e, "archive.longext"), "ARCHIV~1.LON");
}

TEST(AssignDosNames, CollisionsCountUpAndShortenTheBase) {
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back("verylongname" + std::to_string(100 + i) + ".dat");
  names.push_back("VERYLO~1.DAT");  // a real file already holding an alias-like name
  const auto e = AssignDosNames(names);
  std::set<std::string> seen;
  for (const auto& n : e) EXPECT_TRUE(seen.insert(n.dosName).second) << n.dosName;
  EXPECT_EQ(AliasOf(e, "VERYLO~1.DAT"), "VERYLO~1.DAT");
  EXPECT_EQ(AliasOf(e, "verylongname100.dat"), "VERYLO~2.DAT");
  EXPECT_EQ(AliasOf(e, "verylongname107.dat"), "VERYLO~9.DAT");
  EXPECT_EQ(AliasOf(e, "verylongname108.dat"), "VERYL~10.DAT");
  // The same contents in another order give the same names.
  std::vector<std::string> reversed(names.rbegin(), names.rend());
  const auto again = AssignDosNames(reversed);
  for (const auto& n : e) EXPECT_EQ(AliasOf(again, n.hostName), n.dosName);
}

TEST(AssignDosNames, ThousandsOfOneStemStayUnique) {
  std::vector<std::string> names;
  for (int i = 0; i < 12000; ++i) names.push_back("report of the year " + std::to_string(i) + ".txt");
  const auto e = AssignDosNames(names);
  std::set<std::string> seen;
  for (const auto& n : e) {
    EXPECT_LE(n.dosName.size(), kMaxDosNameLength);
    EXPECT_TRUE(seen.insert(n.dosName).second) << n.dosName;
  }
  EXPECT_EQ(seen.count("REPO~999.TXT"), 1u);
  EXPECT_EQ(seen.count("REP~1000.TXT"), 1u);
}

TEST(SplitFileName, ParsesAsTheDosParserWithoutOptions) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"readme.txt", "README  |TXT"},
      {"A.B", "A       |B  "},
      {"LONGFILENAME.TEXT", "LONGFILE|TEX"},
      {"..", "..      |   "},
      {".", ".       |   "},
      {"*.*", "????????|???"},
      {"AB*.C*", "AB??????|C??"},
      {"  spaced.x", "SPACED  |X  "},  // blanks before the name are passed over
      {"C:FILE.DAT", "FILE    |DAT"},
      {"", "        |   "},
      {"NOEXT", "NOEXT   |   "},
      {"A+B.C", "A       |   "},  // + ends the name
      {"DIR\\FILE", "DIR     |   "},  // so does a backslash
      {".PROFILE", "        |PRO"},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(SplitFileName(c.in)), c.out) << c.in;
}

TEST(ParseFileName, ReportsWildcardsDrivesAndKeepsFieldsByOption) {
  auto valid = [](std::uint8_t d) { return d == 1 || d == 3; };
  ParsedName p = ParseFileName("c:x.y rest", 0, {}, valid);
  EXPECT_EQ(p.drive, 3);
  EXPECT_EQ(p.result, kParseNoWildcards);
  EXPECT_EQ(p.consumed, 5u);
  EXPECT_EQ(ParseFileName("q:x", 0, {}, valid).result, kParseInvalidDrive);
  EXPECT_EQ(ParseFileName("a?.c", 0, {}, valid).result, kParseWildcards);
  // Separators are skipped only with option bit 0.
  EXPECT_EQ(FromFcbName(ParseFileName(";;name.x", kParseSkipSeparators).name), "NAME.X");
  EXPECT_EQ(FromFcbName(ParseFileName(";;name.x", 0).name), "");
  ParsedName initial;
  initial.drive = 2;
  initial.name = ToFcbName("OLD.EXT");
  p = ParseFileName("", kParseKeepDrive | kParseKeepName | kParseKeepExt, initial);
  EXPECT_EQ(p.drive, 2);
  EXPECT_EQ(FromFcbName(p.name), "OLD.EXT");
  p = ParseFileName("new", kParseKeepExt, initial);
  EXPECT_EQ(p.drive, 0);
  EXPECT_EQ(FromFcbName(p.name), "NEW.EXT");
}

TEST(MatchesPattern, QuestionMarksMatchPaddingToo) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"README.TXT", "*.*", true},   {"README", "*.*", true},   {"README", "*", true},
      {"README.TXT", "*", false},    {"A.B", "?.?", true},      {"AB.B", "?.?", false},
      {"FILE.C", "F???.*", true},    {"FILE.C", "FILE.C", true}, {"FILE.C", "file.c", true},
      {"..", "*.*", true},           {".", "????????.???", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesPattern(ToFcbName(c.name), ToFcbName(c.pattern)), c.match) << c.name << " " << c.pattern;
}

TEST(PackDateTime, PacksAndClampsToTheFieldRange) {
  std::tm t{};
  t.tm_year = 1994 - 1900, t.tm_mon = 5, t.tm_mday = 15, t.tm_hour = 14, t.tm_min = 30, t.tm_sec = 20;
  PackedDateTime p = PackDateTime(t);
  EXPECT_EQ(p.date, 0x1CCF);
  EXPECT_EQ(p.time, 0x73CA);
  t.tm_year = 1970 - 1900;
  p = PackDateTime(t);
  EXPECT_EQ(p.date, (0 << 9) | (1 << 5) | 1);
  EXPECT_EQ(p.time, 0);
  t.tm_year = 2200 - 1900;
  p = PackDateTime(t);
  EXPECT_EQ(p.date, (127 << 9) | (12 << 5) | 31);
  EXPECT_EQ(p.time, (23 << 11) | (59 << 5) | 29);
}

}  // namespace
}  // namespace tol::dos
