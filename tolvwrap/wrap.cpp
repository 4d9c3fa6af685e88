#include "tolvwrap/wrap.h"

#include <array>
#include <charconv>
#include <limits>

#include "platform/cp437/cp437.h"
#include "platform/dos/errors.h"
#include "trdisk/archive/archive.h"

namespace tol::tolvwrap {
namespace {

constexpr std::size_t kSector = trdisk::kArchiveSectorSize;
constexpr int kExitTooLarge = 1;

void Line(std::string& out, std::string_view text) {
  out.append(text);
  out.push_back('\n');
}

// A failed file operation ends the program with the DOS error number as exit code.
int RunTimeError(dos::DosError code, std::string& out, std::string_view what, std::string_view path) {
  out.append(" Run-time error ");
  out.append(std::to_string(code));
  out.append(" (");
  out.append(dos::DosErrorText(code));
  out.append(") ");
  out.append(what);
  out.append(" ");
  out.append(cp437::ToUtf8(path));
  out.push_back('\n');
  return code != 0 ? code : 1;
}

// The DOS path of a file named by its host name (UTF-8), for names DOS cannot take as
// typed ("my file.bin", "long name/x.bin"): relative to the current directory, or absolute
// on the drive whose root holds it; each component is looked up among the host names of
// its DOS directory. So the file is reached through DOS, within the drives.
std::optional<std::string> DosPathOfHostName(dos::Dos& dos, const std::string& hostName) {
  std::string prefix;
  std::string rest = hostName;
  if (!rest.empty() && rest.front() == '/') {
    std::size_t longest = 0;
    for (std::uint8_t d = 0; d <= dos.LastDriveIndex(); ++d) {
      std::string root = dos.DriveRoot(d);
      if (root.empty()) continue;
      if (root.back() != '/') root += '/';
      if (hostName.compare(0, root.size(), root) == 0 && root.size() > longest) {
        longest = root.size();
        prefix = std::string(1, static_cast<char>('A' + d)) + ":\\";
      }
    }
    if (longest == 0) return std::nullopt;
    rest = hostName.substr(longest);
  }
  std::string path = prefix;
  bool first = true;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t slash = rest.find('/', start);
    if (slash == std::string::npos) slash = rest.size();
    const std::string component = rest.substr(start, slash - start);
    start = slash + 1;
    if (component.empty() || component == ".") continue;
    std::string dosName;
    if (component == "..") {
      dosName = "..";
    } else {
      const auto entries = dos.ListDirectory(path);
      if (!entries) return std::nullopt;
      for (const dos::DirectoryEntry& e : *entries)
        if (e.hostName == component) dosName = e.dosName;
      if (dosName.empty()) return std::nullopt;
    }
    if (!first) path += '\\';
    path += dosName;
    first = false;
  }
  if (first) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::uint16_t> ParseStartAddress(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 31 : std::uint64_t{std::numeric_limits<std::int32_t>::max()};
  if (magnitude > limit) return std::nullopt;
  const std::uint64_t value = negative ? (~magnitude + 1) : magnitude;  // two's complement
  return static_cast<std::uint16_t>(value & 0xFFFF);
}

int RunConverter(dos::Dos& dos, const std::vector<std::string>& words, std::string& out) {
  Line(out, kBanner);
  Line(out, "");
  if (words.empty()) {
    Line(out, kUsage);
    return 0;
  }
  if (words.size() < 2) {
    Line(out, kErrorDestfile);
    return 0;
  }
  // The command line arrives in the host's UTF-8; DOS names are code page 437 bytes.
  const std::string source = cp437::FromUtf8(words[0]);
  const std::string dest = cp437::FromUtf8(words[1]);

  int from = dos.OpenFile(source, dos::AccessMode::read);
  if (from < 0) {
    // Not the DOS name of a file: perhaps the host name of one (as the shell completes it).
    const dos::DosError openError = dos.LastError();
    const auto dosPath = DosPathOfHostName(dos, words[0]);
    if (dosPath) from = dos.OpenFile(*dosPath, dos::AccessMode::read);
    if (from < 0)
      return dosPath ? RunTimeError(dos.LastError(), out, "opening", *dosPath)
                     : RunTimeError(openError, out, "opening", source);
  }
  const std::uint32_t size = dos.FileSize(from);
  // One TR-DOS file holds at most 255 sectors; a longer source would give a header
  // whose length and sector count wrap. Refuse it before the destination exists.
  if (size > trdisk::kArchiveMaxDataSize) {
    dos.CloseFile(from);
    out.append(" error sourcefile: ");
    out.append(std::to_string(size));
    out.append(" bytes, a TR-DOS file holds at most 65280\n");
    return kExitTooLarge;
  }
  const int to = dos.CreateFile(dest);
  if (to < 0) {
    const int code = RunTimeError(dos.LastError(), out, "creating", dest);
    dos.CloseFile(from);
    return code;
  }
  auto finish = [&](int code) {
    dos.CloseFile(from);
    dos.CloseFile(to);
    return code;
  };

  // The TR-DOS name: the first 8 characters as typed, in the PC's character set.
  std::string name = words.size() > 2 ? cp437::FromUtf8(words[2]) : std::string(kDefaultName);
  if (name.size() > trdisk::kArchiveNameSize) name.resize(trdisk::kArchiveNameSize);

  std::uint8_t type = kDefaultType;
  if (words.size() > 3) {
    const std::string ext = cp437::FromUtf8(words[3]);
    if (ext.size() != 1) {
      Line(out, kErrorExt);
      return finish(0);
    }
    type = static_cast<std::uint8_t>(ext[0]);
  }
  std::uint16_t start = 0;
  if (words.size() > 4) {
    const auto parsed = ParseStartAddress(words[4]);
    if (!parsed) {
      Line(out, kErrorStartadr);
      return finish(0);
    }
    start = *parsed;
  }

  const auto length = static_cast<std::uint16_t>(size);
  const std::uint32_t sectors = (size + kSector - 1) / kSector;
  std::array<std::uint8_t, trdisk::kArchiveNameSize> nameBytes{};
  nameBytes.fill(' ');
  for (std::size_t i = 0; i < name.size(); ++i) nameBytes[i] = static_cast<std::uint8_t>(name[i]);
  const auto header = trdisk::EncodeArchiveHeader(trdisk::MakeArchiveHeader(
      nameBytes, type, start, length, static_cast<std::uint16_t>(sectors * kSector)));

  if (dos.WriteFile(to, header.data(), header.size()) != header.size())
    return finish(RunTimeError(dos.LastError(), out, "writing", dest));

  // The sector buffer is never cleared between sectors: the tail of a short last
  // sector keeps what the previous sector left there. Before the first sector it
  // holds zero bytes.
  std::array<std::uint8_t, kSector> buffer{};
  for (std::uint32_t i = 0; i < sectors; ++i) {
    dos.ReadFile(from, buffer.data(), buffer.size());
    if (dos.LastError() != 0) return finish(RunTimeError(dos.LastError(), out, "reading", source));
    if (dos.WriteFile(to, buffer.data(), buffer.size()) != buffer.size())
      return finish(RunTimeError(dos.LastError(), out, "writing", dest));
  }
  dos.CloseFile(from);
  if (!dos.CloseFile(to)) return RunTimeError(dos.LastError(), out, "closing", dest);
  return 0;
}

}  // namespace tol::tolvwrap
