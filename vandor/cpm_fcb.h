// The position fields of a CP/M 2.2 file control block (EX, S1, S2, RC at offsets 12 to
// 15, CR at 32, R0-R2 at 33 to 35) and how the BDOS keeps them. The host file behind the
// FCB is one contiguous run of 128-byte records, so its length alone says how many records
// each extent holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tol::vandor {

inline constexpr std::size_t fcbEx = 12;   // extent within the module, 0 to 31
inline constexpr std::size_t fcbS1 = 13;   // reserved, 0
inline constexpr std::size_t fcbS2 = 14;   // module (bits 0 to 6) and the file-write flag (bit 7)
inline constexpr std::size_t fcbRc = 15;   // records in the current extent, 0 to 128
inline constexpr std::size_t fcbCr = 32;   // next record within the extent, 0 to 128
inline constexpr std::size_t fcbR0 = 33;   // random record, low byte
inline constexpr std::size_t fcbR1 = 34;
inline constexpr std::size_t fcbR2 = 35;   // must be 0 for a record to be reachable

inline constexpr std::uint32_t recordBytes = 128;
inline constexpr std::uint32_t recordsPerExtent = 128;
inline constexpr std::uint32_t extentsPerModule = 32;
inline constexpr std::uint32_t moduleCount = 16;
// 65,536 records of 128 bytes: the 8 MB limit of a CP/M 2.2 file.
inline constexpr std::uint32_t maxFileRecords = recordsPerExtent * extentsPerModule * moduleCount;
// Set in S2 by open, make and every move to another extent; cleared by a write.
inline constexpr std::uint8_t fileWriteFlag = 0x80;
// S2 after a random access to an extent that does not exist: reads as a module past the
// limit, so sequential I/O from this FCB stops until a random call positions it again.
inline constexpr std::uint8_t badSeekModule = 0xC0;

// BDOS results of the record functions besides 00h.
inline constexpr std::uint8_t cpmEndOfData = 0x01;    // read: end of file; write: past the limit
inline constexpr std::uint8_t cpmNoDataSpace = 0x02;  // write: the disk is full
inline constexpr std::uint8_t cpmNoExtent = 0x04;     // random read: seek to an unwritten extent
inline constexpr std::uint8_t cpmSeekPastEnd = 0x06;  // random: R2 is not 0

struct ExtentFields {
  std::uint8_t ex = 0;
  std::uint8_t s1 = 0;
  std::uint8_t s2 = 0;
  std::uint8_t rc = 0;
  std::uint8_t cr = 0;

  friend bool operator==(const ExtentFields&, const ExtentFields&) = default;
};

// The logical extent the fields name: module (S2 bits 0 to 6) x 32 + EX.
std::uint32_t ExtentOf(const ExtentFields& f);
// Records a file of this many bytes holds, the last one perhaps partial.
std::uint32_t RecordsOf(std::uint32_t fileBytes);
// Records of logical extent `extent` (module x 32 + EX) in a file of `records` records.
std::uint8_t RecordsInExtent(std::uint32_t records, std::uint32_t extent);

// The record that sequential I/O reads or writes next; nothing once the module is past
// the 8 MB limit.
std::optional<std::uint32_t> SequentialRecord(const ExtentFields& f);
// The record function 36 computes: module bits 0 to 4, EX and CR (up to 17 bits).
std::uint32_t SetRandomValue(const ExtentFields& f);

// The fields after a successful open or make (both start at module 0).
ExtentFields AfterOpen(const ExtentFields& f, std::uint32_t records);
ExtentFields AfterMake(const ExtentFields& f);
// After record `record` was read or written sequentially; records = the file's records now.
ExtentFields AfterSequentialRead(const ExtentFields& f, std::uint32_t record, std::uint32_t records);
ExtentFields AfterSequentialWrite(const ExtentFields& f, std::uint32_t record, std::uint32_t records);
// After a random read or write positioned the FCB at `record` (below maxFileRecords).
ExtentFields AtRandomRecord(const ExtentFields& f, std::uint32_t record, std::uint32_t records, bool written);

}  // namespace tol::vandor
