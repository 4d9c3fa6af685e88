// TrVol: the TR-DOS volume module. Sector transfer with retries and the
// user's decision, the drive table, the catalogue image with the file
// operations, squeeze, and the whole-track operations of the formatter.
//
// One class, four link-time builds (each program links one library):
//   tol_trvol_tolvar  file manager: catalogue and every file operation
//   tol_trvol_trtest  test tool: catalogue without file writing, ReadFileBytes,
//                     FormatTrack (every failed attempt is errAborted)
//   tol_trvol_tolfmt  formatter: start-up and FormatTrack/VerifyTrack/WriteTrack
//   tol_trvol_toldisk disk tool: every file operation and the formatter's track operations
// An operation that a build lacks is declared here but not linked into it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "trdisk/trvol/tr_layout.h"

namespace tol::machine { class Machine; }
namespace tol::trdisk { class FdcDriver; }

namespace tol::trdisk {

// ---- VolErrorCode: outcome of the last operation, 0 = success -------------------
using VolErrorCode = std::uint8_t;
inline constexpr VolErrorCode errOk = 0;
inline constexpr VolErrorCode errRange = 1;           // drive/kind/code out of range, sector beyond 8-bit cylinders
inline constexpr VolErrorCode errAddressMark = 2;     // track operations (status 02h)
inline constexpr VolErrorCode errWriteProtect = 3;    // track operations (status 03h)
inline constexpr VolErrorCode errSectorNotFound = 4;  // track operations (status 04h)
inline constexpr VolErrorCode errDmaBoundary = 9;     // transfer: three tries ended with fdcDmaBoundary
inline constexpr VolErrorCode errCrc = 10;            // track operations (status 10h)
inline constexpr VolErrorCode errController = 11;     // track operations (status 20h)
inline constexpr VolErrorCode errSeek = 12;           // track operations (status 40h)
inline constexpr VolErrorCode errNotReady = 13;       // track operations (status 80h)
inline constexpr VolErrorCode errNotTrdos = 14;       // Open: not a TR-DOS disk
inline constexpr VolErrorCode errDiskFull = 15;       // WriteFileData: fewer free sectors than needed
inline constexpr VolErrorCode errCatalogueFull = 16;  // CreateFile: 128 entries in use
inline constexpr VolErrorCode errNotFound = 17;       // no entry with that name and type
inline constexpr VolErrorCode errBadIndex = 18;       // entry index not below fileCount
inline constexpr VolErrorCode errFileTooLarge = 19;   // WriteFileData: file would pass 255 sectors
inline constexpr VolErrorCode errBadLayout = 20;      // Squeeze: a file would move up or lies past the disk's end
inline constexpr VolErrorCode errNoVolume = 21;       // no catalogue loaded / drive not set up
inline constexpr VolErrorCode errBadName = 22;        // CreateFile/RenameFile: name begins with an entry marker
inline constexpr VolErrorCode errAborted = 23;        // user answered Fail; last track attempt failed
// Transfer: the driver did more sectors than asked. The error tables number it 11 as
// they do errController; its own value keeps the two apart, and it is shown as 11.
inline constexpr VolErrorCode errTransferCount = 24;

// The number shown for a VolErrorCode: the code, but errTransferCount as 11.
constexpr std::uint8_t ShownVolErrorNumber(VolErrorCode code) {
  return code == errTransferCount ? errController : code;
}

// Answers of the floppy error prompt.
inline constexpr std::uint8_t kAnswerRetry = 1;
inline constexpr std::uint8_t kAnswerIgnore = 2;
inline constexpr std::uint8_t kAnswerFail = 3;

// Drive kinds = data-rate codes for FdcReset.
inline constexpr std::uint8_t kKindNone = 0;
inline constexpr std::uint8_t kKindHighCapacity = 1;  // 300 kbit/s, 80-track drive
inline constexpr std::uint8_t kKindDoubleDensity = 2; // 250 kbit/s
inline constexpr std::uint8_t kDriveCount = 4;

// What a transfer or a track operation does with the sectors. The values of
// the first three are Transfer's operation numbers.
enum class SectorOp : std::uint8_t {
  verify = 0,  // read back in the controller, nothing stored
  read = 1,
  write = 2,
  format = 3,  // track operations only
};

inline constexpr std::uint16_t kNoIndex = 0xFFFF;  // -1 result

// VolErrorCode of a track operation for the driver's status (formatter build).
VolErrorCode VolErrorFromStatus(std::uint8_t fdcStatus);

// What the module asks of the rest of the program. The program wires these
// to the error-reporting module and DOS; a test may wire its own.
struct TrVolLinks {
  // FloppyErrorPrompt(drive, logical sector, FdcStatus) -> 1 Retry, 2 Ignore,
  // 3 Fail; Abort ends the program inside it. Unset: every failure is Fail.
  std::function<std::uint8_t(std::uint8_t, std::uint16_t, std::uint8_t)> floppyErrorPrompt;
  // DOS verify switch, asked before every write's read-back. Unset: off.
  std::function<bool()> dosVerifyOn;
  // Registers a procedure to run at program end (normal end, Abort, fatal
  // error, signal). Unset: the program calls TrVol::AtProgramEnd itself.
  std::function<void(std::function<void()>)> addTerminationProcedure;
  // Fatal start-up failure ("Insufficient memory"): prints and ends with 1.
  // Unset: throws std::runtime_error.
  std::function<void(const char*)> fatal;
};

class TrVol {
 public:
  // Start-up of the module: sets the five FdcParams fields, clears the drive
  // table and places TransferBuffer then ScratchSector above the program.
  // Construct it after the FdcDriver (whose start-up copies the BIOS table).
  TrVol(machine::Machine& pc, FdcDriver& fdc, TrVolLinks links = {});
  TrVol(const TrVol&) = delete;
  TrVol& operator=(const TrVol&) = delete;

  VolErrorCode VolError = errOk;

  // ---- Drive table (all builds) ----
  void SetDriveKind(std::uint8_t drive, std::uint8_t kind);
  void SetDiskType(std::uint8_t drive, std::uint8_t code);
  std::uint8_t DiskTypeCode(std::uint8_t drive) const;

  // ---- Buffers (all builds): physical addresses in the PC's memory ----
  std::uint32_t TransferBuffer() const { return transferBuffer_; }
  std::uint32_t ScratchSector() const { return scratchSector_; }
  // Copies between the PC's memory and host bytes (TransferBuffer and any
  // caller's buffer); the module's buffers live in the PC's memory because
  // the DMA controller moves the data.
  void ReadMemory(std::uint32_t addr, std::span<std::uint8_t> out);
  void WriteMemory(std::uint32_t addr, std::span<const std::uint8_t> in);
  // Carves a further DMA-safe buffer by the same rule (the test tool's data
  // buffer). Returns its physical address.
  std::uint32_t PlaceBuffer(std::uint32_t bytes);

  // ---- Sector transfer (file manager, test tool) ----
  // buffer: physical address; count in bytes (0..65535).
  void ReadSectors(std::uint8_t drive, std::uint16_t first, std::uint16_t count, std::uint32_t buffer);
  void WriteSectors(std::uint8_t drive, std::uint16_t first, std::uint16_t count, std::uint32_t buffer);
  void VerifySectors(std::uint8_t drive, std::uint16_t first, std::uint16_t count);
  void Transfer(SectorOp op, std::uint8_t drive, std::uint16_t first, std::uint16_t count, std::uint32_t buffer);

  // ---- Catalogue (file manager, test tool) ----
  void Open(std::uint8_t drive);
  void Close(bool writeBack);
  // Writes the catalogue image when it has changed; the disk stays open.
  void Flush();
  void GetEntry(std::uint16_t index, EntryHead& out);
  void GetDiskInfo(DiskInfo& out);
  std::uint16_t FindFile(const TrName& name, std::uint8_t type);
  void DeleteFile(const TrName& name, std::uint8_t type);
  void RenameFile(const TrName& oldName, const TrName& newName, std::uint8_t type);
  // By catalogue index (see tr_catalogue.h); the disk label.
  void DeleteEntry(std::uint16_t index);
  void RenameEntry(std::uint16_t index, const TrName& name, std::uint8_t type);
  void UndeleteEntry(std::uint16_t index, std::uint8_t firstByte);
  void SetLabel(const TrName& label);
  std::uint16_t TotalSectors();
  void Squeeze();
  void MoveSectors(std::uint16_t count, std::uint16_t destination, std::uint16_t source);

  // ---- File manager only ----
  std::uint16_t FileBytes(std::uint16_t index);
  std::uint16_t CreateFile(const TrName& name, std::uint8_t type);
  void WriteFileData(std::uint16_t index, std::uint16_t first, std::uint16_t count, std::uint32_t buffer);
  void ReadFileData(std::uint16_t index, std::uint16_t first, std::uint16_t count, std::uint32_t buffer);
  void SetFileParams(std::uint16_t index, const EntryHead& head);
  // A file of no sectors is a state TR-DOS never makes itself, and its own squeeze
  // then moves the next file over the system track: a file left empty gets one
  // sector of zero bytes here (its length field still says 0). Uses TransferBuffer.
  void GiveEmptyFileASector(std::uint16_t index);

  // ---- Test tool only ----
  void ReadFileBytes(std::uint16_t index, std::uint16_t first, std::uint16_t count, std::uint32_t buffer);

  // ---- Track operations (formatter; FormatTrack also test tool) ----
  void FormatTrack(std::uint8_t drive, std::uint8_t driveKind, std::uint8_t cylinder, std::uint8_t head);
  void VerifyTrack(std::uint8_t drive, std::uint8_t driveKind, std::uint8_t cylinder, std::uint8_t head);
  void WriteTrack(std::uint8_t drive, std::uint8_t driveKind, std::uint8_t cylinder, std::uint8_t head);
  // Fills TransferBuffer with the system track of an empty disk (formatter).
  void BuildNewVolume(std::uint8_t typeByte, std::string_view volName);

  // ---- State seen by tests and callers ----
  bool Loaded() const { return loaded_; }
  bool Changed() const { return changed_; }
  std::uint8_t CurrentDrive() const { return currentDrive_; }
  // The 2304-byte catalogue image (entries, then the disk-information sector).
  std::span<const std::uint8_t, kSystemBlockBytes> Image() const { return image_; }

  // Termination procedure: when a squeeze has moved files and the image was
  // not yet written back, write it now without asking the user. Registered
  // through links.addTerminationProcedure at construction.
  void AtProgramEnd();

 private:
  struct DriveSlot {
    std::uint8_t kind = kKindNone;
    std::uint8_t code = 0;
  };
  // One driver call for n whole sectors; false when the driver reports more done.
  bool RunAttempt(SectorOp op, std::uint8_t drive, const Place& at, std::uint8_t n,
                  std::uint32_t buffer, std::uint8_t& done);
  // The last piece of a request, fewer than 256 bytes: one whole sector
  // through ScratchSector (a write pads it with zero bytes).
  bool RunPartialAttempt(SectorOp op, std::uint8_t drive, const Place& at, std::uint16_t bytes,
                         std::uint32_t buffer, std::uint8_t& done);
  std::uint8_t AskUser(std::uint8_t drive, std::uint16_t sector, std::uint8_t status);
  void RunTrackOperation(SectorOp op, std::uint8_t drive, std::uint8_t driveKind,
                         std::uint8_t cylinder, std::uint8_t head);
  VolErrorCode TrackAttemptError(std::uint8_t status) const;  // differs by build
  bool NotLoaded();
  void WriteImage();  // the catalogue image onto the current drive's system track
  // Only the sectors of the image that differ from onDisk, in runs, lowest first.
  void WriteChangedSectors(std::span<const std::uint8_t, kSystemBlockBytes> onDisk);
  std::uint16_t ImageTotalSectors() const;  // by the image's own disk type byte

  machine::Machine& pc_;
  FdcDriver& fdc_;
  TrVolLinks links_;
  std::array<DriveSlot, kDriveCount> drives_{};
  std::uint32_t transferBuffer_ = 0;
  std::uint32_t scratchSector_ = 0;

  std::array<std::uint8_t, kSystemBlockBytes> image_{};
  std::uint8_t currentDrive_ = 0;
  bool loaded_ = false;
  bool changed_ = false;
  bool squeezeMoved_ = false;   // a squeeze moved data that the disk's catalogue does not yet show
  bool ending_ = false;         // program end: no prompts any more
  bool endRegistered_ = false;  // AtProgramEnd is in the program-end chain
};

}  // namespace tol::trdisk
