// The PC-DOS panel after a change to its directory reads again only the entries that
// changed, and ends with the very lines a whole reading gives: names, aliases, sizes,
// attributes, order, the bar on the first line and no marks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/config/config.h"
#include "platform/dos/dos.h"
#include "tests/support/temp_dir.h"
#include "tolvar/panel_listing.h"

namespace tol::tolvar {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

config::Config ConfigWithC(const std::string& root) {
  config::Config c;
  c.dosDrives[dos::kDriveC] = root;
  c.startDirectory = root;
  return c;
}

// Every line as the panel words it, with what it stands for on the host.
std::vector<std::string> Lines(const PcListing& l) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < l.lines.Count(); ++i) {
    const PcPanelEntry& e = l.lines.At(i);
    out.push_back(l.LineText(i, 38) + " | " + e.host.hostName + " " + std::to_string(e.host.inode) +
                  (l.lines.Marked(i) ? " marked" : ""));
  }
  return out;
}

void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

void Create(dos::Dos& d, const std::string& path, const std::string& text) {
  const int h = d.CreateFile(path);
  ASSERT_GE(h, 0) << path;
  d.WriteFile(h, text.data(), text.size());
  d.CloseFile(h);
}

struct Case {
  const char* what;
  std::function<void(dos::Dos&, const fs::path&)> change;
  bool whole = false;  // other aliases move: the panel is read whole
};

TEST(PanelUpdateTest, AfterEachChangeTheLinesAreThoseOfAWholeReading) {
  const Case cases[] = {
      {"a copy into the directory", [](dos::Dos& d, const fs::path&) { Create(d, "BOOT.$B", std::string(273, 'b')); }},
      {"a copy over a listed file", [](dos::Dos& d, const fs::path&) { Create(d, "PLAIN.TXT", "replaced"); }},
      {"a rename", [](dos::Dos& d, const fs::path&) { EXPECT_TRUE(d.RenameFile("PLAIN.TXT", "AAA.TXT")); }},
      {"a delete", [](dos::Dos& d, const fs::path&) { EXPECT_TRUE(d.DeleteFile("LONGNA~2.TXT")); }},
      {"a delete that moves an alias", [](dos::Dos& d, const fs::path&) { EXPECT_TRUE(d.DeleteFile("LONGNA~1.TXT")); },
       true},
      {"a long name that moves the aliases, made outside",
       [](dos::Dos&, const fs::path& c) { Write(c / "Long name a.txt", "a"); }, true},
      {"a long name after the others, made outside",
       [](dos::Dos&, const fs::path& c) { Write(c / "Long name z.txt", "z"); }},
      {"a directory made outside", [](dos::Dos&, const fs::path& c) { fs::create_directory(c / "NEWDIR"); }},
      {"a file grown outside", [](dos::Dos&, const fs::path& c) { Write(c / "plain.txt", "grown by another program"); }},
      {"a file made read-only outside", [](dos::Dos&, const fs::path& c) { chmod((c / "plain.txt").c_str(), 0444); }},
      {"a hidden file made outside", [](dos::Dos&, const fs::path& c) { Write(c / ".hidden", "h"); }},
      {"several at once", [](dos::Dos& d, const fs::path& c) {
         Create(d, "ONE.TXT", "1");
         Write(c / "two.txt", "22");
         EXPECT_TRUE(d.DeleteFile("SPARE.TXT"));
       }},
  };
  for (const Case& c : cases) {
    TempDir t;
    const fs::path dir = t / "c";
    fs::create_directories(dir / "Sub");
    Write(dir / "Long name b.txt", "b");
    Write(dir / "Long name c.txt", "cc");
    Write(dir / "plain.txt", "p");
    Write(dir / "spare.txt", "spare");
    dos::Dos d(ConfigWithC(dir));
    PcListing panel(d);
    panel.Read();
    // A search made since would leave another mark behind: the panel read nothing whole.
    const dos::Dos::SearchMark read = d.LastSearchMark();
    panel.lines.current = 2;
    panel.lines.ToggleMark(3);
    c.change(d, dir);
    panel.Update();
    dos::Dos freshDos(ConfigWithC(dir));
    PcListing fresh(freshDos);
    fresh.Read();
    EXPECT_EQ(Lines(panel), Lines(fresh)) << c.what;
    EXPECT_EQ(panel.lines.current, 0u) << c.what;
    EXPECT_EQ(panel.lines.top, 0u) << c.what;
    if (read.listing.reading == 0) continue;  // a file system that is not watched: always read whole
    const bool readWhole = d.LastSearchMark().listing.reading != read.listing.reading ||
                           d.LastSearchMark().listing.changes != read.listing.changes;
    EXPECT_EQ(readWhole, c.whole) << c.what;
  }
}

// The user's way through a copy made again: the file removed from outside, F4, the copy.
TEST(PanelUpdateTest, ACopyMadeAgainAfterARereadIsShown) {
  TempDir t;
  const fs::path dir = t / "c";
  fs::create_directories(dir);
  Write(dir / "BOOT.$B", "first copy");
  Write(dir / "plain.txt", "p");
  dos::Dos d(ConfigWithC(dir));
  PcListing panel(d);
  panel.Read();
  fs::remove(dir / "BOOT.$B");
  panel.Read();
  Create(d, "BOOT.$B", "second copy");
  panel.Update();
  dos::Dos freshDos(ConfigWithC(dir));
  PcListing fresh(freshDos);
  fresh.Read();
  EXPECT_EQ(Lines(panel), Lines(fresh));
  ASSERT_EQ(panel.lines.Count(), 2u);
  EXPECT_EQ(panel.lines.At(0).name, "BOOT.$B");
}

}  // namespace
}  // namespace tol::tolvar
