// The catalogue image (system-track sectors 0..8) and the operations that
// change it, without any disk traffic. TrVol wraps these; tests and the fuzz
// target drive them on plain byte arrays.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "trdisk/trvol/tr_layout.h"
#include "trdisk/trvol/tr_vol.h"

namespace tol::trdisk {

using SystemImage = std::array<std::uint8_t, kSystemBlockBytes>;

CatalogueEntry EntryAt(const SystemImage& img, std::size_t index);
void PutEntry(SystemImage& img, std::size_t index, const CatalogueEntry& e);
DiskInfo InfoOf(const SystemImage& img);
void PutInfo(SystemImage& img, const DiskInfo& d);

// True when the disk-information sector names a TR-DOS disk.
bool IsTrdosImage(const SystemImage& img);

struct IndexResult {
  std::uint16_t index = kNoIndex;
  VolErrorCode error = errOk;
};

// A name whose first byte is the end or the deleted marker: an entry of that
// name would end the catalogue or be deleted at once, so it is never stored.
bool IsMarkerName(const TrName& name);

IndexResult FindInImage(const SystemImage& img, const TrName& name, std::uint8_t type);
// Creates an entry; `changed` is set on success. totalSectors bounds the
// place of the new file.
IndexResult CreateInImage(SystemImage& img, const TrName& name, std::uint8_t type,
                          std::uint16_t totalSectors);
VolErrorCode DeleteInImage(SystemImage& img, const TrName& name, std::uint8_t type);
VolErrorCode RenameInImage(SystemImage& img, const TrName& oldName, const TrName& newName,
                       std::uint8_t type);

// The same changes by catalogue index, for a tool that names one entry of several
// that share a name, or a name whose bytes PadName would cut:
// delete entry `index` (a live one); give it `name` and `type` (bytes as they are);
// bring back a deleted entry with `firstByte` as its name's first byte (the one the
// deleted marker took); set the disk label (bytes as they are).
VolErrorCode DeleteEntryInImage(SystemImage& img, std::uint16_t index);
VolErrorCode RenameEntryInImage(SystemImage& img, std::uint16_t index, const TrName& name, std::uint8_t type);
VolErrorCode UndeleteEntryInImage(SystemImage& img, std::uint16_t index, std::uint8_t firstByte);
void SetLabelInImage(SystemImage& img, const TrName& label);

// Growth of entry `index` for a write of `count` bytes at sector `first`:
// checks and, when accepted, applies it to the image (sectorCount, free
// sectors, first free position). Nothing changes on an error.
struct GrowPlan {
  VolErrorCode error = errOk;
  std::uint16_t base = 0;   // logical sector of the file's first sector
  std::uint16_t grow = 0;   // sectors added
};
GrowPlan PlanGrow(const SystemImage& img, std::uint16_t index, std::uint16_t first,
                  std::uint16_t count, std::uint16_t totalSectors);
void ApplyGrow(SystemImage& img, std::uint16_t index, std::uint16_t grow);

// Compacts the catalogue. move(count, destination, source) carries the data
// of one file and returns its VolErrorCode; the runs never overlap upward
// (a file goes down the disk, or up into free space behind all data).
// commit() puts the image as it stands on the disk (unset: nothing is
// written); it runs after each file's move, so that the disk's catalogue
// names every file's intact data at every moment. `moved` tells whether at
// least one move happened (also when a later one failed).
using MoveFn = std::function<VolErrorCode(std::uint16_t, std::uint16_t, std::uint16_t)>;
using CommitFn = std::function<VolErrorCode()>;
VolErrorCode SqueezeImage(SystemImage& img, std::uint16_t totalSectors, const MoveFn& move,
                          const CommitFn& commit, bool& moved);

}  // namespace tol::trdisk
