// FdcStatus values: the outcome of the last floppy driver operation. They are
// the codes the PC BIOS diskette service reports for the same conditions, so
// a program may show the number itself.
#pragma once

#include <cstdint>

namespace tol::trdisk {

using FdcStatusCode = std::uint8_t;

inline constexpr FdcStatusCode fdcOk = 0x00;              // no error
inline constexpr FdcStatusCode fdcBadCommand = 0x01;      // drive above 3 or head above 1
inline constexpr FdcStatusCode fdcAddressMark = 0x02;     // address mark not found
inline constexpr FdcStatusCode fdcWriteProtect = 0x03;    // disk write protected
inline constexpr FdcStatusCode fdcSectorNotFound = 0x04;  // no data, or end of cylinder reached
inline constexpr FdcStatusCode fdcDmaOverrun = 0x08;      // DMA overrun
inline constexpr FdcStatusCode fdcDmaBoundary = 0x09;     // transfer would cross a 64 KB boundary
inline constexpr FdcStatusCode fdcCrc = 0x10;             // CRC error
inline constexpr FdcStatusCode fdcController = 0x20;      // controller failure
inline constexpr FdcStatusCode fdcSeek = 0x40;            // SEEK or RECALIBRATE ended abnormally
inline constexpr FdcStatusCode fdcTimeout = 0x80;         // time-out: the drive did not answer

}  // namespace tol::trdisk
