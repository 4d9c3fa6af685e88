#include "vandor/bdos.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "vandor/system_area.h"

namespace tol::vandor {

namespace {

using cpu8080::CpuState;
using cpu8080::ServiceOutcome;

enum Function : std::uint8_t {
  fnSystemReset = 0,
  fnConsoleInput = 1,
  fnConsoleOutput = 2,
  fnReaderInput = 3,
  fnPunchOutput = 4,
  fnListOutput = 5,
  fnDirectIo = 6,
  fnGetIobyte = 7,
  fnSetIobyte = 8,
  fnPrintString = 9,
  fnReadBuffer = 10,
  fnConsoleStatus = 11,
  fnVersion = 12,
  fnResetDisks = 13,
  fnSelectDisk = 14,
  fnOpen = 15,
  fnClose = 16,
  fnSearchFirst = 17,
  fnSearchNext = 18,
  fnDelete = 19,
  fnReadSequential = 20,
  fnWriteSequential = 21,
  fnMake = 22,
  fnRename = 23,
  fnLoginVector = 24,
  fnCurrentDisk = 25,
  fnSetDma = 26,
  fnAllocationVector = 27,
  fnWriteProtect = 28,
  fnReadOnlyVector = 29,
  fnSetAttributes = 30,
  fnDiskParameters = 31,
  fnUserCode = 32,
  fnReadRandom = 33,
  fnWriteRandom = 34,
  fnFileSize = 35,
  fnSetRandomRecord = 36,
  fnResetDrives = 37,
  fnWriteRandomZeroFill = 40,
};

constexpr std::size_t fcbRandomHigh = 36;  // host random record, fourth byte
constexpr std::size_t fcbNameEnd = 12;
constexpr std::uint8_t endOfText = 0x1A;  // fills the rest of a file's last record
constexpr std::uint8_t userCodeMask = 0x1F;
constexpr std::uint8_t readUserCode = 0xFF;
constexpr std::uint8_t vectorBits = 16;  // drives a login or read-only vector can name
constexpr std::uint16_t noSuchFunction = 0x0000;
constexpr std::uint8_t anyDrive = '?';
constexpr std::uint8_t driveCodeMask = 0x1F;
constexpr std::size_t searchLength = 15;  // drive, name, EX, S1, S2
constexpr std::uint8_t plainFileMask = dos::attrHidden | dos::attrSystem | dos::attrVolume | dos::attrDirectory;

// The program's BDOS call is abandoned: it returns to 0000h, whose warm-boot jump ends it.
ServiceOutcome AbandonCall(CpuState& cpu, cpu8080::CpmMemory& memory) {
  memory.writeWord(cpu.sp, warmBootJump);
  return ServiceOutcome::resume;
}

}  // namespace

void ByteResult(CpuState& cpu, std::uint8_t value) {
  cpu.setHl(value);
  cpu.a = value;
  cpu.b = 0;
}

void WordResult(CpuState& cpu, std::uint16_t value) {
  cpu.setHl(value);
  cpu.a = static_cast<std::uint8_t>(value);
  cpu.b = static_cast<std::uint8_t>(value >> 8);
}

ExtentFields Bdos::FieldsAt(std::uint16_t fcb) const {
  const auto at = [&](std::size_t offset) { return memory_.read(static_cast<std::uint16_t>(fcb + offset)); };
  return {at(fcbEx), at(fcbS1), at(fcbS2), at(fcbRc), at(fcbCr)};
}

void Bdos::SetFields(std::uint16_t fcb, const ExtentFields& f) {
  const auto put = [&](std::size_t offset, std::uint8_t v) { memory_.write(static_cast<std::uint16_t>(fcb + offset), v); };
  put(fcbEx, f.ex);
  put(fcbS1, f.s1);
  put(fcbS2, f.s2);
  put(fcbRc, f.rc);
  put(fcbCr, f.cr);
}

void Bdos::CopyIn(std::uint16_t fcb, Copy size, std::uint32_t record) {
  const auto count = static_cast<std::size_t>(size);
  for (std::size_t i = 0; i < count; ++i) fcbWorkArea[i] = memory_.read(static_cast<std::uint16_t>(fcb + i));
  // Drive 0 is the current disk for this call only: the program's byte stays as it is.
  if (fcbWorkArea[dos::fcbDrive] == 0) {
    fcbWorkArea[dos::fcbDrive] = static_cast<std::uint8_t>(memory_.read(currentDiskAddress) + 1);
  }
  LogIn(static_cast<std::uint8_t>(fcbWorkArea[dos::fcbDrive] - 1));
  // The host keeps the position as a block of 128 records and the record within it.
  const auto block = static_cast<std::uint16_t>(record / dos::fcbRecordsPerBlock);
  fcbWorkArea[dos::fcbCurrentBlock] = static_cast<std::uint8_t>(block);
  fcbWorkArea[dos::fcbCurrentBlock + 1] = static_cast<std::uint8_t>(block >> 8);
  fcbWorkArea[dos::fcbRecordSize] = static_cast<std::uint8_t>(dos::fcbDefaultRecordSize);
  fcbWorkArea[dos::fcbRecordSize + 1] = 0;
  fcbWorkArea[dos::fcbCurrentRecord] = static_cast<std::uint8_t>(record % dos::fcbRecordsPerBlock);
  if (size == Copy::random) {
    fcbWorkArea[fcbR2] = 0;
    fcbWorkArea[fcbRandomHigh] = 0;
  }
}

void Bdos::CopyOut(std::uint16_t fcb, Copy size) {
  // Name and type, and the host's file size, date, time and state in the allocation map;
  // the drive byte and the position fields are the BDOS's own.
  for (std::size_t i = dos::fcbName; i < fcbNameEnd; ++i) memory_.write(static_cast<std::uint16_t>(fcb + i), fcbWorkArea[i]);
  for (std::size_t i = dos::fcbFileSize; i < fcbCr; ++i) memory_.write(static_cast<std::uint16_t>(fcb + i), fcbWorkArea[i]);
  if (size == Copy::random) {
    for (std::size_t i = fcbR0; i <= fcbR2; ++i) memory_.write(static_cast<std::uint16_t>(fcb + i), fcbWorkArea[i]);
  }
}

std::uint32_t Bdos::WorkFileBytes() const {
  std::uint32_t bytes = 0;
  for (std::size_t i = 4; i-- > 0;) bytes = bytes << 8 | fcbWorkArea[dos::fcbFileSize + i];
  return bytes;
}

void Bdos::FillLastRecord(std::uint32_t record) {
  // CP/M's own files end in a whole record; a host file's last, partial one is padded with
  // the end-of-text mark, so that text readers stop where the text does.
  const std::uint64_t start = std::uint64_t{record} * recordBytes;
  const std::uint32_t bytes = WorkFileBytes();
  if (bytes <= start || bytes - start >= recordBytes) return;
  for (auto i = static_cast<std::uint32_t>(bytes - start); i < recordBytes; ++i) {
    memory_.write(static_cast<std::uint16_t>(dmaAddress + i), endOfText);
  }
}

std::optional<CpmDisk> Bdos::DiskOf(std::uint8_t drive) {
  std::string name(1, static_cast<char>('A' + drive));
  name.push_back(':');
  const auto listing = dos_.ListDirectory(name);
  if (!listing) return std::nullopt;
  std::vector<HostFile> files;
  for (const dos::DirectoryEntry& e : *listing) {
    if (e.attribute & plainFileMask) continue;
    files.push_back({dos::ToFcbName(e.dosName), (e.attribute & dos::attrReadOnly) != 0, e.size});
  }
  std::uint64_t freeBytes = 0;
  struct statvfs fs {};
  if (const auto host = dos_.HostPathOf(name); host && statvfs(host->c_str(), &fs) == 0) {
    freeBytes = std::uint64_t{fs.f_bavail} * fs.f_frsize;
  }
  return CpmDisk(files, freeBytes, userCode);
}

std::uint8_t Bdos::SearchFirst(std::uint16_t fcb) {
  const std::uint8_t code = memory_.read(fcb);
  // '?' as the drive: every entry of the current disk, whatever the rest of the FCB holds.
  searchAll_ = code == anyDrive;
  const std::uint8_t current = memory_.read(currentDiskAddress);
  const auto drive = static_cast<std::uint8_t>(searchAll_ || (code & driveCodeMask) == 0 ? current : (code & driveCodeMask) - 1);
  // Without '?' as the extent only the entries of module 0 can match.
  if (!searchAll_ && memory_.read(static_cast<std::uint16_t>(fcb + fcbEx)) != anyDrive) {
    memory_.write(static_cast<std::uint16_t>(fcb + fcbS2), 0);
  }
  for (std::size_t i = 0; i < searchLength; ++i) searchPattern_[i] = memory_.read(static_cast<std::uint16_t>(fcb + i));
  searchEntries_.clear();
  searchNext_ = 0;
  if (!dos_.DriveExists(drive)) return dos::fcbFailed;
  LogIn(drive);
  auto disk = DiskOf(drive);
  if (!disk) return dos::fcbFailed;
  searchEntries_ = disk->Entries();
  return SearchNext();
}

std::uint8_t Bdos::SearchNext() {
  while (searchNext_ < searchEntries_.size()) {
    const std::size_t at = searchNext_++;
    if (!searchAll_ && !SearchMatches(searchPattern_, searchEntries_[at])) continue;
    // The directory record that holds the entry goes to the DMA buffer, as CP/M reads its
    // directory a record at a time; A says which of its four entries it is.
    const std::size_t first = at - at % cpmEntriesPerRecord;
    for (std::size_t slot = 0; slot < cpmEntriesPerRecord; ++slot) {
      for (std::size_t i = 0; i < cpmEntryLength; ++i) {
        const std::uint8_t byte = first + slot < searchEntries_.size() ? searchEntries_[first + slot][i] : cpmEmptyEntry;
        memory_.write(static_cast<std::uint16_t>(dmaAddress + slot * cpmEntryLength + i), byte);
      }
    }
    return static_cast<std::uint8_t>(at % cpmEntriesPerRecord);
  }
  return dos::fcbFailed;
}

std::uint8_t Bdos::SetAttributes(std::uint16_t fcb) {
  // Read-only is the one attribute the host keeps: it becomes the file's write permission.
  CopyIn(fcb, Copy::record);
  const std::uint8_t drive = static_cast<std::uint8_t>((fcbWorkArea[dos::fcbDrive] & driveCodeMask) - 1);
  const bool readOnly = (memory_.read(static_cast<std::uint16_t>(fcb + cpmReadOnlyByte)) & cpmAttributeBit) != 0;
  dos::FcbName name{};
  for (std::size_t i = 0; i < dos::kFcbNameLength; ++i) name[i] = static_cast<char>(fcbWorkArea[dos::fcbName + i] & 0x7F);
  std::string path(1, static_cast<char>('A' + drive));
  path += ':' + dos::FromFcbName(name);
  if (std::any_of(name.begin(), name.end(), [](char c) { return c == '?'; })) return dos::fcbFailed;
  const auto host = dos_.HostPathOf(path);
  std::error_code ec;
  if (!host || !std::filesystem::is_regular_file(*host, ec)) return dos::fcbFailed;
  using std::filesystem::perms;
  const perms write = perms::owner_write | perms::group_write | perms::others_write;
  if (readOnly) {
    std::filesystem::permissions(*host, write, std::filesystem::perm_options::remove, ec);
  } else {
    std::filesystem::permissions(*host, perms::owner_write, std::filesystem::perm_options::add, ec);
  }
  return ec ? dos::fcbFailed : dos::fcbFound;
}

ServiceOutcome Bdos::Call(CpuState& cpu) {
  const std::uint8_t function = cpu.c;
  if (function >= bdosFunctionCount || (function > fnResetDrives && function < fnWriteRandomZeroFill)) {
    // Not in CP/M 2.2 (later systems' functions): 0000h, as CP/M 2.2 gives, and no word on
    // the program's screen.
    WordResult(cpu, noSuchFunction);
    return ServiceOutcome::resume;
  }
  if (function <= fnConsoleStatus) return Console(cpu);
  switch (function) {
    case fnVersion:
      WordResult(cpu, cpmVersion);
      return ServiceOutcome::resume;
    case fnResetDisks:
      files_.ResetDisk();
      dmaAddress = defaultDma;
      readOnlyVector = 0;
      loginVector = 0;
      LogIn(memory_.read(currentDiskAddress));
      return ServiceOutcome::resume;
    case fnSelectDisk:
      memory_.write(currentDiskAddress, cpu.e);
      LogIn(cpu.e);
      return ServiceOutcome::resume;
    case fnLoginVector:
      WordResult(cpu, loginVector);
      return ServiceOutcome::resume;
    case fnCurrentDisk:
      ByteResult(cpu, memory_.read(currentDiskAddress));
      return ServiceOutcome::resume;
    case fnSetDma:
      dmaAddress = cpu.de();
      return ServiceOutcome::resume;
    case fnAllocationVector:
    case fnDiskParameters: {
      // Made afresh from the folder at each call, so that the free space is today's.
      const std::uint8_t disk = memory_.read(currentDiskAddress);
      std::optional<CpmDisk> made = dos_.DriveExists(disk) ? DiskOf(disk) : std::nullopt;
      if (state_.abortRequested) return ServiceOutcome::resume;  // the emulator ends it
      const CpmDisk shown = made ? *made : CpmDisk({}, 0);
      if (function == fnAllocationVector) {
        shown.WriteAllocation(memory_, allocationVectorAddress);
        WordResult(cpu, allocationVectorAddress);
      } else {
        shown.WriteParameters(memory_, diskParametersAddress);
        WordResult(cpu, diskParametersAddress);
      }
      return ServiceOutcome::resume;
    }
    case fnWriteProtect: {
      const std::uint8_t disk = memory_.read(currentDiskAddress);
      if (disk < vectorBits && (loginVector >> disk & 1)) readOnlyVector = static_cast<std::uint16_t>(readOnlyVector | 1u << disk);
      return ServiceOutcome::resume;
    }
    case fnReadOnlyVector:
      WordResult(cpu, readOnlyVector);
      return ServiceOutcome::resume;
    case fnResetDrives:
      ByteResult(cpu, 0);
      return ServiceOutcome::resume;
    case fnUserCode:
      if (cpu.e == readUserCode) {
        ByteResult(cpu, userCode);
      } else {
        userCode = cpu.e & userCodeMask;
      }
      return ServiceOutcome::resume;
    default:
      return File(cpu);
  }
}

ServiceOutcome Bdos::Console(CpuState& cpu) {
  const std::uint8_t function = cpu.c;
  if (function == fnSystemReset) return ServiceOutcome::endProgram;
  if (function == fnGetIobyte) {
    ByteResult(cpu, memory_.read(iobyteAddress));
    return ServiceOutcome::resume;
  }
  if (function == fnDirectIo) {
    dos::ConsoleResult r = console_.DirectIo(cpu.e);
    if (cpu.e == dos::directInputRequest && r.ok() && r.value == 0 && idle_.EmptyPoll()) r = console_.DirectIo(cpu.e);
    if (r.status == dos::ConsoleStatus::inputEnded) {
      state_.inputEnded = true;
      return ServiceOutcome::endProgram;
    }
    ByteResult(cpu, r.value);
    return ServiceOutcome::resume;
  }
  // The break-pending check of every other console function. The Ctrl-C that CONST kept
  // was not echoed: it is shown now that it ends the program.
  if (state_.pending) {
    state_.pending = false;
    console_.WriteText("^C\r\n");
    return AbandonCall(cpu, memory_);
  }
  dos::ConsoleResult r;
  bool byteResult = false;
  switch (function) {
    case fnConsoleInput:
      r = console_.ReadWithEcho();
      byteResult = true;
      break;
    case fnConsoleOutput:
      r = console_.Output(cpu.e);
      break;
    case fnReaderInput:
      r = console_.AuxInput();
      byteResult = true;
      break;
    case fnPunchOutput:
      r = console_.AuxOutput(cpu.e);
      break;
    case fnListOutput:
      r = console_.PrinterOutput(cpu.e);
      if (r.ok()) list_.Put(cpu.e);
      break;
    case fnSetIobyte:
      memory_.write(iobyteAddress, cpu.e);
      return ServiceOutcome::resume;
    case fnPrintString:
      r = console_.PrintString(At(cpu.de()));
      break;
    case fnReadBuffer:
      r = console_.BufferedInput(At(cpu.de()));
      break;
    case fnConsoleStatus:
      r = console_.Status();
      if (r.ok() && r.value == 0 && idle_.EmptyPoll()) r = console_.Status();
      byteResult = true;
      break;
    default:
      return ServiceOutcome::resume;
  }
  if (r.status == dos::ConsoleStatus::broken) return AbandonCall(cpu, memory_);
  if (r.status == dos::ConsoleStatus::inputEnded) {
    state_.inputEnded = true;
    return ServiceOutcome::endProgram;
  }
  if (byteResult) ByteResult(cpu, r.value);
  return ServiceOutcome::resume;
}

ServiceOutcome Bdos::File(CpuState& cpu) {
  const std::uint8_t function = cpu.c;
  const std::uint16_t fcb = cpu.de();
  const ExtentFields before = FieldsAt(fcb);
  std::uint8_t result = 0;
  switch (function) {
    case fnOpen:
      CopyIn(fcb, Copy::record);
      result = files_.Open(Work());
      CopyOut(fcb, Copy::record);
      // Open starts at module 0 and keeps the program's EX and CR.
      SetFields(fcb, result == dos::fcbFound ? AfterOpen(before, RecordsOf(WorkFileBytes()))
                                             : ExtentFields{before.ex, before.s1, 0, before.rc, before.cr});
      break;
    case fnClose:
      CopyIn(fcb, Copy::record);
      ShortenToRecordCount(before);
      result = files_.Close(Work());
      CopyOut(fcb, Copy::record);
      break;
    case fnSearchFirst:
      result = SearchFirst(fcb);
      break;
    case fnSearchNext:
      result = SearchNext();
      break;
    case fnSetAttributes:
      result = SetAttributes(fcb);
      break;
    case fnDelete:
      CopyIn(fcb, Copy::record);
      result = files_.Delete(Work());
      CopyOut(fcb, Copy::record);
      break;
    case fnReadSequential:
    case fnWriteSequential:
      result = Sequential(fcb, before, function == fnWriteSequential);
      break;
    case fnMake:
      CopyIn(fcb, Copy::record);
      result = files_.Create(Work());
      CopyOut(fcb, Copy::record);
      SetFields(fcb, result == dos::fcbFound ? AfterMake(before)
                                             : ExtentFields{before.ex, before.s1, 0, before.rc, before.cr});
      break;
    case fnRename:
      CopyIn(fcb, Copy::record);
      result = files_.Rename(Work());
      CopyOut(fcb, Copy::record);
      break;
    case fnReadRandom:
    case fnWriteRandom:
    case fnWriteRandomZeroFill:
      // Zero fill: the host's files read as zeros wherever nothing was written.
      result = Random(fcb, before, function != fnReadRandom);
      break;
    case fnFileSize:
      CopyIn(fcb, Copy::random);
      result = files_.FileSize(Work());
      CopyOut(fcb, Copy::random);
      break;
    case fnSetRandomRecord: {
      const std::uint32_t record = SetRandomValue(before);
      memory_.write(static_cast<std::uint16_t>(fcb + fcbR0), static_cast<std::uint8_t>(record));
      memory_.write(static_cast<std::uint16_t>(fcb + fcbR1), static_cast<std::uint8_t>(record >> 8));
      memory_.write(static_cast<std::uint16_t>(fcb + fcbR2), static_cast<std::uint8_t>(record >> 16));
      result = 0;
      break;
    }
    default:
      return ServiceOutcome::resume;
  }
  if (state_.abortRequested) {
    // Abort answered to a disk error inside the host call.
    state_.abortRequested = false;
    rebuildSystemArea(memory_);
    return ServiceOutcome::endProgram;
  }
  ByteResult(cpu, result);
  return ServiceOutcome::resume;
}

void Bdos::ShortenToRecordCount(const ExtentFields& f) {
  // CP/M's close writes the FCB's record count into the directory when the file-write flag
  // is clear: a program that lowers RC of the file's last extent (the command processor and
  // XSUB taking a line off $$$.SUB) shortens the file.
  if (f.s2 & fileWriteFlag) return;
  const std::uint32_t records = RecordsOf(WorkFileBytes());
  const std::uint32_t extent = ExtentOf(f);
  if (records == 0 || extent != (records - 1) / recordsPerExtent) return;
  if (f.rc >= RecordsInExtent(records, extent)) return;
  const std::uint32_t keep = extent * recordsPerExtent + f.rc;
  const auto random = static_cast<std::size_t>(dos::fcbRandomRecord);
  for (std::size_t i = 0; i < 4; ++i) fcbWorkArea[random + i] = static_cast<std::uint8_t>(keep >> (8 * i));
  files_.WriteBlock(Work(), 0);  // no records: the file ends at the random record
}

std::uint8_t Bdos::Sequential(std::uint16_t fcb, const ExtentFields& before, bool write) {
  const auto record = SequentialRecord(before);
  if (!record) return cpmEndOfData;  // past the 8 MB limit: never a wrap
  files_.SetDta(At(dmaAddress));
  CopyIn(fcb, Copy::record, *record);
  std::uint8_t status = write ? files_.WriteSequential(Work()) : files_.ReadSequential(Work());
  CopyOut(fcb, Copy::record);
  if (write && status == dos::fcbDiskFull) return cpmNoDataSpace;
  if (status == dos::fcbPartialRecord) {
    FillLastRecord(*record);
    status = dos::fcbOk;
  }
  if (status != dos::fcbOk) return status;  // the FCB still points at the record
  const std::uint32_t records = RecordsOf(WorkFileBytes());
  SetFields(fcb, write ? AfterSequentialWrite(before, *record, records) : AfterSequentialRead(before, *record, records));
  return status;
}

std::uint8_t Bdos::Random(std::uint16_t fcb, const ExtentFields& before, bool write) {
  if (memory_.read(static_cast<std::uint16_t>(fcb + fcbR2)) != 0) {
    SetFields(fcb, {before.ex, before.s1, static_cast<std::uint8_t>(before.s2 | fileWriteFlag), before.rc, before.cr});
    return cpmSeekPastEnd;
  }
  const auto record = static_cast<std::uint32_t>(memory_.read(static_cast<std::uint16_t>(fcb + fcbR0)) |
                                                 memory_.read(static_cast<std::uint16_t>(fcb + fcbR1)) << 8);
  files_.SetDta(At(dmaAddress));
  CopyIn(fcb, Copy::random, record);
  std::uint8_t status = write ? files_.WriteRandom(Work()) : files_.ReadRandom(Work());
  CopyOut(fcb, Copy::random);
  if (write && status == dos::fcbDiskFull) return cpmNoDataSpace;
  if (status == dos::fcbPartialRecord) {
    FillLastRecord(record);
    status = dos::fcbOk;
  }
  const std::uint32_t records = RecordsOf(WorkFileBytes());
  const std::uint32_t extent = record / recordsPerExtent;
  if (!write && status == dos::fcbEndOfFile && extent != 0 && records <= extent * recordsPerExtent) {
    // No such extent: the FCB is marked so that it cannot be used sequentially.
    SetFields(fcb, {static_cast<std::uint8_t>(extent % extentsPerModule), before.s1, badSeekModule, before.rc,
                    static_cast<std::uint8_t>(record % recordsPerExtent)});
    return cpmNoExtent;
  }
  if (status != dos::fcbOk && !(status == dos::fcbEndOfFile && !write)) return status;
  SetFields(fcb, AtRandomRecord(before, record, records, write && status == dos::fcbOk));
  return status;
}

}  // namespace tol::vandor
