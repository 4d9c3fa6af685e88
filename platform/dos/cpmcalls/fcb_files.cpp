#include "platform/dos/cpmcalls/fcb_files.h"

#include <algorithm>
#include <string>

#include "platform/cp437/cp437.h"

namespace tol::dos {

namespace {

constexpr std::uint8_t extendedFcbFlag = 0xFF;  // not supported: the drive byte is invalid
constexpr std::uint8_t tagOpenFile = 0xA5;
constexpr std::uint8_t tagSearch = 0x5A;
constexpr std::size_t tagKind = 0;
constexpr std::size_t tagSlot = 1;
constexpr std::size_t tagSerial = 2;  // 4 bytes
constexpr std::size_t tagCheck = 6;   // 2 bytes
constexpr std::uint16_t tagCheckSeed = 0x7E3Du;
constexpr std::uint32_t tagCheckMultiplier = 40503u;  // spreads the serial over the check word
constexpr std::uint32_t threeByteMask = 0x00FFFFFFu;
constexpr std::uint8_t plainFileMask = attrHidden | attrSystem | attrVolume | attrDirectory;
constexpr std::uint64_t maxFileBytes = 0xFFFFFFFFull;
constexpr std::uint8_t wildcardOne = '?';
constexpr std::uint8_t wildcardRest = '*';
constexpr std::size_t dirEntryAttribute = 0x0B;
constexpr std::size_t dirEntryTime = 0x16;
constexpr std::size_t dirEntryDate = 0x18;
constexpr std::size_t dirEntryCluster = 0x1A;
constexpr std::size_t dirEntrySize = 0x1C;
constexpr std::uint16_t firstDataCluster = 2;

std::uint16_t TagCheckOf(std::uint8_t kind, std::uint8_t slot, std::uint32_t serial) {
  return static_cast<std::uint16_t>(tagCheckSeed ^ (kind << 8) ^ slot ^ (serial * tagCheckMultiplier) ^ (serial >> 16));
}

bool HasWildcard(const FcbName& name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return c == wildcardOne || c == wildcardRest; });
}

// '*' stands for the rest of its field.
FcbName ExpandStars(FcbName pattern) {
  for (std::size_t i = 0; i < kFcbNameLength; ++i) {
    if (pattern[i] != static_cast<char>(wildcardRest)) continue;
    const std::size_t end = i < kBaseLength ? kBaseLength : kFcbNameLength;
    for (std::size_t j = i; j < end; ++j) pattern[j] = static_cast<char>(wildcardOne);
  }
  return pattern;
}

bool SameName(const FcbName& a, const FcbName& b) { return a == b; }

void AdvanceRecord(MemRef fcb) {
  std::uint8_t record = fcb.Byte(fcbCurrentRecord);
  std::uint16_t block = fcb.Word(fcbCurrentBlock);
  if (++record >= fcbRecordsPerBlock) {
    record = 0;
    ++block;
  }
  fcb.SetByte(fcbCurrentRecord, record);
  fcb.SetWord(fcbCurrentBlock, block);
}

void PointAt(MemRef fcb, std::uint64_t record) {
  fcb.SetWord(fcbCurrentBlock, static_cast<std::uint16_t>(record / fcbRecordsPerBlock));
  fcb.SetByte(fcbCurrentRecord, static_cast<std::uint8_t>(record % fcbRecordsPerBlock));
}

// All four bytes are stored; with records above 64 bytes the fourth is not read back.
void SetRandom(MemRef fcb, std::uint64_t record) { fcb.SetDword(fcbRandomRecord, static_cast<std::uint32_t>(record)); }

}  // namespace

std::uint16_t FcbRecordSize(MemRef fcb) {
  const std::uint16_t size = fcb.Word(fcbRecordSize);
  return size == 0 ? fcbDefaultRecordSize : size;
}

std::uint32_t FcbRandomRecord(MemRef fcb) {
  const std::uint32_t value = fcb.Dword(fcbRandomRecord);
  return FcbRecordSize(fcb) < fcbSmallRecordLimit ? value : value & threeByteMask;
}

std::uint64_t FcbSequentialRecord(MemRef fcb) {
  return static_cast<std::uint64_t>(fcb.Word(fcbCurrentBlock)) * fcbRecordsPerBlock + fcb.Byte(fcbCurrentRecord);
}

FcbFiles::~FcbFiles() { ResetDisk(); }

void FcbFiles::ResetDisk() {
  for (auto& f : files_) {
    if (f.used && f.handle != kNoHandle) dos_.CloseFile(f.handle);
    f = OpenFile{};
  }
}

std::optional<std::uint8_t> FcbFiles::DriveOf(MemRef fcb) const {
  const std::uint8_t code = fcb.Byte(fcbDrive);
  if (code == extendedFcbFlag) return std::nullopt;
  const std::uint8_t drive = code == 0 ? dos_.CurrentDrive() : static_cast<std::uint8_t>(code - 1);
  if (drive >= kDriveCount || !dos_.DriveExists(drive)) return std::nullopt;
  return drive;
}

FcbName FcbFiles::NameOf(MemRef fcb, std::size_t offset) {
  FcbName name{};
  for (std::size_t i = 0; i < kFcbNameLength; ++i) name[i] = cp437::AsciiUpper(static_cast<char>(fcb.Byte(offset + i)));
  return name;
}

std::optional<std::string> FcbFiles::DosPathOf(std::uint8_t drive, const FcbName& name) const {
  // The blank-padded form back to NAME.EXT; the Dos object's own check then refuses what
  // its handle functions refuse.
  std::string base(name.begin(), name.begin() + kBaseLength);
  std::string ext(name.begin() + kBaseLength, name.end());
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  if (base.empty()) return std::nullopt;
  const std::string joined = ext.empty() ? base : base + "." + ext;
  const auto normal = NormaliseDosName(joined);
  if (!normal || *normal != joined) return std::nullopt;  // a blank inside, or a bad byte
  std::string path;
  path.push_back(static_cast<char>('A' + drive));
  path.push_back(':');
  return path + joined;
}

std::optional<std::vector<DirectoryEntry>> FcbFiles::Matches(std::uint8_t drive, const FcbName& pattern) {
  std::string dir;
  dir.push_back(static_cast<char>('A' + drive));
  dir.push_back(':');
  auto entries = dos_.ListDirectory(dir);
  if (!entries) return std::nullopt;
  const FcbName wanted = ExpandStars(pattern);
  std::vector<DirectoryEntry> found;
  for (auto& e : *entries) {
    if (e.attribute & plainFileMask) continue;
    if (MatchesPattern(ToFcbName(e.dosName), wanted)) found.push_back(std::move(e));
  }
  return found;
}

void FcbFiles::Tag(MemRef fcb, std::uint8_t kind, std::size_t slot, std::uint32_t serial) {
  fcb.SetByte(fcbReserved + tagKind, kind);
  fcb.SetByte(fcbReserved + tagSlot, static_cast<std::uint8_t>(slot));
  fcb.SetDword(fcbReserved + tagSerial, serial);
  fcb.SetWord(fcbReserved + tagCheck, TagCheckOf(kind, static_cast<std::uint8_t>(slot), serial));
}

bool FcbFiles::TagMatches(MemRef fcb, std::uint8_t kind, std::size_t slot, std::uint32_t serial) const {
  return fcb.Byte(fcbReserved + tagKind) == kind && fcb.Byte(fcbReserved + tagSlot) == slot &&
         fcb.Dword(fcbReserved + tagSerial) == serial &&
         fcb.Word(fcbReserved + tagCheck) == TagCheckOf(kind, static_cast<std::uint8_t>(slot), serial);
}

std::size_t FcbFiles::NewSlot(std::uint8_t drive, const FcbName& name, int handle, MemRef fcb) {
  // A free entry, else the one used longest ago: its handle is given back, and its FCB will
  // open the file again by name when it is next used.
  std::size_t slot = 0;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (!files_[i].used) {
      slot = i;
      break;
    }
    if (files_[i].lastUse < files_[slot].lastUse) slot = i;
  }
  OpenFile& f = files_[slot];
  if (f.used && f.handle != kNoHandle) dos_.CloseFile(f.handle);
  f = OpenFile{true, nextSerial_++, drive, name, handle, ++clock_};
  Tag(fcb, tagOpenFile, slot, f.serial);
  return slot;
}

std::optional<std::size_t> FcbFiles::SlotOf(MemRef fcb) {
  const std::uint8_t slot = fcb.Byte(fcbReserved + tagSlot);
  const FcbName name = NameOf(fcb);
  if (slot < files_.size()) {
    OpenFile& f = files_[slot];
    // The host state names the drive, as DOS's own reserved bytes do: a drive byte set back
    // to 0 after the open still means the drive the file was opened on.
    const std::uint8_t code = fcb.Byte(fcbDrive);
    if (f.used && TagMatches(fcb, tagOpenFile, slot, f.serial) && (code == 0 || code == f.drive + 1) &&
        SameName(f.name, name)) {
      f.lastUse = ++clock_;
      return slot;
    }
  }
  const auto drive = DriveOf(fcb);
  if (!drive) return std::nullopt;
  if (HasWildcard(name)) return std::nullopt;
  const auto path = DosPathOf(*drive, name);
  if (!path) return std::nullopt;
  const int handle = dos_.OpenFile(*path);
  if (handle == kNoHandle) return std::nullopt;
  return NewSlot(*drive, name, handle, fcb);
}

void FcbFiles::FillOpened(MemRef fcb, std::uint8_t drive, std::size_t slot) {
  fcb.SetByte(fcbDrive, static_cast<std::uint8_t>(drive + 1));
  fcb.SetWord(fcbCurrentBlock, 0);
  fcb.SetWord(fcbRecordSize, fcbDefaultRecordSize);
  fcb.SetDword(fcbFileSize, dos_.FileSize(files_[slot].handle));
  const auto found = Matches(drive, files_[slot].name);
  PackedDateTime stamp{};
  if (found && !found->empty()) stamp = found->front().stamp;
  fcb.SetWord(fcbDate, stamp.date);
  fcb.SetWord(fcbTime, stamp.time);
}

std::uint8_t FcbFiles::OpenOrCreate(MemRef fcb, bool create) {
  const auto drive = DriveOf(fcb);
  if (!drive) return fcbFailed;
  const FcbName name = NameOf(fcb);
  if (HasWildcard(name)) return fcbFailed;
  const auto path = DosPathOf(*drive, name);
  if (!path) return fcbFailed;
  // Creating: an open entry of the same file keeps working on the new, empty file.
  const int handle = create ? dos_.CreateFile(*path) : dos_.OpenFile(*path);
  if (handle == kNoHandle) return fcbFailed;
  const std::size_t slot = NewSlot(*drive, name, handle, fcb);
  FillOpened(fcb, *drive, slot);
  return fcbFound;
}

std::uint8_t FcbFiles::Open(MemRef fcb) { return OpenOrCreate(fcb, false); }

std::uint8_t FcbFiles::Create(MemRef fcb) { return OpenOrCreate(fcb, true); }

std::uint8_t FcbFiles::Close(MemRef fcb) {
  const std::uint8_t slot = fcb.Byte(fcbReserved + tagSlot);
  if (slot < files_.size()) {
    OpenFile& f = files_[slot];
    if (f.used && TagMatches(fcb, tagOpenFile, slot, f.serial)) {
      const bool ok = f.handle == kNoHandle || dos_.CloseFile(f.handle);
      f = OpenFile{};
      if (ok) {
        fcb.SetByte(fcbReserved + tagKind, 0);
        return fcbFound;
      }
      return fcbFailed;
    }
  }
  // Nothing open under this FCB: closing succeeds when the file is there.
  const auto drive = DriveOf(fcb);
  if (!drive) return fcbFailed;
  const FcbName name = NameOf(fcb);
  if (HasWildcard(name)) return fcbFailed;
  const auto found = Matches(*drive, name);
  return found && !found->empty() ? fcbFound : fcbFailed;
}

void FcbFiles::PutSearchResult(Search& search) {
  const DirectoryEntry& e = search.matches[search.next];
  const FcbName name = ToFcbName(e.dosName);
  dta_.SetByte(0, static_cast<std::uint8_t>(search.drive + 1));
  for (std::size_t i = 0; i < dirEntryLength; ++i) dta_.SetByte(1 + i, 0);
  for (std::size_t i = 0; i < kFcbNameLength; ++i) dta_.SetByte(1 + i, static_cast<std::uint8_t>(name[i]));
  dta_.SetByte(1 + dirEntryAttribute, e.attribute);
  dta_.SetWord(1 + dirEntryTime, e.stamp.time);
  dta_.SetWord(1 + dirEntryDate, e.stamp.date);
  dta_.SetWord(1 + dirEntryCluster, static_cast<std::uint16_t>(firstDataCluster + search.next));
  dta_.SetDword(1 + dirEntrySize, e.size);
  ++search.next;
}

std::uint8_t FcbFiles::SearchFirst(MemRef fcb) {
  const auto drive = DriveOf(fcb);
  if (!drive) return fcbFailed;
  auto found = Matches(*drive, NameOf(fcb));
  if (!found || found->empty()) return fcbFailed;
  std::size_t slot = 0;
  for (std::size_t i = 0; i < searches_.size(); ++i) {
    if (!searches_[i].used) {
      slot = i;
      break;
    }
    if (searches_[i].lastUse < searches_[slot].lastUse) slot = i;
  }
  Search& s = searches_[slot];
  s = Search{true, nextSerial_++, *drive, std::move(*found), 0, ++clock_};
  Tag(fcb, tagSearch, slot, s.serial);
  PutSearchResult(s);
  return fcbFound;
}

std::uint8_t FcbFiles::SearchNext(MemRef fcb) {
  const std::uint8_t slot = fcb.Byte(fcbReserved + tagSlot);
  if (slot >= searches_.size()) return fcbFailed;
  Search& s = searches_[slot];
  if (!s.used || !TagMatches(fcb, tagSearch, slot, s.serial)) return fcbFailed;
  s.lastUse = ++clock_;
  if (s.next >= s.matches.size()) {
    s = Search{};
    return fcbFailed;
  }
  PutSearchResult(s);
  return fcbFound;
}

std::uint8_t FcbFiles::Delete(MemRef fcb) {
  const auto drive = DriveOf(fcb);
  if (!drive) return fcbFailed;
  const auto found = Matches(*drive, NameOf(fcb));
  if (!found) return fcbFailed;
  bool any = false;
  for (const auto& e : *found) {
    if (e.attribute & attrReadOnly) continue;
    std::string path;
    path.push_back(static_cast<char>('A' + *drive));
    path.push_back(':');
    if (dos_.DeleteFile(path + e.dosName)) any = true;
  }
  return any ? fcbFound : fcbFailed;
}

std::uint8_t FcbFiles::Rename(MemRef fcb) {
  const auto drive = DriveOf(fcb);
  if (!drive) return fcbFailed;
  const auto found = Matches(*drive, NameOf(fcb));
  if (!found || found->empty()) return fcbFailed;
  const FcbName newPattern = ExpandStars(NameOf(fcb, fcbRenameNewName));
  bool any = false;
  for (const auto& e : *found) {
    const FcbName oldName = ToFcbName(e.dosName);
    FcbName newName = newPattern;
    // '?' in the new name keeps the old name's byte at that place.
    for (std::size_t i = 0; i < kFcbNameLength; ++i) {
      if (newName[i] == static_cast<char>(wildcardOne)) newName[i] = oldName[i];
    }
    const auto newPath = DosPathOf(*drive, newName);
    if (!newPath) continue;
    const auto clash = Matches(*drive, newName);
    if (!clash || !clash->empty()) continue;  // the new name exists already
    std::string oldPath;
    oldPath.push_back(static_cast<char>('A' + *drive));
    oldPath.push_back(':');
    if (dos_.RenameFile(oldPath + e.dosName, *newPath)) any = true;
  }
  return any ? fcbFound : fcbFailed;
}

std::uint8_t FcbFiles::ReadAt(MemRef fcb, std::uint64_t record) {
  const auto slot = SlotOf(fcb);
  if (!slot) return fcbEndOfFile;
  const std::uint16_t size = FcbRecordSize(fcb);
  if (!dta_.Fits(size)) return fcbSegmentWrap;
  const int handle = files_[*slot].handle;
  const std::uint64_t position = record * size;
  const std::uint32_t length = dos_.FileSize(handle);
  fcb.SetDword(fcbFileSize, length);
  if (position >= length) return fcbEndOfFile;
  if (dos_.SeekFile(handle, static_cast<std::int64_t>(position), SeekOrigin::start) < 0) return fcbEndOfFile;
  std::vector<std::uint8_t> buffer(size, 0);
  const std::size_t got = dos_.ReadFile(handle, buffer.data(), size);
  if (got == 0) return fcbEndOfFile;
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), 0);
  std::copy(buffer.begin(), buffer.end(), dta_.memory.begin() + static_cast<std::ptrdiff_t>(dta_.offset));
  return got < size ? fcbPartialRecord : fcbOk;
}

std::uint8_t FcbFiles::WriteAt(MemRef fcb, std::uint64_t record) {
  const auto slot = SlotOf(fcb);
  if (!slot) return fcbDiskFull;
  const std::uint16_t size = FcbRecordSize(fcb);
  if (!dta_.Fits(size)) return fcbSegmentWrap;
  const std::uint64_t position = record * size;
  if (position + size > maxFileBytes) return fcbDiskFull;
  const int handle = files_[*slot].handle;
  if (dos_.SeekFile(handle, static_cast<std::int64_t>(position), SeekOrigin::start) < 0) return fcbDiskFull;
  const std::size_t done = dos_.WriteFile(handle, dta_.memory.data() + dta_.offset, size);
  fcb.SetDword(fcbFileSize, dos_.FileSize(handle));
  return done == size ? fcbOk : fcbDiskFull;
}

std::uint8_t FcbFiles::ReadSequential(MemRef fcb) {
  const std::uint8_t status = ReadAt(fcb, FcbSequentialRecord(fcb));
  if (status == fcbOk || status == fcbPartialRecord) AdvanceRecord(fcb);
  return status;
}

std::uint8_t FcbFiles::WriteSequential(MemRef fcb) {
  const std::uint8_t status = WriteAt(fcb, FcbSequentialRecord(fcb));
  if (status == fcbOk) AdvanceRecord(fcb);
  return status;
}

std::uint8_t FcbFiles::ReadRandom(MemRef fcb) {
  const std::uint32_t record = FcbRandomRecord(fcb);
  PointAt(fcb, record);
  return ReadAt(fcb, record);
}

std::uint8_t FcbFiles::WriteRandom(MemRef fcb) {
  const std::uint32_t record = FcbRandomRecord(fcb);
  PointAt(fcb, record);
  return WriteAt(fcb, record);
}

BlockResult FcbFiles::ReadBlock(MemRef fcb, std::uint16_t count) {
  const std::uint32_t record = FcbRandomRecord(fcb);
  PointAt(fcb, record);
  if (count == 0) return {fcbOk, 0};
  const auto slot = SlotOf(fcb);
  if (!slot) return {fcbEndOfFile, 0};
  const std::uint16_t size = FcbRecordSize(fcb);
  const std::uint64_t bytes = static_cast<std::uint64_t>(count) * size;
  if (!dta_.Fits(bytes)) return {fcbSegmentWrap, 0};
  const int handle = files_[*slot].handle;
  const std::uint64_t position = static_cast<std::uint64_t>(record) * size;
  const std::uint32_t length = dos_.FileSize(handle);
  fcb.SetDword(fcbFileSize, length);
  std::size_t got = 0;
  if (position < length && dos_.SeekFile(handle, static_cast<std::int64_t>(position), SeekOrigin::start) >= 0) {
    got = dos_.ReadFile(handle, dta_.memory.data() + dta_.offset, static_cast<std::size_t>(std::min<std::uint64_t>(bytes, length - position)));
  }
  const std::size_t records = (got + size - 1) / size;
  const std::size_t tail = got % size;
  if (tail != 0) {
    std::fill_n(dta_.memory.begin() + static_cast<std::ptrdiff_t>(dta_.offset + got), size - tail, 0);
  }
  const std::uint64_t next = static_cast<std::uint64_t>(record) + records;
  SetRandom(fcb, next);
  PointAt(fcb, next);
  std::uint8_t status = fcbOk;
  if (tail != 0) {
    status = fcbPartialRecord;
  } else if (records < count) {
    status = fcbEndOfFile;
  }
  return {status, static_cast<std::uint16_t>(records)};
}

BlockResult FcbFiles::WriteBlock(MemRef fcb, std::uint16_t count) {
  const std::uint32_t record = FcbRandomRecord(fcb);
  PointAt(fcb, record);
  const auto slot = SlotOf(fcb);
  if (!slot) return {fcbDiskFull, 0};
  const std::uint16_t size = FcbRecordSize(fcb);
  const std::uint64_t bytes = static_cast<std::uint64_t>(count) * size;
  if (!dta_.Fits(bytes)) return {fcbSegmentWrap, 0};
  const std::uint64_t position = static_cast<std::uint64_t>(record) * size;
  if (position + bytes > maxFileBytes) return {fcbDiskFull, 0};
  const int handle = files_[*slot].handle;
  if (dos_.SeekFile(handle, static_cast<std::int64_t>(position), SeekOrigin::start) < 0) return {fcbDiskFull, 0};
  // No records: the file's length becomes the random record's position.
  const std::size_t done = dos_.WriteFile(handle, dta_.memory.data() + dta_.offset, static_cast<std::size_t>(bytes));
  fcb.SetDword(fcbFileSize, dos_.FileSize(handle));
  const std::size_t records = done / size;
  const std::uint64_t next = static_cast<std::uint64_t>(record) + records;
  SetRandom(fcb, next);
  PointAt(fcb, next);
  return {done == bytes ? fcbOk : fcbDiskFull, static_cast<std::uint16_t>(records)};
}

std::uint8_t FcbFiles::FileSize(MemRef fcb) {
  const auto drive = DriveOf(fcb);
  if (!drive) return fcbFailed;
  const auto found = Matches(*drive, NameOf(fcb));
  if (!found || found->empty()) return fcbFailed;
  const std::uint64_t size = FcbRecordSize(fcb);
  SetRandom(fcb, (found->front().size + size - 1) / size);
  return fcbFound;
}

void FcbFiles::SetRandomRecord(MemRef fcb) { SetRandom(fcb, FcbSequentialRecord(fcb)); }

FcbParseResult FcbFiles::ParseFileName(MemRef text, MemRef fcb, std::uint8_t options) {
  std::string bytes;
  const std::size_t limit = std::min(parseTextLimit, text.memory.size());
  for (std::size_t i = 0; i < limit; ++i) bytes.push_back(static_cast<char>(text.Byte(i)));
  ParsedName initial;
  initial.drive = fcb.Byte(fcbDrive);
  for (std::size_t i = 0; i < kFcbNameLength; ++i) initial.name[i] = static_cast<char>(fcb.Byte(fcbName + i));
  const ParsedName parsed = dos::ParseFileName(bytes, options, initial, [this](std::uint8_t drive) {
    return drive >= 1 && drive <= kDriveCount && dos_.DriveExists(static_cast<std::uint8_t>(drive - 1));
  });
  fcb.SetByte(fcbDrive, parsed.drive);
  for (std::size_t i = 0; i < kFcbNameLength; ++i) fcb.SetByte(fcbName + i, static_cast<std::uint8_t>(parsed.name[i]));
  return {parsed.result, parsed.consumed};
}

}  // namespace tol::dos
