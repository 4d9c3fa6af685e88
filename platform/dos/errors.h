// DOS error codes as the file services report them, the device error codes handed to the
// critical-error handler, and their texts.
#pragma once

#include <cstdint>
#include <string_view>

namespace tol::dos {

using DosError = std::uint8_t;

inline constexpr DosError dosOk = 0x00;
inline constexpr DosError dosErrInvalidFunction = 0x01;
inline constexpr DosError dosErrFileNotFound = 0x02;
inline constexpr DosError dosErrPathNotFound = 0x03;
inline constexpr DosError dosErrTooManyOpenFiles = 0x04;
inline constexpr DosError dosErrAccessDenied = 0x05;
inline constexpr DosError dosErrInvalidHandle = 0x06;
inline constexpr DosError dosErrInsufficientMemory = 0x08;
inline constexpr DosError dosErrInvalidAccessCode = 0x0C;
inline constexpr DosError dosErrInvalidDrive = 0x0F;
inline constexpr DosError dosErrRemoveCurrentDir = 0x10;
inline constexpr DosError dosErrNotSameDevice = 0x11;
inline constexpr DosError dosErrNoMoreFiles = 0x12;
inline constexpr DosError dosErrWriteProtected = 0x13;
inline constexpr DosError dosErrDriveNotReady = 0x15;
inline constexpr DosError dosErrGeneralFailure = 0x1F;
inline constexpr DosError dosErrFileExists = 0x50;
inline constexpr DosError dosErrFailOnInt24 = 0x53;   // the critical-error handler answered Fail
inline constexpr DosError dosErrShortWrite = 0xF0;    // a write did fewer bytes than asked: disk full

// Device error codes passed to the critical-error handler (low byte of DI).
using CriticalCode = std::uint8_t;
inline constexpr CriticalCode critWriteProtected = 0x00;
inline constexpr CriticalCode critUnknownUnit = 0x01;
inline constexpr CriticalCode critDriveNotReady = 0x02;
inline constexpr CriticalCode critUnknownMedia = 0x07;
inline constexpr CriticalCode critWriteFault = 0x0A;
inline constexpr CriticalCode critReadFault = 0x0B;
inline constexpr CriticalCode critGeneralFailure = 0x0C;

// Short lower-case text of an error code for the stop-on-error message
// ("path not found"); "disk error" for codes without a text of their own.
std::string_view DosErrorText(DosError code);

// DOS error code for a host errno value. forDirectory: the name that failed was a
// directory on the way (ENOENT then means "path not found").
DosError DosErrorFromErrno(int hostErrno, bool forDirectory);

}  // namespace tol::dos
