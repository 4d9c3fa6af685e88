// The formatter's keyboard check during a run, on the headless console: Esc
// stops before the next track side, other keys are ignored.
#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/console/headless_backend.h"
#include "tests/trvol/rig.h"
#include "tolfmt/formatter.h"

namespace tol::tolfmt {
namespace {

using trdisk::testing::Rig;
using trdisk::testing::TempDir;

struct FormatterRig {
  TempDir dir;
  Rig rig{dir / "new.trd"};
  console::HeadlessBackend backend;
  console::Console con{backend};
  Formatter formatter{con, rig.pc->machine(), *rig.fdc, *rig.vol};

  std::string Screen(int rows) {
    std::string s;
    for (int r = 0; r < rows; ++r) {
      std::string line = con.ScreenRowText(r);
      line.erase(line.find_last_not_of(' ') + 1);
      s += line + "\n";
    }
    return s;
  }
};

TEST(Formatter, EscStopsBeforeTheNextTrackSide) {
  FormatterRig f;
  // After three track sides (format and verify each program the DMA once),
  // an extended key, a letter and Esc are typed.
  int programmed = 0;
  f.rig.pc->machine().SetPortObserver([&](const machine::PortAccess& a) {
    if (a.write && a.port == 0x0A && ++programmed == 6) {  // channel 2 unmasked: a command is under way
      f.backend.FeedKey(console::ExtendedKey(console::scanF1));
      f.backend.FeedKey(console::CharKey('x'));
      f.backend.FeedKey(console::CharKey(console::keyEscape));
    }
  });
  EXPECT_EQ(f.formatter.Run("a: /40S"), kExitStopped);
  EXPECT_EQ(f.Screen(5), "VVV\nStop\n\nFormat terminated\nFormat another (Y/N):\n");
  EXPECT_TRUE(f.con.InputEnded());
}

TEST(Formatter, KeysOtherThanEscAreIgnored) {
  FormatterRig f;
  f.backend.FeedKey(console::ExtendedKey(console::scanF1));
  f.backend.FeedKey(console::CharKey('q'));
  int asked = 0;
  f.backend.SetWaitHook([&](const console::ScreenView&) {
    if (asked++ == 0) {
      f.backend.FeedText("NAME\n");
    } else if (asked == 2) {
      f.backend.FeedText("n\n");
    }
  });
  f.formatter.Run("a: /40S");
  const std::string screen = f.Screen(6);
  EXPECT_EQ(screen.substr(0, 41), std::string(40, 'V') + "\n") << screen;
  EXPECT_NE(screen.find("Format completed"), std::string::npos) << screen;
}


TEST(Formatter, TrackSidesThatFailTheVerifyAreCountedAsBad) {
  // A 40S run on a one-sided 40-cylinder disk in a 360 KB drive: a CRC error
  // appears in one track side after it is formatted, just before it is
  // verified. The run goes on, shows B for that side and counts it.
  struct Case { unsigned side; std::string progress; };
  const Case cases[] = {
      {1, "B" + std::string(39, 'V')},
      {2, "VB" + std::string(38, 'V')},
      {40, std::string(39, 'V') + "B"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir / "a.trd";
    trdisk::testing::WriteBytes(path, trdisk::testing::FreshImage(4));
    Rig rig(path, trdisk::kKindDoubleDensity);
    console::HeadlessBackend backend;
    console::Console con{backend};
    Formatter formatter{con, rig.pc->machine(), *rig.fdc, *rig.vol};
    // Format and verify each program the DMA once: the 2k-th programming is
    // the first verify attempt of track side k.
    constexpr std::uint16_t kDmaSingleMaskPort = 0x0A;
    int programmed = 0;
    rig.pc->machine().SetPortObserver([&](const machine::PortAccess& a) {
      if (a.write && a.port == kDmaSingleMaskPort && ++programmed == static_cast<int>(2 * c.side))
        rig.Fault((c.side - 1) * trdisk::kSectorsPerTrack + 3, floppy::FaultKind::Crc);
    });
    int asked = 0;
    backend.SetWaitHook([&](const console::ScreenView&) {
      backend.FeedText(asked++ == 0 ? "BAD\n" : "n\n");
    });
    EXPECT_EQ(formatter.Run("a: /40S"), kExitCompleted);
    std::string screen;
    for (int r = 0; r < 4; ++r) {
      std::string line = con.ScreenRowText(r);
      line.erase(line.find_last_not_of(' ') + 1);
      screen += line + "\n";
    }
    EXPECT_EQ(screen, c.progress + "\n1 bad tracks encountered\nEnter volume name: BAD\n\n") << c.side;
    const auto disk = trdisk::testing::Slurp(path);
    EXPECT_EQ(std::string(disk.begin() + 8 * 256 + 0xF5, disk.begin() + 8 * 256 + 0xFD), "BAD     ")
        << "a bad track does not stop the run";
  }
}

}  // namespace
}  // namespace tol::tolfmt
