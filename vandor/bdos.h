// The BDOS functions 0 to 40 of CP/M 2.2 on the host's DOS services; the numbers past
// them (later systems' functions) return 0000h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/cpmcalls/dos_console.h"
#include "platform/dos/cpmcalls/fcb_files.h"
#include "vandor/break_state.h"
#include "vandor/cpm_disk.h"
#include "vandor/cpm_fcb.h"
#include "vandor/cpu/cpu8080.h"
#include "vandor/idle_wait.h"
#include "vandor/list_device.h"

namespace tol::vandor {

inline constexpr std::uint8_t bdosFunctionCount = 41;  // 0 to 40 are dispatched
inline constexpr std::uint16_t cpmVersion = 0x0022;

class Bdos {
 public:
  Bdos(cpu8080::CpmMemory& memory, dos::Dos& dos, dos::FcbFiles& files, dos::DosConsole& console, BreakState& state,
       IdleWait& idle, ListDevice& list)
      : memory_(memory), dos_(dos), files_(files), console_(console), state_(state), idle_(idle), list_(list) {}

  // Function C with its parameter in E or DE.
  cpu8080::ServiceOutcome Call(cpu8080::CpuState& cpu);

  // State that lives from one program to the next.
  std::uint16_t dmaAddress = 0x0080;
  std::uint16_t loginVector = 0;  // the drives used since start-up or the last reset
  void LogIn(std::uint8_t drive) {
    if (drive < 16) loginVector = static_cast<std::uint16_t>(loginVector | 1u << drive);
  }
  std::uint16_t readOnlyVector = 0;
  std::uint8_t userCode = 0;
  std::array<std::uint8_t, dos::fcbLength> fcbWorkArea{};

  // The drive as a CP/M disk (0 = A); nothing when its folder cannot be listed.
  std::optional<CpmDisk> DiskOf(std::uint8_t drive);

 private:
  enum class Copy : std::uint8_t { record = 33, random = 36 };

  cpu8080::ServiceOutcome Console(cpu8080::CpuState& cpu);
  cpu8080::ServiceOutcome File(cpu8080::CpuState& cpu);
  std::uint8_t Sequential(std::uint16_t fcb, const ExtentFields& before, bool write);
  std::uint8_t Random(std::uint16_t fcb, const ExtentFields& before, bool write);
  ExtentFields FieldsAt(std::uint16_t fcb) const;
  void SetFields(std::uint16_t fcb, const ExtentFields& f);
  // The program's FCB into FcbWorkArea, positioned at record; back without the drive
  // byte and the position fields.
  void CopyIn(std::uint16_t fcb, Copy size, std::uint32_t record = 0);
  void CopyOut(std::uint16_t fcb, Copy size);
  std::uint32_t WorkFileBytes() const;
  void ShortenToRecordCount(const ExtentFields& f);  // at close, as the FCB's RC says
  void FillLastRecord(std::uint32_t record);
  std::uint8_t SearchFirst(std::uint16_t fcb);
  std::uint8_t SearchNext();
  std::uint8_t SetAttributes(std::uint16_t fcb);
  dos::MemRef Work() { return {fcbWorkArea, 0}; }
  dos::MemRef At(std::uint16_t address) { return {memory_.bytes, address}; }

  cpu8080::CpmMemory& memory_;
  dos::Dos& dos_;
  dos::FcbFiles& files_;
  dos::DosConsole& console_;
  BreakState& state_;
  IdleWait& idle_;
  ListDevice& list_;
  // Search first and next: the disk's entries, the FCB's first 15 bytes, the next entry.
  std::vector<CpmEntry> searchEntries_;
  std::array<std::uint8_t, 15> searchPattern_{};
  bool searchAll_ = false;
  std::size_t searchNext_ = 0;
};

// Result conventions: a byte in A and L with H and B 0, a word in HL (A low, B high).
void ByteResult(cpu8080::CpuState& cpu, std::uint8_t value);
void WordResult(cpu8080::CpuState& cpu, std::uint16_t value);

}  // namespace tol::vandor
