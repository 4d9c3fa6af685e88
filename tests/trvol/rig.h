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

namespace tol::trdisk::testing {

// A temporary directory removed at the end of its scope.
struct TempDir {
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "trvolXXXXXX").string();
    path = mkdtemp(tmpl.data()) ? tmpl : std::string{};
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string File(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

// Host bytes of a whole image: an empty TR-DOS disk of `code`, every data
// sector filled with a pattern that names its logical sector.
inline std::vector<std::uint8_t> FreshImage(std::uint8_t code, const std::string& label = "TEST") {
  const Geometry g = GeometryOfCode(code);
  std::vector<std::uint8_t> bytes(g.totalSectors * kSectorBytes);
  for (std::size_t s = kSectorsPerTrack; s < g.totalSectors; ++s)
    for (std::size_t i = 0; i < kSectorBytes; ++i)
      bytes[s * kSectorBytes + i] = static_cast<std::uint8_t>(s * 7 + i + (s >> 8));
  std::array<std::uint8_t, kTrackBytes> track{};
  BuildFreshSystemTrack(code, label, track);
  std::copy(track.begin(), track.end(), bytes.begin());
  return bytes;
}

inline SystemImage SystemOf(const std::vector<std::uint8_t>& bytes) {
  SystemImage img{};
  std::copy_n(bytes.begin(), img.size(), img.begin());
  return img;
}
inline void PutSystem(std::vector<std::uint8_t>& bytes, const SystemImage& img) {
  std::copy(img.begin(), img.end(), bytes.begin());
}

// Adds files of the given sector counts back to back (names F0, F1, ...).
inline void AddFiles(std::vector<std::uint8_t>& bytes, const std::vector<unsigned>& sizes,
                     std::uint8_t type = 'C') {
  SystemImage img = SystemOf(bytes);
  const auto total = static_cast<std::uint16_t>(bytes.size() / kSectorBytes);
  for (unsigned size : sizes) {
    const std::uint16_t n = InfoOf(img).fileCount;
    const IndexResult r = CreateInImage(img, PadName("F" + std::to_string(n)), type, total);
    ApplyGrow(img, r.index, static_cast<std::uint16_t>(size));
    CatalogueEntry e = EntryAt(img, r.index);
    e.length = static_cast<std::uint16_t>(size * kSectorBytes);
    PutEntry(img, r.index, e);
  }
  PutSystem(bytes, img);
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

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
    unit.faults = faults;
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
    floppy::TrdImage* img = pc->image(0);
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
  void ClearTrace() { dmaCounts.clear(); }

  std::unique_ptr<pc::Pc> pc;
  std::unique_ptr<FdcDriver> fdc;
  std::unique_ptr<TrVol> vol;
  std::vector<PromptCall> prompts;
  std::vector<std::uint8_t> answers;
  bool verify = false;

 private:
  static constexpr std::uint16_t kDmaCountPort = 0x05;  // channel 2 count
  void Observe(const machine::PortAccess& a) {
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
