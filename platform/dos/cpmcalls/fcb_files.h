// DOS's file-control-block functions (0Fh-17h, 1Ah, 21h-24h, 27h-29h) on the host file
// system, built on the Dos object's names, drives and handles.
//
// FCBs and the transfer area live in any byte memory (MemRef), so a program's FCB may hold
// anything: every field is checked where it is used. The eight reserved bytes at 18h carry
// the host state as DOS's do: a tag naming an entry of this object's table of open files
// (or of searches), checked against the FCB's drive and name on every use. An FCB whose tag
// does not check out is served by opening its file again by name, so copied, moved or
// scribbled-over FCBs behave as they do under a system that keeps all state in the FCB.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/cpmcalls/fcb.h"

namespace tol::dos {

// AL after the record functions.
inline constexpr std::uint8_t fcbOk = 0x00;
inline constexpr std::uint8_t fcbEndOfFile = 0x01;  // read: nothing read; write: disk full
inline constexpr std::uint8_t fcbDiskFull = 0x01;
inline constexpr std::uint8_t fcbSegmentWrap = 0x02;  // the transfer would pass the memory's end
inline constexpr std::uint8_t fcbPartialRecord = 0x03;  // read: last record, zero filled
// AL after open, close, search, delete, create, rename, file size.
inline constexpr std::uint8_t fcbFound = 0x00;
inline constexpr std::uint8_t fcbFailed = 0xFF;

struct BlockResult {
  std::uint8_t status = fcbOk;  // AL
  std::uint16_t records = 0;    // CX: records transferred (a partial one counts)
};

struct FcbParseResult {
  std::uint8_t status = kParseNoWildcards;  // AL: 00h, 01h wildcards, FFh invalid drive
  std::size_t consumed = 0;                 // SI moved on by this many bytes
};

class FcbFiles {
 public:
  static constexpr std::size_t openFileSlots = 8;  // host handles kept open at once
  static constexpr std::size_t searchSlots = 4;
  static constexpr std::size_t parseTextLimit = 256;  // bytes of text the parser looks at

  explicit FcbFiles(Dos& dos) : dos_(dos) {}
  ~FcbFiles();
  FcbFiles(const FcbFiles&) = delete;
  FcbFiles& operator=(const FcbFiles&) = delete;

  void SetDta(MemRef dta) { dta_ = dta; }  // 1Ah

  std::uint8_t Open(MemRef fcb);             // 0Fh
  std::uint8_t Close(MemRef fcb);            // 10h
  std::uint8_t SearchFirst(MemRef fcb);      // 11h: drive byte and 32-byte entry to the DTA
  std::uint8_t SearchNext(MemRef fcb);       // 12h
  std::uint8_t Delete(MemRef fcb);           // 13h
  std::uint8_t ReadSequential(MemRef fcb);   // 14h
  std::uint8_t WriteSequential(MemRef fcb);  // 15h
  std::uint8_t Create(MemRef fcb);           // 16h
  std::uint8_t Rename(MemRef fcb);           // 17h: new name at offset 11h
  std::uint8_t ReadRandom(MemRef fcb);       // 21h
  std::uint8_t WriteRandom(MemRef fcb);      // 22h
  std::uint8_t FileSize(MemRef fcb);         // 23h: records into the random record field
  void SetRandomRecord(MemRef fcb);          // 24h
  BlockResult ReadBlock(MemRef fcb, std::uint16_t count);   // 27h
  BlockResult WriteBlock(MemRef fcb, std::uint16_t count);  // 28h; 0 records sets the length
  FcbParseResult ParseFileName(MemRef text, MemRef fcb, std::uint8_t options);  // 29h
  // 0Dh: writes reach the host at once, so only the open handles are given back.
  void ResetDisk();

 private:
  struct OpenFile {
    bool used = false;
    std::uint32_t serial = 0;
    std::uint8_t drive = 0;  // 0 = A:
    FcbName name{};
    int handle = kNoHandle;
    std::uint64_t lastUse = 0;
  };
  struct Search {
    bool used = false;
    std::uint32_t serial = 0;
    std::uint8_t drive = 0;
    std::vector<DirectoryEntry> matches;
    std::size_t next = 0;
    std::uint64_t lastUse = 0;
  };

  std::optional<std::uint8_t> DriveOf(MemRef fcb) const;  // 0 = A:; nothing when invalid
  static FcbName NameOf(MemRef fcb, std::size_t offset = fcbName);
  std::optional<std::string> DosPathOf(std::uint8_t drive, const FcbName& name) const;
  std::optional<std::vector<DirectoryEntry>> Matches(std::uint8_t drive, const FcbName& pattern);

  std::optional<std::size_t> SlotOf(MemRef fcb);  // the checked or re-opened file
  std::size_t NewSlot(std::uint8_t drive, const FcbName& name, int handle, MemRef fcb);
  void Tag(MemRef fcb, std::uint8_t kind, std::size_t slot, std::uint32_t serial);
  bool TagMatches(MemRef fcb, std::uint8_t kind, std::size_t slot, std::uint32_t serial) const;
  void FillOpened(MemRef fcb, std::uint8_t drive, std::size_t slot);
  std::uint8_t OpenOrCreate(MemRef fcb, bool create);  // 0Fh and 16h

  std::uint8_t ReadAt(MemRef fcb, std::uint64_t record);   // one record, fields untouched
  std::uint8_t WriteAt(MemRef fcb, std::uint64_t record);
  void PutSearchResult(Search& search);

  Dos& dos_;
  MemRef dta_{};
  std::array<OpenFile, openFileSlots> files_{};
  std::array<Search, searchSlots> searches_{};
  std::uint32_t nextSerial_ = 1;
  std::uint64_t clock_ = 0;
};

// Record helpers shared with the tests.
std::uint16_t FcbRecordSize(MemRef fcb);       // 0 counts as 128
std::uint32_t FcbRandomRecord(MemRef fcb);     // three or four bytes by record size
std::uint64_t FcbSequentialRecord(MemRef fcb);  // current block x 128 + current record

}  // namespace tol::dos
