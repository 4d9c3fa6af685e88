// get and put: files between the disk and the host.
#include <algorithm>
#include <cctype>
#include <iostream>
#include <set>
#include <span>

#include "toldisk/commands.h"
#include "toldisk/disk_access.h"
#include "toldisk/exit_codes.h"
#include "toldisk/host_files.h"
#include "toldisk/names.h"
#include "trdisk/archive/archive.h"
#include "trdisk/viewers/file_view.h"
#include "trdisk/viewers/zx_basic.h"

namespace tol::toldisk {

namespace td = trdisk;

namespace {

constexpr std::size_t kMaxFileBytes = std::size_t(td::kMaxFileSectors) * td::kSectorBytes;  // 65280

// "name~1.T" for the second file that would take "name.T" in one directory.
std::string UniqueHostName(const std::string& name, std::set<std::string>& used) {
  if (used.insert(name).second) return name;
  const std::size_t dot = name.rfind('.');
  for (unsigned n = 1;; ++n) {
    const std::string candidate = name.substr(0, dot) + "~" + std::to_string(n) + name.substr(dot);
    if (used.insert(candidate).second) return candidate;
  }
}

// A BASIC program's auto-start line: the mark and the line after the program and variables.
void SetAutoStart(Bytes& data, std::size_t total, std::uint16_t line) {
  if (data.size() < total + 4) data.resize(total + 4, 0);
  data[total] = td::kZxAutoStartMark[0];
  data[total + 1] = td::kZxAutoStartMark[1];
  data[total + 2] = static_cast<std::uint8_t>(line & 0xFF);
  data[total + 3] = static_cast<std::uint8_t>(line >> 8);
}

// A host name of the archive files' form, NAME.$T.
bool ArchiveHostName(const std::string& base) {
  return base.size() >= 3 && base[base.size() - 3] == '.' && base[base.size() - 2] == '$';
}

}  // namespace

int Get(const Options& o) {
  OpenDisk d(o.words[0]);
  std::vector<std::string> names(o.words.begin() + 1, o.words.end());
  // The last word is where the files go only when it cannot be a mistyped name.
  std::string dest = ".";
  if (const auto out = o.output) {
    dest = *out;
  } else if (names.size() >= 2 && (names.back() == "-" || IsDirectory(names.back()))) {
    dest = names.back();
    names.pop_back();
  }
  if (names.empty()) {
    Say("get: which files? (give their names)");
    return kExitUsage;
  }
  if (!d.Catalogue()) return d.failure;
  int status = kExitOk;
  const std::vector<Listed> chosen = FilesNamed(d, names, status);
  const bool intoDirectory = IsDirectory(dest);
  if (!intoDirectory && chosen.size() > 1) {
    Say(dest + ": not a directory (" + std::to_string(chosen.size()) + " files to take out)");
    return kExitUsage;
  }
  const bool archive = o.archive;
  std::set<std::string> used;
  for (const Listed& l : chosen) {
    const std::string shown = DisplayName(l.entry.name, l.entry.type);
    Bytes body;
    if (!ReadBody(d, l, body)) {
      status = std::max(status, d.Fail(shown));
      continue;
    }
    std::string target = dest;
    if (intoDirectory) {
      const std::string plain = HostFileName(l.entry.name, l.entry.type, archive);
      const std::string unique = UniqueHostName(plain, used);
      if (unique != plain) Say(o.words[0] + ": another " + shown + " (entry " + std::to_string(l.index) + ") is written as " + unique);
      target = dest + "/" + unique;
    }
    bool ok;
    std::string error;
    if (archive) {
      const td::ArchiveHeaderBytes header = td::EncodeArchiveHeader(td::MakeArchiveHeader(
          l.entry.name, l.entry.type, l.entry.start, l.entry.length, static_cast<std::uint16_t>(body.size())));
      ok = WriteHostFile(target, header, body, error);
    } else {
      std::string note;
      body.resize(PlainBytes(l.entry, body, &note));
      if (!note.empty()) Say(o.words[0] + ": " + shown + ": " + note);
      ok = WriteHostFile(target, body, {}, error);
    }
    if (!ok) {
      Say(error + " (" + shown + " not written)");
      status = std::max(status, kExitHostError);
    }
  }
  return status;
}

int Put(const Options& o) {
  const std::vector<std::string> sources(o.words.begin() + 1, o.words.end());
  const bool given = o.name || o.type || o.start || o.line;
  if (sources.size() > 1 && given) {
    Say("--name, --type, --start and --line go with one file only");
    return kExitUsage;
  }
  std::optional<std::uint16_t> line;
  if (const auto l = o.line) {
    const auto v = Number(*l);
    if (!v || *v < 0 || *v > td::kZxMaxLineNumber) {
      Say("--line: a line number from 0 to 9999");
      return kExitUsage;
    }
    line = static_cast<std::uint16_t>(*v);
  }
  std::optional<std::uint16_t> start;
  if (const auto s = o.start) {
    const auto v = Number(*s);
    if (!v || *v < 0 || *v > 65535) {
      Say("--start: a number from 0 to 65535");
      return kExitUsage;
    }
    start = static_cast<std::uint16_t>(*v);
  }
  std::optional<td::TrName> name;
  if (const auto n = o.name) {
    const std::string bytes = DecodeText(*n);
    if (bytes.empty() || bytes.size() > td::kNameBytes) {
      Say("--name: a TR-DOS name has 1 to 8 characters");
      return kExitUsage;
    }
    name = td::PadName(std::string_view{});
    std::copy(bytes.begin(), bytes.end(), name->begin());
  }
  std::optional<std::uint8_t> type;
  if (const auto t = o.type) {
    const std::string bytes = DecodeText(*t);
    if (bytes.size() != 1) {
      Say("--type: one character");
      return kExitUsage;
    }
    type = static_cast<std::uint8_t>(bytes[0]);
  }
  if (std::find(sources.begin(), sources.end(), "-") != sources.end() && !name) {
    Say("put -: standard input has no name: give --name");
    return kExitUsage;
  }
  OpenDisk d(o.words[0]);
  if (!d.Catalogue()) return d.failure;
  {
    // New data goes behind the files: on a cut-short image that would make the
    // missing part before it zero bytes, read back as the files' data later.
    const td::SystemImage img = d.Image();
    const DiskFacts f = FactsOf(d, img);
    if (f.missingSectors > 0 && f.firstMissing < f.info.FirstFreeLogical()) {
      Say(o.words[0] + ": " + MissingText(f) + "; nothing is put on it (the missing part would read as zero bytes)");
      return kExitDiskError;
    }
  }
  td::TrVol& vol = d.session.vol();
  int status = kExitOk;
  for (const std::string& source : sources) {
    Bytes raw;
    std::string error;
    const std::string base = source == "-" ? "" : source.substr(source.find_last_of('/') + 1);
    // An archive file holds at most a full file behind its header; anything read is bounded by that.
    switch (ReadHostFile(source, td::kArchiveHeaderSize + kMaxFileBytes, raw, error)) {
      case ReadResult::ok: break;
      case ReadResult::tooLarge:
        Say(source + ": more than one TR-DOS file can hold (" + std::to_string(kMaxFileBytes) + " bytes)");
        status = std::max(status, kExitDiskFull);
        continue;
      case ReadResult::missing:
        Say(source + ": no such file");
        status = std::max(status, kExitNotFound);
        continue;
      case ReadResult::failed:
        Say(error + ": cannot be read");
        status = std::max(status, kExitHostError);
        continue;
    }
    td::EntryHead head;
    Bytes data;
    const td::ArchiveCheck check = td::CheckArchiveHeader(raw);
    const auto h = o.plain ? std::nullopt : td::ReadArchiveHeader(raw);
    if (h) {  // an archive file brings its own name, type, start and length
      const std::size_t have = raw.size() - td::kArchiveHeaderSize;
      if (have < h->dataSize && have < h->length) {
        Say(source + ": a damaged archive file: its header says " + std::to_string(h->dataSize) + " data bytes, it holds " +
            std::to_string(have) + " (--plain stores the bytes as they are)");
        status = std::max(status, kExitProblems);
        continue;
      }
      if (have < h->dataSize)  // other tools write the last sector short: the length field is all there
        Say(source + ": its data ends after the file's length (" + std::to_string(have) + " of " +
            std::to_string(h->dataSize) + " bytes); the rest of the last sector is zero bytes");
      std::copy(h->name.begin(), h->name.end(), head.name.begin());
      head.type = h->type;
      head.start = h->start;
      head.length = h->length;
      data.assign(raw.begin() + td::kArchiveHeaderSize, raw.begin() + td::kArchiveHeaderSize + std::min<std::size_t>(have, h->dataSize));
    } else if (!o.plain && check == td::ArchiveCheck::archiveTooLarge) {
      Say(source + ": the archive file holds more than one TR-DOS file can (65280 bytes)");
      status = std::max(status, kExitDiskFull);
      continue;
    } else if (!o.plain && ArchiveHostName(base)) {
      Say(source + ": a damaged archive file: " +
          (check == td::ArchiveCheck::archiveTooShort ? std::string("shorter than its 17-byte header")
                                                      : std::string("its header's checksum is wrong")) +
          " (--plain stores the bytes as they are)");
      status = std::max(status, kExitProblems);
      continue;
    } else {
      if (raw.size() > kMaxFileBytes) {
        Say(source + ": " + std::to_string(raw.size()) + " bytes are more than one TR-DOS file can hold (65280)");
        status = std::max(status, kExitDiskFull);
        continue;
      }
      // The default name: the host name without its extension; a one-letter extension is the type.
      std::string stem = base;
      std::uint8_t t = 'C';
      const std::size_t dot = stem.rfind('.');
      if (dot != std::string::npos && dot > 0) {
        const std::string ext = stem.substr(dot + 1);
        if (ext.size() == 1) t = static_cast<std::uint8_t>(ext[0]);
        if (ext.size() == 2 && ext[0] == '$') t = static_cast<std::uint8_t>(ext[1]);
        if (ext.size() == 1 && std::islower(static_cast<unsigned char>(t))) t = static_cast<std::uint8_t>(std::toupper(t));
        stem.resize(dot);
      }
      if (stem.empty()) stem = "_";
      head.name = td::PadName(std::string_view{});
      const std::string bytes = DecodeText(stem);
      std::copy_n(bytes.begin(), std::min(bytes.size(), td::kNameBytes), head.name.begin());
      head.type = t;
      head.length = static_cast<std::uint16_t>(raw.size());
      head.start = head.type == td::kBasicType ? head.length : 0;  // BASIC: program and variables
      data = raw;
    }
    if (name) head.name = *name;
    if (type) head.type = *type;
    if (start) head.start = *start;
    if (line) {
      if (head.type != td::kBasicType) {
        Say("--line: only a BASIC program (type B) has an auto-start line");
        return kExitUsage;
      }
      SetAutoStart(data, std::max(head.start, head.length), *line);
    }
    if (data.size() > kMaxFileBytes) {
      Say(source + ": more than one TR-DOS file can hold (65280 bytes)");
      status = std::max(status, kExitDiskFull);
      continue;
    }
    const std::string shown = DisplayName(head.name, head.type);
    if (vol.FindFile(head.name, head.type) != td::kNoIndex) {
      if (!o.force) {
        Say(o.words[0] + ": " + shown + " is already on the disk (--force replaces it)");
        status = std::max(status, kExitExists);
        continue;
      }
      vol.DeleteFile(head.name, head.type);
    }
    const int written = WriteNewFile(d, head, data);
    status = std::max(status, written);
    if (written == kExitOk && !(name && type))  // the name and type toldisk chose, or the archive file's
      Say(o.words[0] + ": " + (source == "-" ? "standard input" : source) + " is stored as " + shown);
  }
  return d.CloseWritten(status);
}

}  // namespace tol::toldisk
