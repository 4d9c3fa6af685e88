// A PC with one floppy drive holding a .trd image in a temporary directory,
// its floppy driver and the volume module on top, built in one line.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/floppy/faults.h"
#include "platform/machine/machine.h"
#include "platform/pc/pc.h"
#include "trdisk/fdcdriver/fdc_driver.h"
#include "trdisk/trvol/tr_catalogue.h"
#include "trdisk/trvol/tr_vol.h"
#include "tests/support/faults.h"
#include "tests/trvol/images.h"

namespace tol::trdisk::testing {

struct PromptCall {
  std::uint8_t drive, status;
  std::uint16_t sector;
};

struct Rig {
  // image: host path of the .trd (may not exist yet). kind: 1 (1.2 MB drive)
  // or 2 (360 KB drive).
  explicit Rig(const std::string& image, std::uint8_t kind = kKindHighCapacity,
               const std::string& faults = {}) {
    pc::PcConfig config;
    pc::FloppyUnitConfig unit;
    unit.type = kind == kKindHighCapacity ? floppy::DriveType::M12 : floppy::DriveType::K360;
    unit.image = image;
    unit.faults = test_support::Faults(faults);
    config.floppies[0] = unit;
    config.machine.floppyTypes[0] = static_cast<std::uint8_t>(unit.type);
    pc = std::make_unique<pc::Pc>(config);
    fdc = std::make_unique<FdcDriver>(pc->machine());
    TrVolLinks links;
    links.floppyErrorPrompt = [this](std::uint8_t d, std::uint16_t s, std::uint8_t st) {
      prompts.push_back({d, st, s});
      if (answers.empty()) return kAnswerFail;
      const std::uint8_t a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    links.dosVerifyOn = [this] { return verify; };
    vol = std::make_unique<TrVol>(pc->machine(), *fdc, links);
    vol->SetDriveKind(0, kind);
    pc->machine().SetPortObserver([this](const machine::PortAccess& a) { Observe(a); });
  }

  // Injects a fault into the disk in drive A:.
  void Fault(unsigned logical, floppy::FaultKind kind) {
    floppy::ImageFile* img = pc->image(0);
    floppy::InjectSectorFault(img->disk(), img->geometry(), logical, kind);
  }

  // Physical memory helpers.
  std::vector<std::uint8_t> Memory(std::uint32_t addr, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    pc->machine().ReadBlock(addr, out);
    return out;
  }
  void Fill(std::uint32_t addr, std::size_t n, std::uint8_t value) {
    std::vector<std::uint8_t> v(n, value);
    pc->machine().WriteBlock(addr, v);
  }

  // DMA byte counts of the data commands since the last Clear (one per driver call).
  std::vector<unsigned> dmaCounts;
  unsigned resets = 0;  // data-rate selections: one per controller reset
  void ClearTrace() {
    dmaCounts.clear();
    resets = 0;
  }

  std::unique_ptr<pc::Pc> pc;
  std::unique_ptr<FdcDriver> fdc;
  std::unique_ptr<TrVol> vol;
  std::vector<PromptCall> prompts;
  std::vector<std::uint8_t> answers;
  bool verify = false;

 private:
  static constexpr std::uint16_t kDmaCountPort = 0x05;  // channel 2 count
  static constexpr std::uint16_t kDataRatePort = 0x3F7;
  void Observe(const machine::PortAccess& a) {
    if (a.write && a.port == kDataRatePort) ++resets;
    if (!a.write || a.port != kDmaCountPort) return;
    if (lowPending_ < 0) {
      lowPending_ = a.value;
    } else {
      dmaCounts.push_back((static_cast<unsigned>(a.value) << 8 | static_cast<unsigned>(lowPending_)) + 1);
      lowPending_ = -1;
    }
  }
  int lowPending_ = -1;
};

}  // namespace tol::trdisk::testing
