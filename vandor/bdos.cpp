#include "vandor/bdos.h"

#include <cstdio>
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
};

constexpr std::size_t fcbS1 = 13;
constexpr std::size_t fcbS2 = 14;
constexpr std::size_t fcbRc = 15;
constexpr std::size_t fcbEx = 12;
constexpr std::size_t fcbCr = 32;
constexpr std::size_t fcbRandomHigh = 36;
constexpr std::uint8_t userCodeMask = 0x1F;
constexpr std::uint8_t readUserCode = 0xFF;
constexpr std::size_t searchCopyLength = 32;
constexpr std::uint8_t vectorBits = 16;
constexpr std::uint16_t unimplementedResult = 0x0000;  // drives a login or read-only vector can name

std::string Hex2(std::uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// The program's BDOS call is abandoned: it returns to 0000h, whose warm-boot jump ends it.
ServiceOutcome AbandonCall(CpuState& cpu, cpu8080::CpmMemory& memory) {
  memory.writeWord(cpu.sp, warmBootJump);
  return ServiceOutcome::resume;
}

}  // namespace

void ByteResult(CpuState& cpu, std::uint8_t value) {
  cpu.l = value;
  cpu.a = value;
  cpu.b = cpu.h;
}

void WordResult(CpuState& cpu, std::uint16_t value) {
  cpu.setHl(value);
  cpu.a = static_cast<std::uint8_t>(value);
  cpu.b = static_cast<std::uint8_t>(value >> 8);
}

void Bdos::Warning(std::uint8_t function) {
  console_.WriteText("\a\r\n*Warning: Unimplemented BDOS call requested\r\nFunction code is " + Hex2(function) +
                     "\r\n");
}

void Bdos::DefaultDrive(std::uint16_t fcb) {
  if (memory_.read(fcb) == 0) memory_.write(fcb, static_cast<std::uint8_t>(memory_.read(currentDiskAddress) + 1));
}

void Bdos::CopyIn(std::uint16_t fcb, Copy size) {
  const auto count = static_cast<std::size_t>(size);
  for (std::size_t i = 0; i < count; ++i) fcbWorkArea[i] = memory_.read(static_cast<std::uint16_t>(fcb + i));
  fcbWorkArea[fcbS1] = 0;
  fcbWorkArea[fcbS2] = static_cast<std::uint8_t>(dos::fcbDefaultRecordSize);
  fcbWorkArea[fcbRc] = 0;
  if (size == Copy::random) fcbWorkArea[fcbRandomHigh] = 0;
}

void Bdos::CopyOut(std::uint16_t fcb, Copy size) {
  const auto count = static_cast<std::size_t>(size);
  for (std::size_t i = 0; i < count; ++i) memory_.write(static_cast<std::uint16_t>(fcb + i), fcbWorkArea[i]);
}

void Bdos::SearchResultToDma() {
  for (std::size_t i = 0; i < searchCopyLength; ++i) {
    memory_.write(static_cast<std::uint16_t>(dmaAddress + i), searchBuffer[i]);
  }
}

ServiceOutcome Bdos::Call(CpuState& cpu) {
  const std::uint8_t function = cpu.c;
  if (function >= bdosFunctionCount) {
    Warning(function);
    WordResult(cpu, unimplementedResult);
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
      return ServiceOutcome::resume;
    case fnSelectDisk:
      memory_.write(currentDiskAddress, cpu.e);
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
      console_.WriteText("\a\r\nDrive Allocation Table not available\r\nExecution aborted");
      return ServiceOutcome::endProgram;
    case fnWriteProtect: {
      const std::uint8_t disk = memory_.read(currentDiskAddress);
      if (disk < vectorBits && (loginVector >> disk & 1)) readOnlyVector = static_cast<std::uint16_t>(readOnlyVector | 1u << disk);
      return ServiceOutcome::resume;
    }
    case fnReadOnlyVector:
      WordResult(cpu, readOnlyVector);
      return ServiceOutcome::resume;
    case fnSetAttributes:
    case fnDiskParameters:
      Warning(function);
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
    const dos::ConsoleResult r = console_.DirectIo(cpu.e);
    if (r.status == dos::ConsoleStatus::inputEnded) {
      state_.inputEnded = true;
      return ServiceOutcome::endProgram;
    }
    ByteResult(cpu, r.value);
    return ServiceOutcome::resume;
  }
  // The break-pending check of every other console function.
  if (state_.pending) {
    state_.pending = false;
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
  std::uint8_t result = 0;
  switch (function) {
    case fnOpen: {
      const std::uint8_t ex = memory_.read(static_cast<std::uint16_t>(fcb + fcbEx));
      const std::uint8_t cr = memory_.read(static_cast<std::uint16_t>(fcb + fcbCr));
      DefaultDrive(fcb);
      CopyIn(fcb, Copy::record);
      result = files_.Open(Work());
      CopyOut(fcb, Copy::record);
      memory_.write(static_cast<std::uint16_t>(fcb + fcbS2), 0);
      memory_.write(static_cast<std::uint16_t>(fcb + fcbEx), ex);
      memory_.write(static_cast<std::uint16_t>(fcb + fcbCr), cr);
      break;
    }
    case fnClose:
      CopyIn(fcb, Copy::record);
      result = files_.Close(Work());
      CopyOut(fcb, Copy::record);
      break;
    case fnSearchFirst:
      files_.SetDta({searchBuffer, 0});
      DefaultDrive(fcb);
      CopyIn(fcb, Copy::record);
      result = files_.SearchFirst(Work());
      SearchResultToDma();
      break;
    case fnSearchNext:
      files_.SetDta({searchBuffer, 0});
      DefaultDrive(fcb);
      result = files_.SearchNext(Work());
      SearchResultToDma();
      break;
    case fnDelete:
      DefaultDrive(fcb);
      CopyIn(fcb, Copy::record);
      result = files_.Delete(Work());
      CopyOut(fcb, Copy::record);
      break;
    case fnReadSequential:
      files_.SetDta(At(dmaAddress));
      CopyIn(fcb, Copy::record);
      result = files_.ReadSequential(Work());
      CopyOut(fcb, Copy::record);
      if (result == dos::fcbPartialRecord) result = dos::fcbOk;
      break;
    case fnWriteSequential:
      files_.SetDta(At(dmaAddress));
      CopyIn(fcb, Copy::record);
      result = files_.WriteSequential(Work());
      CopyOut(fcb, Copy::record);
      break;
    case fnMake:
      DefaultDrive(fcb);
      CopyIn(fcb, Copy::record);
      result = files_.Create(Work());
      CopyOut(fcb, Copy::record);
      memory_.write(static_cast<std::uint16_t>(fcb + fcbS2), 0);
      break;
    case fnRename:
      DefaultDrive(fcb);
      CopyIn(fcb, Copy::record);
      result = files_.Rename(Work());
      CopyOut(fcb, Copy::record);
      break;
    case fnReadRandom:
      files_.SetDta(At(dmaAddress));
      CopyIn(fcb, Copy::random);
      result = files_.ReadRandom(Work());
      CopyOut(fcb, Copy::random);
      if (result == dos::fcbPartialRecord) result = dos::fcbOk;
      break;
    case fnWriteRandom:
      files_.SetDta(At(dmaAddress));
      CopyIn(fcb, Copy::random);
      result = files_.WriteRandom(Work());
      CopyOut(fcb, Copy::random);
      break;
    case fnFileSize:
      DefaultDrive(fcb);
      CopyIn(fcb, Copy::random);
      result = files_.FileSize(Work());
      CopyOut(fcb, Copy::random);
      break;
    case fnSetRandomRecord:
      CopyIn(fcb, Copy::random);
      files_.SetRandomRecord(Work());
      CopyOut(fcb, Copy::random);
      result = 0;
      break;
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

}  // namespace tol::vandor
