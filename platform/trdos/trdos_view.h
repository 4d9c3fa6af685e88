// A TR-DOS disk read through its sectors, whatever holds them: the catalogue,
// the disk information and the files' data by logical sector number. The
// floppy layer gives the sectors of an emulated disk (formats/trdos_disk.h:
// finding a sector on a track); bytes in logical order (a .trd file, the
// system block a program read) give them directly. Read only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/trdos/trdos_format.h"
#include "platform/trdos/trdos_records.h"

namespace tol::trdos {

// Where the sectors of a disk come from.
class SectorSource {
 public:
  virtual ~SectorSource() = default;
  // How many logical sectors the disk has.
  virtual unsigned count() const = 0;
  // The 256 bytes of a logical sector; empty when it is missing or cannot be read.
  virtual std::span<const std::uint8_t> Bytes(unsigned logical) const = 0;
};

// Sectors one after another in logical order; a last one cut short is missing.
class SectorsInOrder final : public SectorSource {
 public:
  explicit SectorsInOrder(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  unsigned count() const override { return static_cast<unsigned>(bytes_.size() / kSectorBytes); }
  std::span<const std::uint8_t> Bytes(unsigned logical) const override {
    if (logical >= count()) return {};
    return bytes_.subspan(std::size_t(logical) * kSectorBytes, kSectorBytes);
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// The layout the disk type byte of a disk-information sector names;
// `otherwise` when the sector is not there or the byte is not a disk type.
Geometry LayoutOf(std::span<const std::uint8_t> infoSector, Geometry otherwise);

// A catalogue entry with its place.
struct CatalogueFile {
  unsigned slot = 0;
  CatalogueEntry entry;
  bool deleted = false;
  unsigned firstSector = 0;    // logical sector number
  unsigned sectors = 0;
  std::string name() const;    // the 8 name bytes and the type, for messages (\xHH outside 20h-7Eh)
};

class TrdosView {
 public:
  explicit TrdosView(const SectorSource& sectors) : sectors_(sectors) {}

  unsigned totalSectors() const { return sectors_.count(); }
  std::span<const std::uint8_t> Bytes(unsigned logical) const { return sectors_.Bytes(logical); }

  // False with a reason when the catalogue and the disk information cannot
  // all be read.
  bool IsTrdos(std::string& why) const;
  // The catalogue entries up to the end marker (at most 128), deleted ones
  // too, as they stand; up to the first catalogue sector that cannot be read.
  std::vector<CatalogueEntry> Entries() const;
  // The same with their places, after IsTrdos; false with a reason when a
  // live file lies outside the disk.
  bool Files(std::vector<CatalogueFile>& files, std::string& why) const;
  // A file's whole sectors.
  bool FileData(const CatalogueFile& file, std::vector<std::uint8_t>& data, std::string& why) const;

 private:
  const SectorSource& sectors_;
};

}  // namespace tol::trdos
