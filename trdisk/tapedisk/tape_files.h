// The files of a tape as TR-DOS files, and TR-DOS files as tape files again.
//
// A Program becomes a BASIC file (type B): `start` the program with its variables,
// `length` the program alone, and after the data 80h AAh and the auto-start line when
// the header has one, as TR-DOS saves it. Bytes become a code file (C) with the start
// address; arrays a data file (D) with the header's param1 (the array's name) in
// `start`. A block without a header is a code file named after the tape and its number.
//
// Where the catalogue cannot carry the tape header (a name of 9 or 10 characters, a name
// changed to make it unique, a param2 other than the usual), a copy of the header goes
// into the file's last sector behind the bytes TR-DOS loads (the file gets a sector
// more when there is no room), so that the file goes back to tape as it came.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tape/tape.h"
#include "trdisk/trvol/tr_layout.h"

namespace tol::trdisk {

inline constexpr std::uint8_t kTapeBasicType = 'B';
inline constexpr std::uint8_t kTapeCodeType = 'C';
inline constexpr std::uint8_t kTapeDataType = 'D';

// A TR-DOS file made from one file of a tape.
struct DiskFileFromTape {
  std::size_t tapeFile = 0;   // index in TapeFiles::files
  TrName name{};
  std::uint8_t type = 0;
  std::uint16_t start = 0;
  std::uint16_t length = 0;
  std::vector<std::uint8_t> body;  // the file's bytes on the disk
  std::string chosen;              // how the name was chosen, for the user
};

struct TapeDiskPlan {
  std::vector<DiskFileFromTape> files;
  std::vector<std::string> leftOut;  // what does not go, one message a block
};

// Is (name, type) taken already (on the disk the files go to)?
using NameTaken = std::function<bool(const TrName&, std::uint8_t)>;

// The TR-DOS files for the standard files of a tape. tapeStem: the tape's file name
// without folder and extension, for blocks without a header or a usable name. Names
// are cut to 8 characters and made unique against `taken` and each other.
// commandNames: names that a TR-DOS command line takes as they are, for a disk whose
// boot names them: a '.' becomes '_' (no TR-DOS reads it as the start of a type).
TapeDiskPlan PlanTapeFiles(const tape::TapeFiles& files, std::string_view tapeStem,
                           const NameTaken& taken, bool commandNames = false);

// The body of a TR-DOS file for the header and data (for a rewritten program).
std::vector<std::uint8_t> DiskBodyFor(const tape::TapeHeader& h, std::span<const std::uint8_t> data);

// A TR-DOS file as a tape file: its header (the copy kept in the file, else one made
// from the catalogue entry) and its data. Nothing when it cannot be one (a BASIC file
// whose lengths do not fit its sectors).
struct TapeFileFromDisk {
  tape::TapeHeader header;
  std::vector<std::uint8_t> data;
  bool keptHeader = false;  // the header came from the copy in the file
};
std::optional<TapeFileFromDisk> TapeFileOf(const EntryHead& entry, std::span<const std::uint8_t> body);

// The name as the user sees it: trailing spaces gone, bytes as they are.
std::string TapeNameText(const tape::HeaderName& name);

}  // namespace tol::trdisk
