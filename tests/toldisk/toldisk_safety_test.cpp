// toldisk drops nothing without a word, speaks in words a user knows, prints names
// safely, and has the commands people reach for: each through the real binary on the
// smallest copy of a sample image that shows it.
#include <sys/mount.h>
#include <sys/stat.h>

#include "tests/toldisk/toldisk_run.h"
#include "toldisk/exit_codes.h"

namespace tk = tol::toldisk;

namespace {

bool Has(const ToolRun& r, const std::string& text) { return r.out.find(text) != std::string::npos; }

// The string value of "key" in one line of JSON, its escapes undone (code points as UTF-8).
std::string JsonValue(const std::string& json, const std::string& key, std::size_t from = 0) {
  std::size_t at = json.find("\"" + key + "\":\"", from);
  if (at == std::string::npos) return "";
  at += key.size() + 4;
  std::string out;
  while (at < json.size() && json[at] != '"') {
    if (json[at] != '\\') {
      out += json[at++];
      continue;
    }
    const char e = json[at + 1];
    if (e == 'u') {
      const unsigned cp = static_cast<unsigned>(std::stoul(json.substr(at + 2, 4), nullptr, 16));
      if (cp < 0x80) {
        out += static_cast<char>(cp);
      } else {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      }
      at += 6;
    } else {
      out += e;
      at += 2;
    }
  }
  return out;
}

}  // namespace

// A length field that does not cover the sectors: the data comes out with a note.
TEST_F(ToldiskTest, GetKeepsWhatTheLengthFieldLeavesOut) {
  ASSERT_EQ(Toldisk(dir_, {"format", "d.trd"}).status, 0);
  Spill(dir_ / "empty", {});
  ASSERT_EQ(Toldisk(dir_, {"put", "d.trd", "empty"}).status, 0);
  const std::string insult = (kData / "formats/insult.scl").string();
  struct Case {
    std::string image, name;
    std::size_t bytes;
    const char* note;  // "" for none
  };
  const Case cases[] = {
      {insult, "insult b.C", 174 * 256, "the length field says 0: all 174 sectors"},
      {insult, "INSULT.B", 194, "254 sectors beyond its length (194 bytes) are not taken out"},
      {"d.trd", "empty.C", 0, ""},  // an empty file is one sector of zero bytes
  };
  for (const Case& c : cases) {
    const ToolRun r = Toldisk(dir_, {"get", "-o", "out", c.image, c.name});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(fs::file_size(dir_ / "out"), c.bytes) << c.name;
    EXPECT_EQ(Has(r, c.note), *c.note != 0 || r.out.empty()) << c.name << ": " << r.out;
  }
  // --archive keeps every sector as before; the plain file is its body.
  ASSERT_EQ(Toldisk(dir_, {"get", "-o", "plain", insult, "insult b.C"}).status, 0);
  ASSERT_EQ(Toldisk(dir_, {"get", "--archive", "-o", "arch", insult, "insult b.C"}).status, 0);
  const Bytes arch = Slurp(dir_ / "arch");
  ASSERT_EQ(arch.size(), 17u + 174 * 256);
  EXPECT_EQ(Slurp(dir_ / "plain"), Bytes(arch.begin() + 17, arch.end()));
}

// Two files of one name: both come out, rm takes the first, check names them.
TEST_F(ToldiskTest, TwoFilesOfOneNameAreBothKept) {
  const fs::path dup = Copy("images/duplicate-names.trd");
  fs::create_directories(dir_ / "a");
  ASSERT_EQ(Toldisk(dir_, {"get", dup.string(), "myfile1.C", "a"}).status, 0);
  EXPECT_EQ(fs::file_size(dir_ / "a/myfile1.C"), 16384u);
  EXPECT_EQ(fs::file_size(dir_ / "a/myfile1~1.C"), 256u);
  const ToolRun check = Toldisk(dir_, {"check", dup.string()});
  EXPECT_EQ(check.status, tk::kExitProblems);
  EXPECT_TRUE(Has(check, "entry 3 (myfile1.C) has the name of entry 0")) << check.out;
  const ToolRun rm = Toldisk(dir_, {"rm", dup.string(), "myfile1.C"});
  EXPECT_EQ(rm.status, 0);
  EXPECT_TRUE(Has(rm, "1 more stay")) << rm.out;
  EXPECT_TRUE(Has(Toldisk(dir_, {"ls", dup.string()}), "myfile1  <C>   1")) << "the second one stays";
  EXPECT_EQ(Toldisk(dir_, {"rm", dup.string(), "myfile*"}).status, 0);
  EXPECT_TRUE(Has(Toldisk(dir_, {"ls", dup.string()}), "1 File(s)  3 Del. File(s)"));
}

// A cut-short image: info and check say so, a read of the missing part fails, and no
// put fills the gap with zero bytes.
TEST_F(ToldiskTest, ACutShortImageIsReportedAndItsMissingPartNeverReads) {
  Bytes cut = Slurp(kData / "images/zxword.trd");
  cut.resize(70000);  // into tzxun263.C; ZXW2.6mh.W lies wholly beyond
  Spill(dir_ / "cut.trd", cut);
  struct Case {
    std::vector<std::string> words;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"info", "cut.trd"}, 0,
       "cut short (70000 of 655360 bytes): 2287 of its 2560 sectors are missing, from logical sector 273"},
      {{"check", "cut.trd"}, tk::kExitProblems, "ZXW2.6mh.W lies on missing sectors"},
      {{"get", "-o", "z", "cut.trd", "ZXW2.6mh.W"}, tk::kExitDiskError, "beyond the end of the image file"},
      {{"get", "-o", "z", "cut.trd", "tzxun263.C"}, tk::kExitDiskError, "at logical sector 273"},
      {{"put", "-n", "x", "cut.trd", "cut.trd"}, tk::kExitDiskError, "nothing is put on it"},
      {{"get", "-o", "b", "cut.trd", "boot.B"}, 0, ""},
  };
  for (const Case& c : cases) {
    const ToolRun r = Toldisk(dir_, c.words);
    EXPECT_EQ(r.status, c.status) << c.words[0] << r.out;
    EXPECT_TRUE(Has(r, c.says)) << r.out;
  }
  EXPECT_FALSE(fs::exists(dir_ / "z"));
  EXPECT_EQ(Slurp(dir_ / "cut.trd"), cut);
}

TEST_F(ToldiskTest, FormatWipesOnlyAnEmptyDiskUnlessForced) {
  const fs::path z = Copy("images/zxword.trd");
  const fs::path deleted = Copy("images/one-deleted.trd");
  Spill(dir_ / "zeros.trd", Bytes(655360, 0));
  struct Case {
    std::string image;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {z.string(), tk::kExitProblems, "holds 7 files; --force"},
      {deleted.string(), tk::kExitProblems, " deleted; --force"},
      {(dir_ / "zeros.trd").string(), 0, ""},
      {(dir_ / "new.trd").string(), 0, ""},
  };
  for (const Case& c : cases) {
    const Bytes before = fs::exists(c.image) ? Slurp(c.image) : Bytes{};
    const ToolRun r = Toldisk(dir_, {"format", c.image});
    EXPECT_EQ(r.status, c.status) << c.image << r.out;
    EXPECT_TRUE(Has(r, c.says)) << r.out;
    if (c.status != 0) {
      EXPECT_EQ(Slurp(c.image), before);
    }
  }
  EXPECT_EQ(Toldisk(dir_, {"format", "-f", z.string()}).status, 0);
  EXPECT_TRUE(Has(Toldisk(dir_, {"ls", z.string()}), "0 File(s)"));
}

TEST_F(ToldiskTest, ConvertRefusesWhatWouldLoseOrMislead) {
  Spill(dir_ / "old.scl", Bytes{1, 2, 3});
  const std::string zx = (kData / "images/zxword.trd").string();
  struct Case {
    std::vector<std::string> words;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"convert", zx, "old.scl"}, tk::kExitExists, "exists; --force replaces it"},
      {{"convert", zx, "out.dsk"}, tk::kExitUsage, "names no image format"},
      {{"convert", zx, "out"}, tk::kExitUsage, "names no image format"},
      {{"convert", zx, "out.td0"}, tk::kExitUsage, "TD0 images are read only"},
      {{"convert", "--force", (kData / "formats/VORON1.FDI").string(), "v.trd"}, tk::kExitNotTrdos, "not a TR-DOS disk"},
  };
  for (const Case& c : cases) {
    const ToolRun r = Toldisk(dir_, c.words);
    EXPECT_EQ(r.status, c.status) << c.words.back() << r.out;
    EXPECT_TRUE(Has(r, c.says)) << r.out;
  }
  EXPECT_EQ(Slurp(dir_ / "old.scl"), (Bytes{1, 2, 3}));
  for (const char* n : {"out.dsk", "out", "out.td0", "v.trd"}) EXPECT_FALSE(fs::exists(dir_ / n)) << n;
  EXPECT_EQ(Toldisk(dir_, {"convert", "-f", zx, "old.scl"}).status, 0);
  EXPECT_EQ(Toldisk(dir_, {"check", "old.scl"}).status, 0);
}

// The last word of get is the destination only when it cannot be a mistyped name.
TEST_F(ToldiskTest, GetTakesTheLastWordAsDestinationOnlyWhenItIsOne) {
  const std::string zx = (kData / "images/zxword.trd").string();
  fs::create_directories(dir_ / "out");
  struct Case {
    std::vector<std::string> words;
    int status;
    const char* written;  // relative to the test directory, "" for none
  };
  const Case cases[] = {
      {{"get", zx, "boot.B", "ploder.C"}, tk::kExitNotFound, "boot.B"},
      {{"get", zx, "boot.B", "out"}, 0, "out/boot.B"},
      {{"get", "-o", "loader", zx, "ploader.C"}, 0, "loader"},
      {{"get", "-o", "out", zx, "boot.B", "ploader.C"}, 0, "out/ploader.C"},
      {{"get", "-o", "one", zx, "boot.B", "ploader.C"}, tk::kExitUsage, ""},
  };
  for (const Case& c : cases) {
    const ToolRun r = Toldisk(dir_, c.words);
    EXPECT_EQ(r.status, c.status) << r.out;
    if (*c.written) {
      EXPECT_TRUE(fs::exists(dir_ / c.written)) << c.written;
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "ploder.C") || fs::exists(dir_ / "one"));
  const ToolRun out = Toldisk(dir_, {"get", zx, "boot.B", "-"});
  EXPECT_EQ(out.out.size(), 120u);
}

// Damaged archive files are refused with the reason; --plain stores them as they are;
// --name, --type and --start apply to a good one.
TEST_F(ToldiskTest, PutRefusesDamagedArchiveFilesAndAppliesItsOptions) {
  const fs::path disk = dir_ / "d.trd";
  ASSERT_EQ(Toldisk(dir_, {"format", disk.string()}).status, 0);
  struct Case {
    const char* file;
    const char* reason;
  };
  const Case cases[] = {{"bad-checksum.$B", "its header's checksum is wrong"},
                        {"damaged-short.$c", "its header's checksum is wrong"}};
  for (const Case& c : cases) {
    const fs::path a = kData / "archives" / c.file;
    const ToolRun r = Toldisk(dir_, {"put", disk.string(), a.string()});
    EXPECT_EQ(r.status, tk::kExitProblems) << c.file;
    EXPECT_TRUE(Has(r, std::string("a damaged archive file: ") + c.reason)) << r.out;
    EXPECT_EQ(Toldisk(dir_, {"put", "--plain", "-n", "raw", "-t", "C", disk.string(), a.string()}).status, 0);
    ASSERT_EQ(Toldisk(dir_, {"get", "-o", "raw.out", disk.string(), "raw.C"}).status, 0);
    EXPECT_EQ(Slurp(dir_ / "raw.out"), Slurp(a));
    ASSERT_EQ(Toldisk(dir_, {"rm", disk.string(), "raw.C"}).status, 0);
  }
  const ToolRun renamed = Toldisk(dir_, {"put", "-n", "boot2", "-t", "b", "-s", "99", disk.string(),
                                         (kData / "archives/zxword-boot.$B").string()});
  EXPECT_EQ(renamed.status, 0) << renamed.out;
  EXPECT_TRUE(Has(Toldisk(dir_, {"ls", "-l", disk.string()}), "boot2    <b>   1  start    99  length   120"));
}

TEST_F(ToldiskTest, RepairOfAWriteProtectedImageSaysItDidNotRepair) {
  const fs::path stale = Copy("images/stale-free-count.trd");
  fs::permissions(stale, fs::perms::owner_read);
  const Bytes before = Slurp(stale);
  const ToolRun r = Toldisk(dir_, {"check", "--repair", stale.string()});
  EXPECT_EQ(r.status, tk::kExitProblems);
  EXPECT_TRUE(Has(r, "(not repaired: the image is write-protected)")) << r.out;
  EXPECT_FALSE(Has(r, "(repaired)"));
  EXPECT_EQ(Slurp(stale), before);
}

// put says the name and type it chose; a lower-case type letter is upper case.
TEST_F(ToldiskTest, PutSaysTheNameAndTypeItChose) {
  ASSERT_EQ(Toldisk(dir_, {"format", "d.trd"}).status, 0);
  struct Case {
    const char* host;
    std::vector<std::string> options;
    const char* says;
  };
  const Case cases[] = {
      {"game.b", {}, "game.b is stored as game.B"},
      {"averylongname.bin", {}, "averylongname.bin is stored as averylon.C"},
      {"averylongname2.bin", {}, "is already on the disk"},  // the same cut name
      {"tool.x", {"-t", "x"}, "tool.x is stored as tool.x"},
      {"code", {"-n", "main"}, "code is stored as main.C"},
  };
  for (const Case& c : cases) {
    Spill(dir_ / c.host, Bytes(10, 1));
    std::vector<std::string> words = {"put"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    words.insert(words.end(), {"d.trd", c.host});
    EXPECT_TRUE(Has(Toldisk(dir_, words), c.says)) << c.host;
  }
}

// What a Spectrum does with a program: a line from LINE (or --line), else no start;
// deleting the last file keeps its sectors until a squeeze.
TEST_F(ToldiskTest, AutoStartAndTheLastFilesSectorsAreAsTheDiskHasThem) {
  ASSERT_EQ(Toldisk(dir_, {"format", "d.trd"}).status, 0);
  Spill(dir_ / "game.b", Bytes{0, 10, 3, 0, 0xF5, '1', 0x0D});  // 10 PRINT 1
  ASSERT_EQ(Toldisk(dir_, {"put", "d.trd", "game.b"}).status, 0);
  ASSERT_EQ(Toldisk(dir_, {"put", "--line", "10", "-n", "run", "d.trd", "game.b"}).status, 0);
  EXPECT_EQ(Toldisk(dir_, {"put", "--line", "10", "-n", "code", "-t", "C", "d.trd", "game.b"}).status, tk::kExitUsage);
  struct Case {
    const char* name;
    const char* says;
  };
  const Case cases[] = {{"game.B", "No auto-start: saved without LINE"}, {"run.B", "Auto-start line: 10\n  10 PRINT 1"}};
  for (const Case& c : cases) EXPECT_TRUE(Has(Toldisk(dir_, {"view", "d.trd", c.name}), c.says)) << c.name;
  const std::string before = Toldisk(dir_, {"ls", "d.trd"}).out;
  ASSERT_EQ(Toldisk(dir_, {"rm", "d.trd", "run.B"}).status, 0);
  EXPECT_TRUE(Has(Toldisk(dir_, {"ls", "d.trd"}), before.substr(before.find("Free sector"))));
  ASSERT_EQ(Toldisk(dir_, {"squeeze", "d.trd"}).status, 0);
  EXPECT_TRUE(Has(Toldisk(dir_, {"ls", "d.trd"}), "Free sector 2543"));
}

// Messages name the image and say what is wrong in plain words.
TEST_F(ToldiskTest, MessagesSayWhatIsWrongInWords) {
  const fs::path ro = Copy("images/zxword.trd");
  fs::permissions(ro, fs::perms::owner_read);
  Bytes fdi = Slurp(kData / "formats/zxword.fdi");
  fdi[3] = 1;  // the header's write-protect flag
  Spill(dir_ / "wp.fdi", fdi);
  Spill(dir_ / "bad.scl", Bytes{'x', '\n'});
  Spill(dir_ / "game.C", Bytes{1});
  const std::string td0 = (kData / "formats/zxword.td0").string();
  const std::string voron = (kData / "formats/VORON1.FDI").string();
  struct Case {
    std::vector<std::string> words;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"rm", ro.string(), "boot.B"}, tk::kExitDiskError, "the image is write-protected: the file is read-only"},
      {{"put", "wp.fdi", "game.C"}, tk::kExitDiskError, "the image is write-protected: its FDI header says so"},
      {{"rm", td0, "boot.B"}, tk::kExitDiskError, "TD0 images are read only; convert to another format to change it"},
      {{"format", "new.scl"}, tk::kExitUsage, "format makes TRD, FDI and UDI images"},
      {{"format", "-f", td0}, tk::kExitUsage, "format makes TRD, FDI and UDI images"},
      {{"ls", voron}, tk::kExitNotTrdos, "not a TR-DOS disk (FDI image: 80 cylinders, 2 sides, 5 sectors of 1024 bytes"},
      {{"info", voron}, tk::kExitNotTrdos, "not a TR-DOS disk (FDI image"},
      {{"ls", "bad.scl"}, tk::kExitNotTrdos, "bad.scl: not a disk image file: no SCL header"},
  };
  for (const Case& c : cases) {
    const ToolRun r = Toldisk(dir_, c.words);
    EXPECT_EQ(r.status, c.status) << c.words[0] << " " << c.words[1] << ": " << r.out;
    EXPECT_TRUE(Has(r, c.says)) << r.out;
    EXPECT_FALSE(Has(r, "controller status")) << r.out;
    EXPECT_FALSE(Has(r, "toldisk: A:")) << r.out;
  }
}

// Names with control bytes print as escapes; what the JSON listing gives goes back in.
TEST_F(ToldiskTest, NamesPrintSafelyAndRoundTripThroughJson) {
  ASSERT_EQ(Toldisk(dir_, {"format", "--label", "L\\x1B[2J", "d.trd"}).status, 0);
  Spill(dir_ / "f", Bytes{1, 2, 3});
  const std::vector<std::string> names = {"a\\x1Bb", "\\x7F\\x00x", "c\\x9B1", "\\xA3pound"};
  for (const std::string& n : names)
    ASSERT_EQ(Toldisk(dir_, {"put", "-n", n, "-t", "C", "d.trd", "f"}).status, 0) << n;
  // A name with a NUL in it, as other tools leave them.
  Bytes disk = Slurp(dir_ / "d.trd");
  disk[16 + 1] = 0;
  disk[16 + 2] = 'x';
  Spill(dir_ / "d.trd", disk);
  const ToolRun ls = Toldisk(dir_, {"ls", "d.trd"});
  for (unsigned char c : ls.out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "raw byte " << int(c);
  for (const std::string& n : names) EXPECT_TRUE(Has(ls, n)) << ls.out;
  EXPECT_TRUE(Has(ls, "Title: L\\x1B[2J"));
  EXPECT_TRUE(Has(Toldisk(dir_, {"info", "d.trd"}), "label \"L\\x1B[2J\""));

  // Every name as the JSON listing gives it, through get, mv and rm.
  const std::string json = Toldisk(dir_, {"ls", "--json", "d.trd"}).out;
  std::size_t at = 0;
  unsigned seen = 0;
  while ((at = json.find("{\"index\":", at + 1)) != std::string::npos) {
    const std::string arg = JsonValue(json, "arg", at);
    const std::string fromParts = JsonValue(json, "name", at) + "." + JsonValue(json, "type", at);
    const ToolRun g = Toldisk(dir_, {"get", "-o", "out" + std::to_string(seen), "d.trd", arg});
    EXPECT_EQ(g.status, 0) << arg << g.out;
    EXPECT_EQ(Slurp(dir_ / ("out" + std::to_string(seen))), (Bytes{1, 2, 3}));
    if (fromParts.find('\0') == std::string::npos) {  // a NUL cannot be an argument: the arg form has it
      EXPECT_EQ(Toldisk(dir_, {"get", "-o", "p", "d.trd", fromParts}).status, 0) << fromParts;
    }
    ++seen;
  }
  EXPECT_EQ(seen, names.size());
  EXPECT_EQ(Toldisk(dir_, {"mv", "d.trd", "\\xA3pound.C", "\\xA3q.B"}).status, 0);
  EXPECT_EQ(Toldisk(dir_, {"rm", "d.trd", "\xC2\xA3q.B", "a\\x1Bb.C", "\\x7F\\x00x.C", "c\\x9B1.C"}).status, 0);
  EXPECT_TRUE(Has(Toldisk(dir_, {"ls", "d.trd"}), "0 File(s)  4 Del. File(s)"));
}

// The commands and habits of mtools and cpmtools users.
TEST_F(ToldiskTest, CommandsPeopleReachFor) {
  const fs::path z = Copy("images/zxword.trd");
  const std::string zs = z.string();
  // ls with patterns, and short options.
  const ToolRun some = Toldisk(dir_, {"ls", "-l", zs, "tzx*.C", "boot"});
  EXPECT_EQ(some.status, 0) << some.out;
  EXPECT_TRUE(Has(some, "tzxun263 <C>  64  start     0") && Has(some, "boot     <B>"));
  EXPECT_FALSE(Has(some, "ploader"));
  struct Usage {
    std::vector<std::string> words;
  };
  for (const Usage& u : {Usage{{"ls", "-x", zs}}, Usage{{"get", "-q", zs, "boot.B"}}, Usage{{"rm", "-l", zs, "boot.B"}}}) {
    const ToolRun r = Toldisk(dir_, u.words);
    EXPECT_EQ(r.status, tk::kExitUsage) << r.out;
    EXPECT_FALSE(Has(r, "no such image file")) << r.out;
  }
  // put from standard input needs a name.
  Spill(dir_ / "in.bin", Bytes(300, 7));
  EXPECT_EQ(Toldisk(dir_, {"put", zs, "-"}, "exec <in.bin;").status, tk::kExitUsage);
  const ToolRun in = Toldisk(dir_, {"put", "-n", "stdin", zs, "-"}, "exec <in.bin;");
  EXPECT_EQ(in.status, 0) << in.out;
  EXPECT_TRUE(Has(Toldisk(dir_, {"ls", "-l", zs, "stdin"}), "stdin    <C>   2  start     0  length   300"));
  // label, mv with a type and with a bare name.
  EXPECT_EQ(Toldisk(dir_, {"label", zs, "NEWLABEL"}).status, 0);
  EXPECT_EQ(Toldisk(dir_, {"label", zs, "NINE CHAR"}).status, tk::kExitUsage);
  EXPECT_EQ(Toldisk(dir_, {"mv", zs, "stdin.C", "stdin.B"}).status, 0);
  EXPECT_EQ(Toldisk(dir_, {"mv", zs, "ploader", "loader"}).status, 0);
  const ToolRun after = Toldisk(dir_, {"ls", zs});
  EXPECT_TRUE(Has(after, "Title: NEWLABEL") && Has(after, "stdin    <B>") && Has(after, "loader   <C>")) << after.out;
  // undelete: back while its sectors are its own; not when its name is taken; gone after a squeeze.
  ASSERT_EQ(Toldisk(dir_, {"rm", zs, "boot.B"}).status, 0);
  ASSERT_EQ(Toldisk(dir_, {"get", "-o", "b1", (kData / "images/zxword.trd").string(), "boot.B"}).status, 0);
  EXPECT_EQ(Toldisk(dir_, {"undelete", zs, "boot.B"}).status, 0);
  ASSERT_EQ(Toldisk(dir_, {"get", "-o", "b2", zs, "boot.B"}).status, 0);
  EXPECT_EQ(Slurp(dir_ / "b1"), Slurp(dir_ / "b2"));
  ASSERT_EQ(Toldisk(dir_, {"rm", zs, "boot.B"}).status, 0);
  ASSERT_EQ(Toldisk(dir_, {"put", "-n", "boot", "-t", "B", zs, "in.bin"}).status, 0);
  EXPECT_EQ(Toldisk(dir_, {"undelete", zs, "boot.B"}).status, tk::kExitExists);
  ASSERT_EQ(Toldisk(dir_, {"rm", zs, "boot.B"}).status, 0);
  ASSERT_EQ(Toldisk(dir_, {"squeeze", zs}).status, 0);
  EXPECT_EQ(Toldisk(dir_, {"undelete", zs, "boot.B"}).status, tk::kExitNotFound);
  EXPECT_EQ(Toldisk(dir_, {"check", zs}).status, 0);
}

// Host files: a failed get keeps the old file; a source that never ends is refused.
TEST_F(ToldiskTest, HostFilesAreWrittenWholeAndReadWithinBounds) {
  const std::string zx = (kData / "images/zxword.trd").string();
  fs::create_directories(dir_ / "locked");
  Spill(dir_ / "locked/boot.B", Bytes{'o', 'l', 'd'});
  fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() != 0) {
    const ToolRun r = Toldisk(dir_, {"get", zx, "boot.B", "locked"});
    EXPECT_EQ(r.status, tk::kExitHostError) << r.out;
    EXPECT_EQ(Slurp(dir_ / "locked/boot.B"), (Bytes{'o', 'l', 'd'}));
  }
  fs::permissions(dir_ / "locked", fs::perms::owner_all);
  // A killed run's temporary file goes; a running one's stays.
  const std::string mine = ".boot.B.toldisk-" + std::to_string(::getpid()) + "-0";
  Spill(dir_ / "locked/.boot.B.toldisk-999999-0", Bytes(5));
  Spill(dir_ / "locked" / mine, Bytes(5));
  ASSERT_EQ(Toldisk(dir_, {"get", zx, "boot.B", "locked"}).status, 0);
  EXPECT_EQ(fs::file_size(dir_ / "locked/boot.B"), 120u);
  EXPECT_FALSE(fs::exists(dir_ / "locked/.boot.B.toldisk-999999-0"));
  EXPECT_TRUE(fs::exists(dir_ / "locked" / mine));
  fs::remove(dir_ / "locked" / mine);
  for (const auto& e : fs::directory_iterator(dir_ / "locked")) EXPECT_EQ(e.path().filename(), "boot.B");

  const fs::path z = Copy("images/zxword.trd");
  const ToolRun zero = Toldisk(dir_, {"put", "-n", "z", z.string(), "/dev/zero"});
  EXPECT_EQ(zero.status, tk::kExitDiskFull) << zero.out;
  EXPECT_TRUE(Has(zero, "more than one TR-DOS file can hold")) << zero.out;
  EXPECT_EQ(Slurp(z), Slurp(kData / "images/zxword.trd"));
}

// check names each way a catalogue can go wrong, and repairs only what needs no guess.
TEST_F(ToldiskTest, CheckNamesWhatWentWrong) {
  const Bytes zx = Slurp(kData / "images/zxword.trd");
  auto entry = [](Bytes& d, int i) { return d.data() + 16 * i; };
  Bytes shared = zx;  // entry 2 over the sectors of entry 1
  entry(shared, 2)[14] = entry(shared, 1)[14];
  entry(shared, 2)[15] = entry(shared, 1)[15];
  Bytes twice = zx;  // entry 1 once more behind the last one
  std::copy(entry(twice, 1), entry(twice, 1) + 16, entry(twice, 7));
  twice[0x8E4] = 8;
  Bytes beyond = zx;  // the first free place inside the last file
  beyond[0x8E1] = 0;
  beyond[0x8E2] = 18;
  Spill(dir_ / "shared.trd", shared);
  Spill(dir_ / "twice.trd", twice);
  Spill(dir_ / "beyond.trd", beyond);
  struct Case {
    const char* image;
    const char* says;
    int afterRepair;
  };
  const Case cases[] = {
      {"shared.trd", "entry 2 (tzxun260.C) and entry 1 (boot.B) lie over the same sectors", tk::kExitProblems},
      {"twice.trd", "entry 7 (boot.B) repeats entry 1 byte for byte", tk::kExitOk},
      {"beyond.trd", "entry 6 (ZXW2.6mh.W) lies beyond the first free place (track 18 sector 0)", tk::kExitOk},
  };
  for (const Case& c : cases) {
    const ToolRun r = Toldisk(dir_, {"check", c.image});
    EXPECT_EQ(r.status, tk::kExitProblems) << c.image;
    EXPECT_TRUE(Has(r, c.says)) << r.out;
    Toldisk(dir_, {"check", "--repair", c.image});
    const ToolRun again = Toldisk(dir_, {"check", c.image});
    EXPECT_EQ(again.status, c.afterRepair) << c.image << again.out;
  }
  EXPECT_TRUE(Has(Toldisk(dir_, {"ls", "twice.trd"}), "7 File(s)  1 Del. File(s)"));
}

// On a full file system a get over an existing file fails and keeps that file.
TEST_F(ToldiskTest, GetOnAFullFileSystemKeepsTheOldFile) {
  const fs::path mnt = dir_ / "small";
  fs::create_directories(mnt);
  if (::geteuid() != 0 || ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "needs root and a tmpfs mount for a small file system";
  Spill(mnt / "tzxun260.C", Bytes{'o', 'l', 'd'});
  {
    std::ofstream fill(mnt / "fill", std::ios::binary);
    const std::string block(4096, 'f');
    while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  const ToolRun r = Toldisk(dir_, {"get", (kData / "images/zxword.trd").string(), "tzxun260.C", mnt.string()});
  EXPECT_EQ(r.status, tk::kExitHostError) << r.out;
  EXPECT_EQ(Slurp(mnt / "tzxun260.C"), (Bytes{'o', 'l', 'd'}));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(mnt)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left.size(), 2u) << "a temporary file stayed behind";
  ::umount(mnt.c_str());
}
