#include "vandor/command_processor.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/cp437/cp437.h"
#include "vandor/exit_status.h"
#include "vandor/system_area.h"

namespace tol::vandor {

namespace {

constexpr std::uint8_t parsePlain = 0x00;
constexpr std::uint8_t parseDirOptions = dos::kParseKeepDrive | dos::kParseKeepName | dos::kParseKeepExt;
constexpr std::uint8_t parseKeepDrive = dos::kParseKeepDrive;
constexpr std::size_t lineMaxOffset = 0;
constexpr std::size_t lineCountOffset = 1;
constexpr std::size_t lineTextOffset = 2;
constexpr std::uint8_t endOfText = 0x1A;
constexpr std::uint8_t tab = 0x09;
constexpr std::uint8_t blank = ' ';
constexpr unsigned maxSavePages = 255;
constexpr std::uint16_t recordsPerPage = 2;
constexpr std::size_t entriesPerLine = 4;
constexpr std::uint8_t driveLetterOffset = 0x40;  // drive code 1 -> 'A'
constexpr std::uint16_t tailEnd = 0x0100;
constexpr std::uint16_t recordLength = 128;

constexpr std::string_view msgInvalidDrive = "<<Invalid drive specified>>";
constexpr std::string_view msgFileNotFound = "<<File not found>>";
constexpr std::string_view msgErrorReading = "<<Error reading file>>";
constexpr std::string_view msgImproper = "<<Improper command format>>";
constexpr std::string_view msgDiskFull = "<<Disk full>>";
constexpr std::string_view msgRenameFailed = "<<File  exists or not found>>";

bool IsBlank(std::uint8_t c) { return c == blank || c == tab; }

}  // namespace

std::uint8_t CommandProcessor::CurrentFcbDrive() const {
  return static_cast<std::uint8_t>(memory_.read(currentDiskAddress) + 1);
}

void CommandProcessor::DefaultDrive(std::uint16_t fcb) {
  if (memory_.read(fcb) == 0) memory_.write(fcb, CurrentFcbDrive());
}

bool CommandProcessor::Say(std::string_view text) {
  for (const char c : text) {
    if (console_.Output(static_cast<std::uint8_t>(c)).status == dos::ConsoleStatus::broken) return false;
  }
  return true;
}

LineOutcome CommandProcessor::Broken() {
  rebuildSystemArea(memory_);
  return LineOutcome::programEnd;
}

bool CommandProcessor::Aborted() {
  if (!state_.abortRequested) return false;
  state_.abortRequested = false;
  return true;
}

LineOutcome CommandProcessor::Message(std::string_view text) {
  if (!Say(text) || !Say("\r\n")) return Broken();
  return LineOutcome::prompt;
}

std::size_t CommandProcessor::SkipBlanks(std::size_t at) const {
  while (at < tailEnd && IsBlank(memory_.read(static_cast<std::uint16_t>(at)))) ++at;
  return at;
}

LineOutcome CommandProcessor::Prompt() {
  state_.target = BreakTarget::prompt;
  std::string prompt(1, static_cast<char>('A' + memory_.read(currentDiskAddress)));
  console_.DirectIo(static_cast<std::uint8_t>(prompt[0]));
  std::string rest = ":[cpm] $";
  std::vector<std::uint8_t> text(rest.begin(), rest.end());
  if (console_.PrintString({text, 0}).status == dos::ConsoleStatus::broken) return Broken();
  lineBuffer.fill(0);
  lineBuffer[lineMaxOffset] = lineCapacity;
  const dos::ConsoleResult r = console_.BufferedInput({lineBuffer, 0});
  if (r.status == dos::ConsoleStatus::broken) return Broken();
  if (r.status == dos::ConsoleStatus::inputEnded) {
    state_.inputEnded = true;
    return LineOutcome::programEnd;
  }
  console_.DirectIo(dos::keyLineFeed);
  return ProcessLine();
}

LineOutcome CommandProcessor::ProcessText(std::string_view text) {
  lineBuffer.fill(0);
  lineBuffer[lineMaxOffset] = lineCapacity;
  const std::size_t count = std::min(text.size(), lineCapacity - 1);
  std::copy_n(text.begin(), count, lineBuffer.begin() + lineTextOffset);
  lineBuffer[lineCountOffset] = static_cast<std::uint8_t>(count);
  lineBuffer[lineTextOffset + count] = dos::keyEnter;
  return ProcessLine();
}

CommandProcessor::Builtin CommandProcessor::BuiltinOf() const {
  static constexpr std::array<std::pair<std::string_view, Builtin>, 6> names = {{
      {"DOS     ", Builtin::dos},
      {"DIR     ", Builtin::dir},
      {"ERA     ", Builtin::era},
      {"SAVE    ", Builtin::save},
      {"TYPE    ", Builtin::type},
      {"REN     ", Builtin::ren},
  }};
  const std::string_view name(reinterpret_cast<const char*>(commandFcb.data() + dos::fcbName), dos::kBaseLength);
  for (const auto& [text, builtin] : names) {
    if (name == text) return builtin;
  }
  return Builtin::none;
}

LineOutcome CommandProcessor::ProcessLine() {
  // 1. Both default FCBs, the tail and the record buffer start empty.
  for (std::uint16_t a = firstFcb; a <= perLineAreaEnd; ++a) memory_.write(a, 0);
  // 2. The command name.
  const std::size_t count = std::min<std::size_t>(lineBuffer[lineCountOffset], lineCapacity - 1);
  std::vector<std::uint8_t> line(lineBuffer.begin() + lineTextOffset, lineBuffer.begin() + lineTextOffset + count);
  line.push_back(dos::keyEnter);
  commandFcb.fill(0);
  const dos::FcbParseResult name = files_.ParseFileName({line, 0}, {commandFcb, 0}, parsePlain);
  // 3. Nothing there: a new prompt.
  if (name.consumed == 0) return LineOutcome::prompt;
  // 4. A bad drive, or a wildcard in the command name.
  if (name.status != dos::kParseNoWildcards) {
    if (!Say(msgInvalidDrive) || !Say("\r\n")) return Broken();
    loadStatus = exitBadDrive;
    return LineOutcome::loadFailed;
  }
  // 5. The rest of the line, in upper case, is the command tail.
  std::uint8_t length = 0;
  for (std::size_t i = std::min(name.consumed, line.size()); i < line.size(); ++i) {
    std::uint8_t c = line[i];
    if (c == 0 || c == dos::keyEnter) break;
    c = cp437::AsciiUpper(c);
    memory_.write(static_cast<std::uint16_t>(tailText + length), c);
    ++length;
  }
  memory_.write(tailLength, length);
  // 6. The first two file names of the tail.
  const dos::FcbParseResult first = files_.ParseFileName(At(tailText), At(firstFcb), parsePlain);
  files_.ParseFileName(At(static_cast<std::uint16_t>(tailText + first.consumed)), At(secondFcb), parsePlain);
  // 7. A built-in command, whatever drive and type the name had.
  switch (BuiltinOf()) {
    case Builtin::dos:
      return LineOutcome::exitToDos;
    case Builtin::dir:
      return Dir();
    case Builtin::era:
      return Era();
    case Builtin::save:
      return Save();
    case Builtin::type:
      return Type();
    case Builtin::ren:
      return Ren();
    case Builtin::none:
      break;
  }
  // 8. Only a drive: it becomes the current disk.
  const bool blankName = std::all_of(commandFcb.begin() + dos::fcbName, commandFcb.begin() + dos::fcbName + dos::kBaseLength,
                                     [](std::uint8_t c) { return c == blank; });
  if (blankName) {
    if (commandFcb[dos::fcbDrive] != 0) {
      memory_.write(currentDiskAddress, static_cast<std::uint8_t>(commandFcb[dos::fcbDrive] - 1));
    }
    return LineOutcome::prompt;
  }
  // 9. A program.
  return Load();
}

LineOutcome CommandProcessor::Load() {
  commandFcb[dos::fcbExt] = 'C';
  commandFcb[dos::fcbExt + 1] = 'O';
  commandFcb[dos::fcbExt + 2] = 'M';
  if (commandFcb[dos::fcbDrive] == 0) commandFcb[dos::fcbDrive] = CurrentFcbDrive();
  const dos::MemRef fcb{commandFcb, 0};
  files_.SetDta(At(tpaStart));
  const std::uint8_t opened = files_.Open(fcb);
  if (Aborted()) return Broken();
  if (opened != dos::fcbFound) {
    if (!Say(msgFileNotFound) || !Say("\r\n")) return Broken();
    loadStatus = exitNoProgram;
    return LineOutcome::loadFailed;
  }
  fcb.SetWord(dos::fcbRecordSize, 1);
  fcb.SetDword(dos::fcbRandomRecord, 0);
  const dos::BlockResult read = files_.ReadBlock(fcb, maxProgramBytes);
  files_.Close(fcb);
  if (Aborted()) return Broken();
  // Only the end of the file counts: a file of F006h bytes or more does not fit.
  if (read.status != dos::fcbEndOfFile) {
    if (!Say(msgErrorReading) || !Say("\r\n")) return Broken();
    loadStatus = exitNotLoaded;
    return LineOutcome::loadFailed;
  }
  return LineOutcome::runProgram;
}

LineOutcome CommandProcessor::Dir() {
  const dos::MemRef fcb = At(firstFcb);
  fcb.SetByte(dos::fcbDrive, CurrentFcbDrive());
  for (std::size_t i = 0; i < dos::kFcbNameLength; ++i) fcb.SetByte(dos::fcbName + i, '?');
  files_.ParseFileName(At(tailText), fcb, parseDirOptions);
  files_.SetDta(At(defaultDma));
  std::uint8_t found = files_.SearchFirst(fcb);
  if (Aborted()) return Broken();
  if (found != dos::fcbFound) return Message(msgFileNotFound);
  std::size_t column = 0;
  while (found == dos::fcbFound) {
    std::string entry;
    if (column == 0) entry.push_back(static_cast<char>(memory_.read(defaultDma) + driveLetterOffset));
    entry += "| ";
    for (std::size_t i = 0; i < dos::kFcbNameLength; ++i) {
      if (i == dos::kBaseLength) entry.push_back(' ');
      entry.push_back(static_cast<char>(memory_.read(static_cast<std::uint16_t>(defaultDma + 1 + i))));
    }
    entry += ++column == entriesPerLine ? "\r\n" : " ";
    if (column == entriesPerLine) column = 0;
    if (!Say(entry)) return Broken();
    found = files_.SearchNext(fcb);
    if (Aborted()) return Broken();
  }
  if (column != 0 && !Say("\r\n")) return Broken();
  return LineOutcome::prompt;
}

LineOutcome CommandProcessor::Era() {
  DefaultDrive(firstFcb);
  const std::uint8_t result = files_.Delete(At(firstFcb));
  if (Aborted()) return Broken();
  if (result != dos::fcbFound) return Message(msgFileNotFound);
  return LineOutcome::prompt;
}

LineOutcome CommandProcessor::Save() {
  memory_.write(firstFcb, CurrentFcbDrive());
  std::size_t at = SkipBlanks(tailText);
  unsigned pages = 0;
  bool digits = false;
  while (at < tailEnd) {
    const std::uint8_t c = memory_.read(static_cast<std::uint16_t>(at));
    if (c < '0' || c > '9') break;
    digits = true;
    pages = pages * 10 + (c - '0');
    if (pages > maxSavePages) return Message(msgImproper);
    ++at;
  }
  if (!digits || pages == 0 || at >= tailEnd || !IsBlank(memory_.read(static_cast<std::uint16_t>(at)))) {
    return Message(msgImproper);
  }
  const dos::MemRef fcb = At(firstFcb);
  files_.ParseFileName(At(static_cast<std::uint16_t>(at + 1)), fcb, parseKeepDrive);
  const std::uint8_t made = files_.Create(fcb);
  if (Aborted()) return Broken();
  if (made != dos::fcbFound) return Message(msgDiskFull);
  files_.SetDta(At(tpaStart));
  fcb.SetDword(dos::fcbRandomRecord, 0);
  const dos::BlockResult written = files_.WriteBlock(fcb, static_cast<std::uint16_t>(pages * recordsPerPage));
  files_.Close(fcb);
  if (Aborted()) return Broken();
  if (written.status != dos::fcbOk) return Message(msgDiskFull);
  return LineOutcome::prompt;
}

LineOutcome CommandProcessor::Type() {
  DefaultDrive(firstFcb);
  const dos::MemRef fcb = At(firstFcb);
  const std::uint8_t opened = files_.Open(fcb);
  if (Aborted()) return Broken();
  if (opened != dos::fcbFound) return Message(msgFileNotFound);
  files_.SetDta(At(defaultDma));
  for (;;) {
    const std::uint8_t status = files_.ReadSequential(fcb);
    if (Aborted()) return Broken();
    if (status != dos::fcbOk && status != dos::fcbPartialRecord) break;
    // The record up to its first end-of-text mark (the mark ends this record only); a
    // partial last record ends where the file does, not with the host's zero filler.
    std::uint32_t length = recordLength;
    if (status == dos::fcbPartialRecord) length = fcb.Dword(dos::fcbFileSize) % recordLength;
    std::string text;
    for (std::uint16_t i = 0; i < length; ++i) {
      const std::uint8_t c = memory_.read(static_cast<std::uint16_t>(defaultDma + i));
      if (c == endOfText) break;
      text.push_back(static_cast<char>(c));
    }
    if (!Say(text)) {
      files_.Close(fcb);
      return Broken();
    }
    if (status == dos::fcbPartialRecord) break;
  }
  files_.Close(fcb);
  if (Aborted()) return Broken();
  if (!Say("\r\n")) return Broken();
  return LineOutcome::prompt;
}

LineOutcome CommandProcessor::Ren() {
  memory_.write(secondFcb, CurrentFcbDrive());
  const dos::FcbParseResult newName = files_.ParseFileName(At(tailText), At(secondFcb), parseKeepDrive);
  std::size_t at = SkipBlanks(tailText + newName.consumed);
  if (at >= tailEnd || memory_.read(static_cast<std::uint16_t>(at)) != '=') return Message(msgImproper);
  memory_.write(firstFcb, memory_.read(secondFcb));
  files_.ParseFileName(At(static_cast<std::uint16_t>(at + 1)), At(firstFcb), parseKeepDrive);
  if (memory_.read(firstFcb) != memory_.read(secondFcb)) return Message(msgImproper);
  const std::uint8_t result = files_.Rename(At(firstFcb));
  if (Aborted()) return Broken();
  if (result != dos::fcbFound) return Message(msgRenameFailed);
  return LineOutcome::prompt;
}

}  // namespace tol::vandor
