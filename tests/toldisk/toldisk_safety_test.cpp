// toldisk drops nothing without a word, speaks in words a user knows, prints names
// safely, and has the commands people reach for: each through the real binary on the
// smallest copy of a sample image that shows it.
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

// Item by item, a case that used to lose data or report success for a failure.
TEST_F(ToldiskTest, NothingIsDroppedWithoutAWord) {
  // A length field of 0: all the sectors, as --archive has them, and a note.
  const fs::path insult = kData / "formats/insult.scl";
  fs::create_directories(dir_ / "a");
  const ToolRun plain = Toldisk(dir_, {"get", "-o", "plain.C", insult.string(), "insult b.C"});
  EXPECT_EQ(plain.status, 0) << plain.out;
  EXPECT_TRUE(Has(plain, "length field says 0: all 174 sectors")) << plain.out;
  ASSERT_EQ(Toldisk(dir_, {"get", "--archive", "-o", "arch", insult.string(), "insult b.C"}).status, 0);
  const Bytes arch = Slurp(dir_ / "arch");
  ASSERT_EQ(arch.size(), 17u + 174 * 256);
  EXPECT_EQ(Slurp(dir_ / "plain.C"), Bytes(arch.begin() + 17, arch.end()));

  // Two files of one name: both come out, rm takes the first, check names them.
  const fs::path dup = Copy("images/duplicate-names.trd");
  ASSERT_EQ(Toldisk(dir_, {"get", dup.string(), "myfile1.C", "a"}).status, 0);
  EXPECT_EQ(fs::file_size(dir_ / "a/myfile1.C"), 16384u);
  EXPECT_EQ(fs::file_size(dir_ / "a/myfile1~1.C"), 256u);
  const ToolRun dupCheck = Toldisk(dir_, {"check", dup.string()});
  EXPECT_EQ(dupCheck.status, tk::kExitProblems);
  EXPECT_TRUE(Has(dupCheck, "entry 3 (myfile1.C) has the name of entry 0")) << dupCheck.out;
  const ToolRun rm = Toldisk(dir_, {"rm", dup.string(), "myfile1.C"});
  EXPECT_EQ(rm.status, 0);
  EXPECT_TRUE(Has(rm, "1 more stay")) << rm.out;
  EXPECT_TRUE(Has(Toldisk(dir_, {"ls", dup.string()}), "myfile1  <C>   1")) << "the second one stays";

  // A cut-short image: info and check say so, a read of the missing part fails.
  Bytes cut = Slurp(kData / "images/zxword.trd");
  cut.resize(70000);
  Spill(dir_ / "cut.trd", cut);
  EXPECT_TRUE(Has(Toldisk(dir_, {"info", "cut.trd"}), "cut short (70000 of 655360 bytes)"));
  const ToolRun cutCheck = Toldisk(dir_, {"check", "cut.trd"});
  EXPECT_EQ(cutCheck.status, tk::kExitProblems);
  EXPECT_TRUE(Has(cutCheck, "ZXW2.6mh.W lies on missing sectors")) << cutCheck.out;
  const ToolRun cutGet = Toldisk(dir_, {"get", "-o", "z", "cut.trd", "ZXW2.6mh.W"});
  EXPECT_EQ(cutGet.status, tk::kExitDiskError) << cutGet.out;
  EXPECT_TRUE(Has(cutGet, "beyond the end of the image file")) << cutGet.out;
  EXPECT_FALSE(fs::exists(dir_ / "z"));
  EXPECT_EQ(Toldisk(dir_, {"get", "-o", "b", "cut.trd", "boot.B"}).status, 0);

  // format wipes only an empty disk unless forced.
  const fs::path z = Copy("images/zxword.trd");
  const ToolRun fmt = Toldisk(dir_, {"format", z.string()});
  EXPECT_EQ(fmt.status, tk::kExitProblems);
  EXPECT_TRUE(Has(fmt, "holds 7 files; --force")) << fmt.out;
  EXPECT_EQ(Slurp(z), Slurp(kData / "images/zxword.trd"));
  EXPECT_EQ(Toldisk(dir_, {"format", "-f", z.string()}).status, 0);

  // convert: an existing output, an unknown extension, a disk that is not TR-DOS.
  Spill(dir_ / "old.scl", Bytes{1, 2, 3});
  struct Refusal {
    std::vector<std::string> words;
    int status;
    const char* says;
  };
  const std::string zx = (kData / "images/zxword.trd").string();
  const Refusal refusals[] = {
      {{"convert", zx, "old.scl"}, tk::kExitExists, "exists; --force replaces it"},
      {{"convert", zx, "out.dsk"}, tk::kExitUsage, "names no image format"},
      {{"convert", zx, "out"}, tk::kExitUsage, "names no image format"},
      {{"convert", "--force", (kData / "formats/VORON1.FDI").string(), "v.trd"}, tk::kExitNotTrdos, "not a TR-DOS disk"},
  };
  for (const Refusal& c : refusals) {
    const ToolRun r = Toldisk(dir_, c.words);
    EXPECT_EQ(r.status, c.status) << c.words[2] << r.out;
    EXPECT_TRUE(Has(r, c.says)) << r.out;
  }
  EXPECT_EQ(Slurp(dir_ / "old.scl"), (Bytes{1, 2, 3}));
  EXPECT_FALSE(fs::exists(dir_ / "out.dsk") || fs::exists(dir_ / "out") || fs::exists(dir_ / "v.trd"));

  // A mistyped second name is a missing file, not the destination.
  const ToolRun typo = Toldisk(dir_, {"get", zx, "boot.B", "ploder.C"});
  EXPECT_EQ(typo.status, tk::kExitNotFound);
  EXPECT_TRUE(fs::exists(dir_ / "boot.B"));
  EXPECT_FALSE(fs::exists(dir_ / "ploder.C"));

  // Damaged archive files are refused with the reason; --plain stores them as they are.
  const fs::path disk = dir_ / "d.trd";
  ASSERT_EQ(Toldisk(dir_, {"format", disk.string()}).status, 0);
  for (const char* bad : {"bad-checksum.$B", "damaged-short.$c"}) {
    const fs::path a = kData / "archives" / bad;
    const ToolRun r = Toldisk(dir_, {"put", disk.string(), a.string()});
    EXPECT_EQ(r.status, tk::kExitProblems) << bad;
    EXPECT_TRUE(Has(r, "a damaged archive file")) << r.out;
    EXPECT_EQ(Toldisk(dir_, {"put", "--plain", "-n", "raw", "-t", "C", disk.string(), a.string()}).status, 0);
    ASSERT_EQ(Toldisk(dir_, {"get", "-o", "raw.out", disk.string(), "raw.C"}).status, 0);
    EXPECT_EQ(Slurp(dir_ / "raw.out"), Slurp(a));
    ASSERT_EQ(Toldisk(dir_, {"rm", disk.string(), "raw.C"}).status, 0);
  }
  // --name, --type and --start apply to an archive file.
  const ToolRun renamed = Toldisk(dir_, {"put", "-n", "boot2", "-t", "b", "-s", "99", disk.string(),
                                         (kData / "archives/zxword-boot.$B").string()});
  EXPECT_EQ(renamed.status, 0) << renamed.out;
  EXPECT_TRUE(Has(Toldisk(dir_, {"ls", "-l", disk.string()}), "boot2    <b>   1  start    99  length   120"));

  // check --repair on a write-protected image says it did not repair.
  const fs::path stale = Copy("images/stale-free-count.trd");
  fs::permissions(stale, fs::perms::owner_read);
  const ToolRun ro = Toldisk(dir_, {"check", "--repair", stale.string()});
  EXPECT_EQ(ro.status, tk::kExitProblems);
  EXPECT_TRUE(Has(ro, "(not repaired: the image is write-protected)")) << ro.out;
  EXPECT_FALSE(Has(ro, "(repaired)"));

  // put says the name and type it chose; a lower-case type letter is upper case.
  Spill(dir_ / "game.b", Bytes{0, 10, 3, 0, 0xF5, '1', 0x0D});
  Spill(dir_ / "averylongname.bin", Bytes(10, 1));
  const ToolRun b = Toldisk(dir_, {"put", disk.string(), "game.b", "averylongname.bin"});
  EXPECT_TRUE(Has(b, "game.b is stored as game.B")) << b.out;
  EXPECT_TRUE(Has(b, "averylongname.bin is stored as averylon.C")) << b.out;

  // A program saved without LINE does not start; --line gives it a line.
  const ToolRun noLine = Toldisk(dir_, {"view", disk.string(), "game.B"});
  EXPECT_TRUE(Has(noLine, "No auto-start: saved without LINE")) << noLine.out;
  EXPECT_TRUE(Has(noLine, "  10 PRINT 1")) << noLine.out;
  ASSERT_EQ(Toldisk(dir_, {"put", "--line", "10", "-n", "run", disk.string(), "game.b"}).status, 0);
  EXPECT_TRUE(Has(Toldisk(dir_, {"view", disk.string(), "run.B"}), "Auto-start line: 10\n  10 PRINT 1"));

  // Deleting the last file keeps its sectors until a squeeze.
  const std::string before = Toldisk(dir_, {"ls", disk.string()}).out;
  ASSERT_EQ(Toldisk(dir_, {"rm", disk.string(), "run.B"}).status, 0);
  const std::string free = before.substr(before.find("Free sector"));
  EXPECT_TRUE(Has(Toldisk(dir_, {"ls", disk.string()}), free));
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
  ASSERT_EQ(Toldisk(dir_, {"get", zx, "boot.B", "locked"}).status, 0);
  EXPECT_EQ(fs::file_size(dir_ / "locked/boot.B"), 120u);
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
