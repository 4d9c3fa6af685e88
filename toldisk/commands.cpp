#include "toldisk/commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>

#include "platform/floppy/formats/convert.h"
#include "platform/floppy/formats/image_format.h"
#include "toldisk/catalogue_check.h"
#include "toldisk/disk_session.h"
#include "toldisk/exit_codes.h"
#include "toldisk/names.h"
#include "trdisk/archive/archive.h"
#include "trdisk/viewers/file_view.h"
#include "trdisk/viewers/hex_dump.h"
#include "trdisk/viewers/zx_basic.h"
#include "trdisk/viewers/zx_screen.h"
#ifdef TOL_HAVE_PNG
#include "trdisk/viewers/png_writer.h"
#endif

namespace tol::toldisk {
namespace {

namespace td = trdisk;
using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kDrive = DiskSession::kDrive;
constexpr std::uint16_t kPieceBytes = td::kTrackBytes;  // the transfer buffer holds one track

void Say(const std::string& text) { std::cerr << "toldisk: " << text << "\n"; }

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// An image opened and its catalogue read, or the exit status that says why not.
struct OpenDisk {
  DiskSession session;
  int failure = kExitOk;

  OpenDisk(const std::string& path, bool mustExist = true) {
    std::string error;
    if (mustExist && !Exists(path)) {
      Say(path + ": no such image file");
      failure = kExitNotFound;
      return;
    }
    if (!session.Start(path, error)) {
      Say(error);
      failure = session.StartFailure();
      return;
    }
  }
  // Reads the catalogue; false (and failure set) when there is no TR-DOS disk.
  bool Catalogue() {
    if (failure != kExitOk) return false;
    session.ClearFailure();
    session.vol().Open(kDrive);
    if (session.vol().VolError != td::errOk) {
      Say(session.path() + ": " + session.DiskErrorText());
      failure = session.ExitCodeOfVolError();
      return false;
    }
    return true;
  }
  td::SystemImage Image() {
    td::SystemImage img{};
    const auto s = session.vol().Image();
    std::copy(s.begin(), s.end(), img.begin());
    return img;
  }
  // Fails the command with the last volume error; it changes nothing.
  int Fail(const std::string& what) {
    session.Discard();
    Say(session.path() + ": " + what + ": " + session.DiskErrorText());
    return session.ExitCodeOfVolError();
  }
};

struct Listed {
  std::uint16_t index;
  td::CatalogueEntry entry;
};

std::vector<Listed> Entries(const td::SystemImage& img, bool withDeleted) {
  std::vector<Listed> out;
  const unsigned count = td::InfoOf(img).fileCount;
  for (std::uint16_t i = 0; i < td::kCatalogueEntries && i < count; ++i) {
    const td::CatalogueEntry e = td::EntryAt(img, i);
    if (e.IsEnd()) break;
    if (e.IsDeleted() && !withDeleted) continue;
    out.push_back({i, e});
  }
  return out;
}

std::string Json(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);  // a byte of the Spectrum's character set
      out += buf;
    }
  }
  return out + "\"";
}

std::string NameBytes(const td::TrName& n) { return NameText(n); }

struct DiskFacts {
  std::string format;
  td::Geometry geometry;
  td::DiskInfo info;
  unsigned totalSectors = 0;
};

DiskFacts FactsOf(const std::string& path, const td::SystemImage& img) {
  DiskFacts f;
  std::ifstream in(path, std::ios::binary);
  Bytes head(64);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  f.format = floppy::formats::FormatName(floppy::formats::DetectFormat(head, path));
  f.info = td::InfoOf(img);
  f.geometry = td::GeometryOfCode(td::CodeOfTypeByte(f.info.diskType));
  f.totalSectors = unsigned(f.geometry.cylinders) * f.geometry.sides * td::kSectorsPerTrack;
  return f;
}

std::size_t PlainBytes(const td::CatalogueEntry& e) {
  return td::LoadedBytes(e.type, e.start, e.length, std::size_t(e.sectorCount) * td::kSectorBytes);
}

// All sectors of a file.
bool ReadBody(OpenDisk& d, const Listed& f, Bytes& body) {
  td::TrVol& vol = d.session.vol();
  body.assign(std::size_t(f.entry.sectorCount) * td::kSectorBytes, 0);
  for (std::size_t at = 0; at < body.size(); at += kPieceBytes) {
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(kPieceBytes, body.size() - at));
    d.session.ClearFailure();
    vol.ReadFileData(f.index, static_cast<std::uint16_t>(at / td::kSectorBytes), n, vol.TransferBuffer());
    if (vol.VolError != td::errOk) return false;
    vol.ReadMemory(vol.TransferBuffer(), std::span<std::uint8_t>(body.data() + at, n));
  }
  return true;
}

bool WriteHostFile(const std::string& path, const Bytes& a, const Bytes& b = {}) {
  if (path == "-") {
    std::cout.write(reinterpret_cast<const char*>(a.data()), static_cast<std::streamsize>(a.size()));
    std::cout.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(std::cout.flush());
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(a.data()), static_cast<std::streamsize>(a.size()));
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  out.close();
  if (!out) {
    ::unlink(path.c_str());  // no half-written file left behind
    return false;
  }
  return true;
}

bool ReadHostFile(const std::string& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in || IsDirectory(path)) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::optional<long> Number(const std::string& text) {
  try {
    std::size_t used = 0;
    const int base = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? 16 : 10;
    const long v = std::stol(text, &used, base);
    if (used != text.size()) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

int Ls(const Options& o) {
  int status = kExitOk;
  const bool json = o.Flag("json"), deleted = o.Flag("deleted"), longForm = o.Flag("long");
  const bool several = o.words.size() > 1;
  for (std::size_t k = 0; k < o.words.size(); ++k) {
    const std::string& path = o.words[k];
    OpenDisk d(path);
    if (!d.Catalogue()) {
      status = std::max(status, d.failure);
      continue;
    }
    const td::SystemImage img = d.Image();
    const DiskFacts f = FactsOf(path, img);
    const std::vector<Listed> files = Entries(img, deleted);
    unsigned live = 0;
    for (const auto& e : Entries(img, false)) (void)e, ++live;
    if (json) {
      std::string s = "{\"image\":" + Json(path) + ",\"format\":\"" + f.format + "\",\"label\":" +
                      Json(NameBytes(f.info.volName)) + ",\"files\":[";
      for (std::size_t i = 0; i < files.size(); ++i) {
        const td::CatalogueEntry& e = files[i].entry;
        s += (i ? "," : "");
        s += "{\"index\":" + std::to_string(files[i].index) + ",\"name\":" + Json(NameBytes(e.name)) +
             ",\"type\":" + Json(std::string(1, static_cast<char>(e.type))) + ",\"start\":" + std::to_string(e.start) +
             ",\"length\":" + std::to_string(e.length) + ",\"sectors\":" + std::to_string(e.sectorCount) +
             ",\"track\":" + std::to_string(e.firstTrack) + ",\"sector\":" + std::to_string(e.firstSector) +
             ",\"deleted\":" + (e.IsDeleted() ? "true" : "false") + "}";
      }
      s += "],\"fileCount\":" + std::to_string(live) + ",\"deletedCount\":" + std::to_string(f.info.deletedCount) +
           ",\"freeSectors\":" + std::to_string(f.info.freeSectors) + "}";
      std::cout << s << "\n";
      continue;
    }
    if (several) std::cout << (k ? "\n" : "") << path << ":\n";
    std::cout << "Title: " << NameBytes(f.info.volName) << "\n";
    for (const Listed& l : files) {
      const td::CatalogueEntry& e = l.entry;
      char buf[128];
      std::string name(e.name.begin(), e.name.end());
      if (e.IsDeleted()) name[0] = '~';
      std::snprintf(buf, sizeof buf, "%-8s <%c> %3u", name.c_str(), e.type >= 0x20 && e.type < 0x7F ? e.type : '?', e.sectorCount);
      std::cout << buf;
      if (longForm) {
        std::snprintf(buf, sizeof buf, "  start %5u  length %5u  track %3u sector %2u", e.start, e.length,
                      e.firstTrack, e.firstSector);
        std::cout << buf;
      }
      std::cout << (e.IsDeleted() ? "  (deleted)" : "") << "\n";
    }
    std::cout << live << " File(s)  " << unsigned(f.info.deletedCount) << " Del. File(s)  Free sector "
              << f.info.freeSectors << "\n";
  }
  return status;
}

int Info(const Options& o) {
  int status = kExitOk;
  for (const std::string& path : o.words) {
    OpenDisk d(path);
    if (!d.Catalogue()) {
      status = std::max(status, d.failure);
      continue;
    }
    const td::SystemImage img = d.Image();
    const DiskFacts f = FactsOf(path, img);
    unsigned live = 0;
    for (const auto& e : Entries(img, false)) (void)e, ++live;
    if (o.Flag("json")) {
      std::cout << "{\"image\":" << Json(path) << ",\"format\":\"" << f.format << "\",\"cylinders\":"
                << unsigned(f.geometry.cylinders) << ",\"sides\":" << unsigned(f.geometry.sides)
                << ",\"sectors\":" << f.totalSectors << ",\"label\":" << Json(NameBytes(f.info.volName))
                << ",\"files\":" << live << ",\"deleted\":" << unsigned(f.info.deletedCount)
                << ",\"freeSectors\":" << f.info.freeSectors << ",\"writeProtected\":"
                << (d.session.pc().drive(kDrive)->WriteProtected() ? "true" : "false") << "}\n";
      continue;
    }
    std::cout << path << ": " << f.format << " image, TR-DOS disk of " << unsigned(f.geometry.cylinders)
              << " cylinders, " << unsigned(f.geometry.sides) << (f.geometry.sides == 1 ? " side" : " sides") << ", "
              << f.totalSectors << " sectors\n"
              << "  label \"" << NameBytes(f.info.volName) << "\", " << live << " files, "
              << unsigned(f.info.deletedCount) << " deleted, " << f.info.freeSectors << " free sectors"
              << (d.session.pc().drive(kDrive)->WriteProtected() ? ", write-protected" : "") << "\n";
  }
  return status;
}

int Check(const Options& o) {
  int status = kExitOk;
  for (const std::string& path : o.words) {
    OpenDisk d(path);
    if (d.failure != kExitOk) {
      status = std::max(status, d.failure);
      continue;
    }
    d.session.ClearFailure();
    d.session.vol().Open(kDrive);
    td::SystemImage img = d.Image();
    if (d.session.vol().VolError != td::errOk && d.session.vol().VolError != td::errNotTrdos) {
      status = std::max(status, d.Fail("the catalogue cannot be read"));
      continue;
    }
    const CheckReport report = CheckCatalogue(img);
    if (report.notTrdos) {
      std::cout << path << ": not a TR-DOS disk: " << report.problems.front().text << "\n";
      status = std::max(status, kExitNotTrdos);
      continue;
    }
    if (report.problems.empty()) {
      std::cout << path << ": clean\n";
      continue;
    }
    bool left = false;
    for (const CheckProblem& p : report.problems) {
      std::cout << path << ": " << p.text << (p.repairable && o.Flag("repair") ? " (repaired)" : "") << "\n";
      left = left || !p.repairable || !o.Flag("repair");
    }
    if (o.Flag("repair") && RepairCatalogue(img) > 0) {
      // The library writes the repaired system block back through the controller.
      td::TrVol& vol = d.session.vol();
      vol.WriteMemory(vol.TransferBuffer(), img);
      d.session.ClearFailure();
      vol.WriteSectors(kDrive, 0, static_cast<std::uint16_t>(td::kSystemBlockBytes), vol.TransferBuffer());
      if (vol.VolError != td::errOk) {
        status = std::max(status, d.Fail("the repair could not be written"));
        continue;
      }
    }
    if (left) status = std::max(status, kExitProblems);
  }
  return status;
}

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

int Rm(const Options& o) {
  OpenDisk d(o.words[0]);
  if (!d.Catalogue()) return d.failure;
  td::TrVol& vol = d.session.vol();
  int status = kExitOk;
  for (std::size_t k = 1; k < o.words.size(); ++k) {
    const NamePattern p = ParseNamePattern(o.words[k]);
    const std::vector<Listed> files = Entries(d.Image(), false);
    bool any = false;
    for (const Listed& l : files) {
      if (!Matches(p, l.entry.name, l.entry.type)) continue;
      any = true;
      d.session.ClearFailure();
      vol.DeleteFile(l.entry.name, l.entry.type);
      if (vol.VolError != td::errOk) status = std::max(status, d.Fail(DisplayName(l.entry.name, l.entry.type)));
    }
    if (!any) {
      Say(o.words[0] + ": " + o.words[k] + ": no such file on the disk");
      status = std::max(status, kExitNotFound);
    }
  }
  d.session.ClearFailure();
  vol.Close(true);
  if (vol.VolError != td::errOk) status = std::max(status, d.Fail("the catalogue could not be written"));
  return status;
}

int Mv(const Options& o) {
  if (o.words.size() != 3) {
    Say("mv takes an image, the old name and the new name");
    return kExitUsage;
  }
  td::TrName oldName, newName;
  std::uint8_t type = 0, newType = 0;
  if (!ParseExactName(o.words[1], oldName, type)) {
    Say(o.words[1] + ": give the file as NAME.T, without wildcards");
    return kExitUsage;
  }
  const NamePattern np = ParseNamePattern(o.words[2]);
  if (np.name.empty() || np.name.size() > td::kNameBytes || np.name.find_first_of("*?") != std::string::npos) {
    Say(o.words[2] + ": a TR-DOS name has 1 to 8 characters");
    return kExitUsage;
  }
  newName = td::PadName(np.name);
  newType = np.type ? static_cast<std::uint8_t>(*np.type) : type;
  if (newType != type) {
    Say("mv keeps the file's type");
    return kExitUsage;
  }
  OpenDisk d(o.words[0]);
  if (!d.Catalogue()) return d.failure;
  td::TrVol& vol = d.session.vol();
  if (vol.FindFile(oldName, type) == td::kNoIndex) {
    Say(o.words[0] + ": " + o.words[1] + ": no such file on the disk");
    return kExitNotFound;
  }
  if (vol.FindFile(newName, type) != td::kNoIndex) {
    Say(o.words[0] + ": " + DisplayName(newName, type) + " is already on the disk");
    return kExitExists;
  }
  d.session.ClearFailure();
  vol.RenameFile(oldName, newName, type);
  if (vol.VolError != td::errOk) return d.Fail(o.words[1]);
  vol.Close(true);
  if (vol.VolError != td::errOk) return d.Fail("the catalogue could not be written");
  return kExitOk;
}

int Squeeze(const Options& o) {
  OpenDisk d(o.words[0]);
  if (!d.Catalogue()) return d.failure;
  td::TrVol& vol = d.session.vol();
  d.session.ClearFailure();
  vol.Squeeze();
  if (vol.VolError != td::errOk) {
    const int status = d.Fail("squeeze");
    vol.Close(true);  // whatever moved is in the catalogue already
    return status;
  }
  vol.Close(true);
  if (vol.VolError != td::errOk) return d.Fail("the catalogue could not be written");
  return kExitOk;
}

int Format(const Options& o) {
  struct GeometryWord {
    const char* word;
    std::uint8_t cylinders, sides, typeByte;
  };
  static constexpr GeometryWord kGeometries[] = {
      {"80D", 80, 2, td::kTypeByte80x2}, {"40D", 40, 2, td::kTypeByte40x2},
      {"80S", 80, 1, td::kTypeByte80x1}, {"40S", 40, 1, td::kTypeByte40x1}};
  const std::string word = o.Value("geometry").value_or("80D");
  const GeometryWord* g = nullptr;
  for (const auto& k : kGeometries)
    if (word == k.word) g = &k;
  if (g == nullptr) {
    Say("--geometry: one of 80D, 40D, 80S, 40S");
    return kExitUsage;
  }
  const std::string label = o.Value("label").value_or("");
  if (label.size() > td::kNameBytes) {
    Say("--label: at most 8 characters");
    return kExitUsage;
  }
  OpenDisk d(o.words[0], false);
  if (d.failure != kExitOk) return d.failure;
  td::TrVol& vol = d.session.vol();
  // A 40-cylinder disk in the 80-track drive: the driver steps twice per cylinder.
  d.session.fdc().FdcDoubleStep = g->cylinders == 40 ? 1 : 0;
  unsigned bad = 0;
  for (std::uint8_t c = 0; c < g->cylinders; ++c) {
    for (std::uint8_t h = 0; h < g->sides; ++h) {
      d.session.ClearFailure();
      vol.FormatTrack(kDrive, td::kKindHighCapacity, c, h);
      if (vol.VolError != td::errOk) return d.Fail("cylinder " + std::to_string(c) + " side " + std::to_string(h) + " cannot be formatted");
      vol.VerifyTrack(kDrive, td::kKindHighCapacity, c, h);
      if (vol.VolError != td::errOk) {
        ++bad;
        Say(o.words[0] + ": cylinder " + std::to_string(c) + " side " + std::to_string(h) + " does not verify");
      }
    }
  }
  vol.BuildNewVolume(g->typeByte, label);
  d.session.ClearFailure();
  vol.WriteTrack(kDrive, td::kKindHighCapacity, 0, 0);
  if (vol.VolError != td::errOk) return d.Fail("the catalogue track cannot be written");
  if (bad > 0) {
    Say(o.words[0] + ": " + std::to_string(bad) + " bad tracks");
    return kExitProblems;
  }
  return kExitOk;
}

int View(const Options& o) {
  OpenDisk d(o.words[0]);
  if (!d.Catalogue()) return d.failure;
  const NamePattern p = ParseNamePattern(o.words[1]);
  const std::vector<Listed> files = Entries(d.Image(), false);
  auto it = std::find_if(files.begin(), files.end(), [&](const Listed& l) { return Matches(p, l.entry.name, l.entry.type); });
  if (it == files.end()) {
    Say(o.words[0] + ": " + o.words[1] + ": no such file on the disk");
    return kExitNotFound;
  }
  Bytes body;
  if (!ReadBody(d, *it, body)) return d.Fail(o.words[1]);
  const td::CatalogueEntry& e = it->entry;
  Bytes data(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(PlainBytes(e)));
  if (const auto png = o.Value("png")) {
    if (!td::IsZxScreen(data.size())) {
      Say(o.words[1] + ": not a screen (" + std::to_string(data.size()) + " bytes, a screen has 6912)");
      return kExitProblems;
    }
#ifdef TOL_HAVE_PNG
    std::string error;
    if (!td::WriteZxScreenPng(data, *png, error)) {
      Say(error);
      return kExitHostError;
    }
    return kExitOk;
#else
    Say("this toldisk was built without libpng");
    return kExitProblems;
#endif
  }
  std::vector<std::string> lines;
  if (o.Flag("hex")) {
    lines = td::HexDump(data, e.type == 'B' ? 0 : e.start);
  } else if (o.Flag("text")) {
    lines = td::TextLines(data);
  } else if (e.type == 'B') {
    td::BasicListingOptions options;
    options.showHiddenNumbers = o.Flag("hidden");
    const td::BasicListing l = td::ListBasic(body, e.length, e.start, options);
    if (l.autoStart) lines.push_back("Auto-start line: " + std::to_string(*l.autoStart));
    lines.insert(lines.end(), l.lines.begin(), l.lines.end());
    if (l.truncated) lines.push_back("(the last line runs past the end of the program)");
    if (l.variableBytes > 0) lines.push_back("Variables: " + std::to_string(l.variableBytes) + " bytes");
  } else if (td::IsZxScreen(data.size())) {
    const auto step = Number(o.Value("step").value_or("1"));
    if (!step || *step < 1 || *step > 8) {
      Say("--step: a number from 1 to 8");
      return kExitUsage;
    }
    std::cout << td::ZxScreenAnsi(data, static_cast<unsigned>(*step));
    return kExitOk;
  } else {
    lines = td::HexDump(data, e.start);
  }
  for (const std::string& line : lines) std::cout << line << "\n";
  return kExitOk;
}

int Convert(const Options& o) {
  if (o.words.size() != 2) {
    Say("convert takes the image to read and the image to write");
    return kExitUsage;
  }
  if (!Exists(o.words[0])) {
    Say(o.words[0] + ": no such image file");
    return kExitNotFound;
  }
  const floppy::formats::ConversionResult r = floppy::formats::ConvertImageFile(o.words[0], o.words[1], o.Flag("force"));
  for (const std::string& loss : r.losses) Say(o.words[1] + (r.written ? ": dropped: " : ": would drop: ") + loss);
  if (!r.written) {
    if (!r.error.empty()) Say(r.error);
    if (!r.losses.empty()) {
      Say("nothing written; --force converts all the same");
      return kExitProblems;
    }
    return kExitNotTrdos;
  }
  return kExitOk;
}

}  // namespace tol::toldisk
