#include "toldisk/commands.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <span>

#include "toldisk/disk_access.h"
#include "toldisk/exit_codes.h"
#include "toldisk/names.h"
#include "trdisk/archive/archive.h"

namespace tol::toldisk {

namespace td = trdisk;

int Get(const Options& o) {
  OpenDisk d(o.words[0]);
  if (!d.Catalogue()) return d.failure;
  const td::SystemImage img = d.Image();
  const std::vector<Listed> files = Entries(img, false);
  std::vector<std::string> names(o.words.begin() + 1, o.words.end());
  auto matchesAny = [&](const std::string& word) {
    const NamePattern p = ParseNamePattern(word);
    return std::any_of(files.begin(), files.end(), [&](const Listed& l) { return Matches(p, l.entry.name, l.entry.type); });
  };
  std::string dest = ".";
  bool destGiven = false;
  if (names.size() >= 2 && (!matchesAny(names.back()) || IsDirectory(names.back()))) {
    dest = names.back();
    names.pop_back();
    destGiven = true;
  }
  std::vector<Listed> chosen;
  int status = kExitOk;
  for (const std::string& word : names) {
    const NamePattern p = ParseNamePattern(word);
    bool any = false;
    for (const Listed& l : files) {
      if (!Matches(p, l.entry.name, l.entry.type)) continue;
      any = true;
      if (std::none_of(chosen.begin(), chosen.end(), [&](const Listed& c) { return c.index == l.index; })) chosen.push_back(l);
    }
    if (!any) {
      Say(o.words[0] + ": " + word + ": no such file on the disk");
      status = kExitNotFound;
    }
  }
  const bool intoDirectory = IsDirectory(dest);
  if (!intoDirectory && destGiven && chosen.size() > 1) {
    Say(dest + ": not a directory (" + std::to_string(chosen.size()) + " files to take out)");
    return kExitUsage;
  }
  const bool archive = o.Flag("archive");
  for (const Listed& l : chosen) {
    Bytes body;
    if (!ReadBody(d, l, body)) {
      status = std::max(status, d.Fail(DisplayName(l.entry.name, l.entry.type)));
      continue;
    }
    const std::string target = intoDirectory ? dest + "/" + HostFileName(l.entry.name, l.entry.type, archive) : dest;
    bool ok;
    if (archive) {
      const td::ArchiveHeaderBytes header = td::EncodeArchiveHeader(td::MakeArchiveHeader(
          l.entry.name, l.entry.type, l.entry.start, l.entry.length, static_cast<std::uint16_t>(body.size())));
      ok = WriteHostFile(target, Bytes(header.begin(), header.end()), body);
    } else {
      body.resize(PlainBytes(l.entry));
      ok = WriteHostFile(target, body);
    }
    if (!ok) {
      Say(target + ": cannot be written");
      status = std::max(status, kExitHostError);
    }
  }
  return status;
}

int Put(const Options& o) {
  const std::vector<std::string> sources(o.words.begin() + 1, o.words.end());
  if (sources.size() > 1 && (o.Value("name") || o.Value("type") || o.Value("start"))) {
    Say("--name, --type and --start go with one file only");
    return kExitUsage;
  }
  OpenDisk d(o.words[0]);
  if (!d.Catalogue()) return d.failure;
  td::TrVol& vol = d.session.vol();
  int status = kExitOk;
  for (const std::string& source : sources) {
    Bytes raw;
    if (!ReadHostFile(source, raw)) {
      Say(source + ": cannot be read");
      status = std::max(status, kExitNotFound);
      continue;
    }
    td::EntryHead head;
    Bytes data;
    const td::ArchiveCheck check = td::CheckArchiveHeader(raw);
    if (const auto h = td::ReadArchiveHeader(raw)) {  // an archive file brings its own name and type
      if (raw.size() - td::kArchiveHeaderSize < h->dataSize) {
        Say(source + ": the archive file is shorter than its header says (" +
            std::to_string(raw.size() - td::kArchiveHeaderSize) + " of " + std::to_string(h->dataSize) + " data bytes)");
        status = std::max(status, kExitProblems);
        continue;
      }
      std::copy(h->name.begin(), h->name.end(), head.name.begin());
      if (const auto n = o.Value("name")) {  // the file under another name
        if (n->empty() || n->size() > td::kNameBytes) {
          Say("--name: a TR-DOS name has 1 to 8 characters");
          return kExitUsage;
        }
        head.name = td::PadName(*n);
      }
      head.type = h->type;
      head.start = h->start;
      head.length = h->length;
      data.assign(raw.begin() + td::kArchiveHeaderSize, raw.begin() + td::kArchiveHeaderSize + h->dataSize);
    } else if (check == td::ArchiveCheck::archiveTooLarge) {
      Say(source + ": the archive file holds more than one TR-DOS file can (65280 bytes)");
      status = std::max(status, kExitDiskFull);
      continue;
    } else {
      if (raw.size() > td::kMaxFileSectors * td::kSectorBytes) {
        Say(source + ": " + std::to_string(raw.size()) + " bytes are more than one TR-DOS file can hold (65280)");
        status = std::max(status, kExitDiskFull);
        continue;
      }
      // The default name: the host name without its extension; a one-letter extension is the type.
      std::string base = source.substr(source.find_last_of('/') + 1);
      char type = 'C';
      const std::size_t dot = base.rfind('.');
      if (dot != std::string::npos && dot > 0) {
        const std::string ext = base.substr(dot + 1);
        if (ext.size() == 1) type = ext[0];
        if (ext.size() == 2 && ext[0] == '$') type = ext[1];
        base.resize(dot);
      }
      const std::string name = o.Value("name").value_or(base.substr(0, td::kNameBytes));
      if (name.size() > td::kNameBytes || name.empty()) {
        Say("--name: a TR-DOS name has 1 to 8 characters");
        return kExitUsage;
      }
      head.name = td::PadName(name);
      if (const auto t = o.Value("type")) {
        if (t->size() != 1) {
          Say("--type: one character");
          return kExitUsage;
        }
        type = (*t)[0];
      }
      head.type = static_cast<std::uint8_t>(type);
      head.length = static_cast<std::uint16_t>(raw.size());
      head.start = head.type == 'B' ? head.length : 0;  // BASIC: program and variables
      if (const auto s = o.Value("start")) {
        const auto v = Number(*s);
        if (!v || *v < 0 || *v > 65535) {
          Say("--start: a number from 0 to 65535");
          return kExitUsage;
        }
        head.start = static_cast<std::uint16_t>(*v);
      }
      data = raw;
    }
    const std::string shown = DisplayName(head.name, head.type);
    if (vol.FindFile(head.name, head.type) != td::kNoIndex) {
      if (!o.Flag("force")) {
        Say(o.words[0] + ": " + shown + " is already on the disk (--force replaces it)");
        status = std::max(status, kExitExists);
        continue;
      }
      vol.DeleteFile(head.name, head.type);
    }
    d.session.ClearFailure();
    const std::uint16_t index = vol.CreateFile(head.name, head.type);
    bool ok = vol.VolError == td::errOk;
    for (std::size_t at = 0; ok && at < data.size(); at += kPieceBytes) {
      const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(kPieceBytes, data.size() - at));
      vol.WriteMemory(vol.TransferBuffer(), std::span<const std::uint8_t>(data.data() + at, n));
      vol.WriteFileData(index, static_cast<std::uint16_t>(at / td::kSectorBytes), n, vol.TransferBuffer());
      ok = vol.VolError == td::errOk;
    }
    if (ok) {
      vol.GiveEmptyFileASector(index);
      ok = vol.VolError == td::errOk;
    }
    if (!ok) {
      status = std::max(status, d.Fail(shown));
      vol.Close(false);  // the catalogue keeps what it had; the data went to free space only
      vol.Open(kDrive);
      continue;
    }
    vol.SetFileParams(index, head);
    vol.Flush();
    if (vol.VolError != td::errOk) status = std::max(status, d.Fail(shown));
  }
  vol.Close(true);
  return status;
}

}  // namespace tol::toldisk
