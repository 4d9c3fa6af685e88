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
constexpr std::string_view msgNoUserAreas = "<<User areas not available: every file is in user 0>>";
constexpr std::string_view eraseAllQuestion = "ALL (Y/N)?";
constexpr std::uint8_t submitDrive = 1;  // A:, where CP/M's command processor looks
constexpr std::string_view submitName = "$$$     SUB";
constexpr unsigned maxUser = 15;

bool IsBlank(std::uint8_t c) { return c == blank || c == tab; }

// What ends a name or type in CP/M 2.2's command tail: the end, a control character, blank,
// = _ . : ; < > (so + , / [ ] | belong to names, as "STAT X $R/O" and "A+B.C" need).
bool IsCpmDelimiter(std::uint8_t c) {
  return c <= blank || c == '=' || c == '_' || c == '.' || c == ':' || c == ';' || c == '<' || c == '>';
}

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

std::size_t CommandProcessor::FillFcb(std::size_t at, std::uint16_t fcb) {
  const auto byteAt = [&](std::size_t i) -> std::uint8_t {
    return i < tailEnd ? memory_.read(static_cast<std::uint16_t>(i)) : 0;
  };
  const auto put = [&](std::size_t offset, std::uint8_t v) { memory_.write(static_cast<std::uint16_t>(fcb + offset), v); };
  while (byteAt(at) == blank) ++at;
  // "d:" names the drive (1 = A); without it the drive byte is 0, the current disk.
  std::uint8_t drive = 0;
  if (byteAt(at) >= 'A' && byteAt(at) <= 'P' && byteAt(at + 1) == ':') {
    drive = static_cast<std::uint8_t>(byteAt(at) - 'A' + 1);
    at += 2;
  }
  put(dos::fcbDrive, drive);
  // A field: up to its length from the text, '*' filling the rest with '?', the rest of a
  // longer name skipped, blanks after.
  const auto field = [&](std::size_t offset, std::size_t length) {
    std::size_t i = 0;
    while (i < length && !IsCpmDelimiter(byteAt(at))) {
      if (byteAt(at) == '*') {
        put(offset + i++, '?');
        continue;
      }
      put(offset + i++, byteAt(at++));
    }
    while (!IsCpmDelimiter(byteAt(at))) ++at;
    for (; i < length; ++i) put(offset + i, blank);
  };
  field(dos::fcbName, dos::kBaseLength);
  if (byteAt(at) == '.') {
    ++at;
    field(dos::fcbExt, dos::kFcbNameLength - dos::kBaseLength);
  } else {
    for (std::size_t i = dos::fcbExt; i < dos::fcbExt + dos::kFcbNameLength - dos::kBaseLength; ++i) put(i, blank);
  }
  return at;
}

bool CommandProcessor::OpenSubmit(std::array<std::uint8_t, dos::fcbLength>& fcb, std::uint32_t& records) {
  // Only a folder: a floppy drive without a disk would ask about A: at every prompt.
  if (!dos_.DriveExists(submitDrive - 1) || dos_.DriveRoot(submitDrive - 1).empty()) return false;
  fcb.fill(0);
  fcb[dos::fcbDrive] = submitDrive;
  std::copy(submitName.begin(), submitName.end(), fcb.begin() + dos::fcbName);
  if (files_.Open({fcb, 0}) != dos::fcbFound) {
    state_.abortRequested = false;
    return false;
  }
  records = (dos::MemRef{fcb, 0}.Dword(dos::fcbFileSize) + recordLength - 1) / recordLength;
  return true;
}

bool CommandProcessor::SubmitPending() {
  std::array<std::uint8_t, dos::fcbLength> fcb{};
  std::uint32_t records = 0;
  if (!OpenSubmit(fcb, records)) return false;
  files_.Close({fcb, 0});
  return records > 0;
}

void CommandProcessor::EndSubmit() {
  std::array<std::uint8_t, dos::fcbLength> fcb{};
  std::uint32_t records = 0;
  if (!OpenSubmit(fcb, records)) return;
  files_.Close({fcb, 0});
  files_.Delete({fcb, 0});
}

std::optional<std::string> CommandProcessor::NextSubmitLine() {
  // As CP/M's command processor: the last record is the next line (SUBMIT writes them in
  // reverse); it is taken off the file, and the file goes with its last line.
  std::array<std::uint8_t, dos::fcbLength> fcb{};
  std::uint32_t records = 0;
  if (!OpenSubmit(fcb, records)) return std::nullopt;
  const dos::MemRef f{fcb, 0};
  if (records == 0) {
    files_.Close(f);
    files_.Delete(f);
    return std::nullopt;
  }
  std::array<std::uint8_t, recordLength> record{};
  files_.SetDta({record, 0});
  f.SetDword(dos::fcbRandomRecord, records - 1);
  const std::uint8_t read = files_.ReadRandom(f);
  f.SetDword(dos::fcbRandomRecord, records - 1);
  files_.WriteBlock(f, 0);  // no records: the file ends before the one read
  files_.Close(f);
  if (records == 1) files_.Delete(f);  // the last line: the batch is done
  if (read != dos::fcbOk && read != dos::fcbPartialRecord) return std::nullopt;
  const std::size_t length = std::min<std::size_t>(record[0], recordLength - 1);
  std::string line;
  for (std::size_t i = 1; i <= length && record[i] != 0; ++i) line.push_back(static_cast<char>(record[i]));
  return line;
}

LineOutcome CommandProcessor::Prompt() {
  state_.target = BreakTarget::prompt;
  std::string prompt(1, static_cast<char>('A' + memory_.read(currentDiskAddress)));
  console_.DirectIo(static_cast<std::uint8_t>(prompt[0]));
  std::string rest = ":[cpm] $";
  std::vector<std::uint8_t> text(rest.begin(), rest.end());
  // A Ctrl-C at the prompt ends a batch too.
  if (console_.PrintString({text, 0}).status == dos::ConsoleStatus::broken) {
    EndSubmit();
    return Broken();
  }
  if (const auto line = NextSubmitLine()) {
    console_.WriteText(*line + "\r\n");
    if (const auto key = console_.Device().PeekKey(); key && *key == dos::keyCtrlC) {
      console_.Device().ReadKey();
      EndSubmit();
      console_.WriteText("^C\r\n");
      return LineOutcome::prompt;
    }
    return ProcessText(*line);
  }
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
  static constexpr std::array<std::pair<std::string_view, Builtin>, 7> names = {{
      {"DOS     ", Builtin::dos},
      {"DIR     ", Builtin::dir},
      {"ERA     ", Builtin::era},
      {"SAVE    ", Builtin::save},
      {"TYPE    ", Builtin::type},
      {"REN     ", Builtin::ren},
      {"USER    ", Builtin::user},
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
  // 6. The first two file names of the tail, by CP/M's rules.
  FillFcb(FillFcb(tailText, firstFcb), secondFcb);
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
    case Builtin::user:
      return User();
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
  const bool all = std::all_of(memory_.bytes.begin() + firstFcb + dos::fcbName,
                               memory_.bytes.begin() + firstFcb + dos::fcbName + dos::kFcbNameLength,
                               [](std::uint8_t c) { return c == '?'; });
  if (all) {
    // Every file of the disk: only after a Y, as CP/M asks.
    if (!Say(eraseAllQuestion)) return Broken();
    std::array<std::uint8_t, 4> answer{};
    answer[0] = static_cast<std::uint8_t>(answer.size() - 1);
    const dos::ConsoleResult r = console_.BufferedInput({answer, 0});
    if (r.status == dos::ConsoleStatus::broken) return Broken();
    if (r.status == dos::ConsoleStatus::inputEnded) {
      state_.inputEnded = true;
      return LineOutcome::programEnd;
    }
    console_.DirectIo(dos::keyLineFeed);
    if (answer[1] != 1 || cp437::AsciiUpper(answer[2]) != 'Y') return LineOutcome::prompt;
  }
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

LineOutcome CommandProcessor::User() {
  // The files of the host's folders have no user areas: USER 0 is where they all are.
  std::size_t at = SkipBlanks(tailText);
  unsigned user = 0;
  bool digits = false;
  while (at < tailEnd && memory_.read(static_cast<std::uint16_t>(at)) >= '0' &&
         memory_.read(static_cast<std::uint16_t>(at)) <= '9' && user <= maxUser) {
    user = user * 10 + (memory_.read(static_cast<std::uint16_t>(at)) - '0');
    digits = true;
    ++at;
  }
  const std::size_t after = SkipBlanks(at);
  const bool trailing = after < tailEnd && memory_.read(static_cast<std::uint16_t>(after)) != 0;
  if (!digits || user > maxUser || trailing) return Message(msgImproper);
  if (user != 0) return Message(msgNoUserAreas);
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
