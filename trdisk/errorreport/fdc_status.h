// FdcStatus values: the PC BIOS diskette status codes the floppy driver leaves behind.
#pragma once

#include <cstdint>

namespace tol::trdisk {

using FdcStatusCode = std::uint8_t;

inline constexpr FdcStatusCode fdcOk = 0x00;              // no error
inline constexpr FdcStatusCode fdcBadCommand = 0x01;      // drive above 3 or head above 1
inline constexpr FdcStatusCode fdcAddressMark = 0x02;     // address mark not found
inline constexpr FdcStatusCode fdcWriteProtect = 0x03;    // disk write protected
inline constexpr FdcStatusCode fdcSectorNotFound = 0x04;  // no data or end of cylinder
inline constexpr FdcStatusCode fdcDmaOverrun = 0x08;      // DMA overrun
inline constexpr FdcStatusCode fdcDmaBoundary = 0x09;     // transfer would cross 64 KB
inline constexpr FdcStatusCode fdcCrc = 0x10;             // CRC error
inline constexpr FdcStatusCode fdcController = 0x20;      // controller failure
inline constexpr FdcStatusCode fdcSeek = 0x40;            // seek or recalibrate failed
inline constexpr FdcStatusCode fdcTimeout = 0x80;         // drive did not answer

}  // namespace tol::trdisk
