#include "trtest/test_tool.h"

#include <array>
#include <string_view>

#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "trdisk/trvol/tr_vol.h"

namespace tol::trtest {
namespace {

using trdisk::TrName;

constexpr std::uint8_t kDriveA = 0;
constexpr std::uint32_t kDataBytes = 4096;
constexpr std::uint8_t kTab = 0x09;
constexpr unsigned kTracks = 160;       // 80 cylinders, 2 sides
constexpr unsigned kDumpPerLine = 16;
constexpr std::uint16_t kMaxCommand = 7;

std::string_view DriveTypeName(std::uint8_t biosType) {
  switch (biosType) {
    case machine::kBiosDrive360K: return "5.25in. 360K";
    case machine::kBiosDrive1200K: return "5.25in. 1.2M";
    case machine::kBiosDrive720K: return "3.5in. 720K";
    case machine::kBiosDrive1440K: return "3.5in. 1.44M";
    default: return "Unknown drive";
  }
}

}  // namespace

TestTool::TestTool(console::Console& console, machine::Machine& pc, trdisk::TrVol& vol)
    : con_(console), pc_(pc), vol_(vol) {
  dataBuffer_ = vol_.PlaceBuffer(kDataBytes);
}

void TestTool::Run() {
  const auto end = [this] {
    if (commandEnd_) commandEnd_();
  };
  const bool started = Start();
  end();
  if (!started) return;
  for (bool more = true; more;) {
    more = Command();
    end();
  }
}

void TestTool::WriteErrorCode(const char* label) {
  con_.WriteText(std::string_view(label));
  con_.WriteNumber(trdisk::ShownVolErrorNumber(vol_.VolError), 2);
  con_.NewLine();
}

bool TestTool::Start() {
  con_.NewLine();
  const std::uint8_t count = pc_.FloppyDriveCount();
  con_.WriteText("Number of floppy drives:");
  con_.WriteNumber(count, 2);
  con_.NewLine();
  for (std::uint8_t d = 1; d <= count; ++d) {
    con_.WriteText("Type of drive \"");
    con_.WriteChar(static_cast<std::uint8_t>('A' + d - 1));
    con_.WriteText("\"   is    ");
    con_.WriteText(DriveTypeName(pc_.BiosDriveType(static_cast<std::uint8_t>(d - 1))));
    con_.NewLine();
  }
  driveKind_ = pc_.BiosDriveType(kDriveA) == machine::kBiosDrive1200K ? trdisk::kKindHighCapacity
                                                          : trdisk::kKindDoubleDensity;
  vol_.SetDriveKind(kDriveA, driveKind_);
  vol_.Open(kDriveA);
  WriteErrorCode("; ErrorCode ");
  return vol_.VolError == trdisk::errOk;
}

void TestTool::ShowMenu() {
  for (const char* line : {"0 - Exit", "1 - Delete", "2 - Rename", "3 - Squeeze", "4 - Dir",
                           "5 - Type", "6 - Dump", "7 - Format"}) {
    con_.WriteText(std::string_view(line));
    con_.NewLine();
  }
  con_.WriteText("Enter command: ");
}

bool TestTool::Command() {
  std::uint16_t command = 0;
  for (;;) {
    ShowMenu();
    command = con_.ReadCard();
    con_.SkipLine();
    if (command <= kMaxCommand) break;
  }
  switch (command) {
    case 0: vol_.Close(true); return false;
    case 1: Delete(); break;
    case 2: Rename(); break;
    case 3: Squeeze(); break;
    case 4: Dir(); break;
    case 5: Type(); break;
    case 6: Dump(); break;
    default: Format(); break;
  }
  return true;
}

void TestTool::ReadName(std::uint8_t (&name)[8]) {
  std::array<char, 9> line{};
  const std::size_t n = con_.ReadLine(line.data(), 8);
  for (std::size_t i = 0; i < 8; ++i) name[i] = i < n ? static_cast<std::uint8_t>(line[i]) : 0;
}

std::uint8_t TestTool::ReadTypeChar() {
  const std::uint8_t c = con_.ReadChar();
  con_.SkipLine();
  return c;
}

namespace {
TrName NameOf(const std::uint8_t (&raw)[8]) {
  TrName n{};
  for (std::size_t i = 0; i < n.size(); ++i) n[i] = raw[i];
  return trdisk::PadName(n);
}
}  // namespace

void TestTool::Delete() {
  std::uint8_t name[8];
  con_.WriteText("Name:");
  ReadName(name);
  con_.WriteText("Type:");
  const std::uint8_t type = ReadTypeChar();
  vol_.DeleteFile(NameOf(name), type);
}

void TestTool::Rename() {
  std::uint8_t oldName[8];
  std::uint8_t newName[8];
  con_.WriteText("Old name:");
  ReadName(oldName);
  con_.WriteText("Type:");
  const std::uint8_t type = ReadTypeChar();
  con_.WriteText("New name:");
  ReadName(newName);
  vol_.RenameFile(NameOf(oldName), NameOf(newName), type);
}

void TestTool::Squeeze() {
  // The moves are on the disk already: so is the catalogue that names them,
  // also after a failed squeeze, so that no later stop can lose it.
  vol_.Squeeze();
  vol_.Flush();
}

void TestTool::Dir() {
  trdisk::DiskInfo info;
  vol_.GetDiskInfo(info);
  auto writeName = [this](const TrName& n) {
    for (std::uint8_t c : n) {
      if (c == 0) break;
      con_.WriteChar(c);
    }
  };
  con_.WriteText("VolName: \"");
  writeName(info.volName);
  con_.WriteText("\" Disk type: ");
  con_.WriteHex(info.diskType, 2);
  con_.NewLine();
  // A damaged disk may claim more entries than the catalogue holds.
  const unsigned count = info.fileCount < trdisk::kCatalogueEntries ? info.fileCount : trdisk::kCatalogueEntries;
  for (unsigned i = 0; i < count; ++i) {
    trdisk::EntryHead head;
    vol_.GetEntry(static_cast<std::uint16_t>(i), head);
    writeName(head.name);
    con_.WriteChar(' ');
    con_.WriteChar(head.type);
    con_.WriteText("   ");
    con_.WriteNumber(head.start, 5);
    con_.WriteText("; ");
    con_.WriteNumber(head.length, 5);
    con_.NewLine();
  }
}

void TestTool::Type() {
  std::uint8_t name[8];
  con_.WriteText("Name:");
  ReadName(name);
  con_.WriteText("Type:");
  const std::uint8_t type = ReadTypeChar();
  const std::uint16_t index = vol_.FindFile(NameOf(name), type);
  WriteErrorCode("; ErrorCode ");
  if (vol_.VolError != trdisk::errOk) return;
  trdisk::EntryHead head;
  vol_.GetEntry(index, head);
  const unsigned length = head.length;
  std::array<std::uint8_t, kDataBytes> chunk{};
  for (unsigned p = 0; p < length; p += kDataBytes) {
    vol_.ReadFileBytes(index, static_cast<std::uint16_t>(p / trdisk::kSectorBytes), kDataBytes, dataBuffer_);
    vol_.ReadMemory(dataBuffer_, chunk);  // what the buffer holds, also after a failed read
    for (unsigned k = 0; k < kDataBytes && p + k < length; ++k) {
      if (chunk[k] == kTab) {
        con_.WriteText("  ");
      } else {
        con_.WriteChar(chunk[k]);
      }
    }
  }
}

void TestTool::Dump() {
  con_.WriteText("Enter sector number: ");
  const std::uint16_t sector = con_.ReadCard();
  con_.SkipLine();
  vol_.ReadSectors(kDriveA, sector, trdisk::kSectorBytes, dataBuffer_);
  con_.WriteText("sector: ");
  con_.WriteNumber(sector, 1);
  WriteErrorCode("; ErrCode: ");
  std::array<std::uint8_t, trdisk::kSectorBytes> bytes{};
  vol_.ReadMemory(dataBuffer_, bytes);
  for (unsigned i = 0; i < bytes.size(); ++i) {
    con_.WriteHex(bytes[i], 4);
    if (i % kDumpPerLine == kDumpPerLine - 1) con_.NewLine();
  }
}

void TestTool::Format() {
  con_.WriteText("FORMAT ! Are you sure? ");
  const std::uint8_t answer = ReadTypeChar();
  if (answer != 'Y' && answer != 'y') return;
  for (unsigned t = 0; t < kTracks; ++t) {
    con_.WriteText("Track: ");
    con_.WriteNumber(t, 4);
    vol_.FormatTrack(kDriveA, driveKind_, static_cast<std::uint8_t>(t / 2), static_cast<std::uint8_t>(t % 2));
    if (vol_.VolError != trdisk::errOk) con_.WriteText(" not");
    con_.WriteText(" formatted");
    vol_.VerifySectors(kDriveA, static_cast<std::uint16_t>(t * trdisk::kSectorsPerTrack), kDataBytes);
    if (vol_.VolError != trdisk::errOk) con_.WriteText(" not");
    con_.WriteText(" verified");
    con_.NewLine();
  }
  // The catalogue in memory is the one on the disk now: none, on empty
  // tracks, so that Exit has nothing old to write back. Dump and the next
  // format's verify keep mapping sectors by the disk type found at start.
  const std::uint8_t code = vol_.DiskTypeCode(kDriveA);
  vol_.Open(kDriveA);
  if (vol_.VolError != trdisk::errOk) vol_.SetDiskType(kDriveA, code);
}

}  // namespace tol::trtest
