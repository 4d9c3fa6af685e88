#include "toldisk/disk_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <span>

#include "platform/floppy/image_file.h"
#include "toldisk/medium_facts.h"
#include "toldisk/exit_codes.h"
#include "toldisk/names.h"
#include "trdisk/viewers/file_view.h"

namespace tol::toldisk {

namespace td = trdisk;

void Say(const std::string& text) { std::cerr << "toldisk: " << text << "\n"; }

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

OpenDisk::OpenDisk(const std::string& path, bool mustExist) {
  std::string error;
  if (mustExist && !Exists(path)) {
    Say(path + ": no such image file");
    failure = kExitNotFound;
    return;
  }
  if (!session.Start(path, error)) {
    Say(error);
    failure = session.StartFailure();
  }
}

bool OpenDisk::Catalogue() {
  if (failure != kExitOk) return false;
  session.ClearFailure();
  session.vol().Open(kDrive);
  const td::VolErrorCode error = session.vol().VolError;
  if (error == td::errOk) return true;
  floppy::ImageFile* image = session.pc().image(kDrive);
  if (error == td::errNotTrdos || (image != nullptr && !DescribeMedium(image->disk()).systemTrack)) {
    Say(session.path() + ": " + NotTrdosText());
    failure = kExitNotTrdos;
  } else {
    Say(session.path() + ": the catalogue cannot be read: " + session.DiskErrorText());
    failure = session.ExitCodeOfVolError();
  }
  return false;
}

std::string OpenDisk::NotTrdosText() {
  floppy::ImageFile* image = session.pc().image(kDrive);
  if (image == nullptr) return "not a TR-DOS disk";
  const MediumFacts m = DescribeMedium(image->disk());
  std::string why = m.systemTrack ? "; its disk-information sector does not name a TR-DOS disk"
                                  : m.cylinders == 0 ? "" : "; track 0 has no TR-DOS catalogue";
  return "not a TR-DOS disk (" + std::string(image->formatName()) + " image: " + MediumWords(m) + why + ")";
}

td::SystemImage OpenDisk::Image() {
  td::SystemImage img{};
  const auto s = session.vol().Image();
  std::copy(s.begin(), s.end(), img.begin());
  return img;
}

int OpenDisk::Fail(const std::string& what) {
  session.Discard();
  Say(session.path() + ": " + what + ": " + session.DiskErrorText());
  return session.ExitCodeOfVolError();
}

int OpenDisk::CloseWritten(int status) {
  td::TrVol& vol = session.vol();
  session.ClearFailure();
  vol.Close(true);
  if (vol.VolError != td::errOk) return std::max(status, Fail("the catalogue could not be written"));
  return status;
}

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

unsigned LiveCount(const td::SystemImage& img) { return static_cast<unsigned>(Entries(img, false).size()); }

DiskFacts FactsOf(OpenDisk& d, const td::SystemImage& img) {
  DiskFacts f;
  f.info = td::InfoOf(img);
  f.geometry = td::DiskTypeOfByte(f.info.diskType).geometry;
  f.totalSectors = f.geometry.sectors();
  f.layoutBytes = std::uint64_t(f.totalSectors) * td::kSectorBytes;
  // The file as the disk in the drive was read from it (the session holds its lock).
  if (floppy::ImageFile* image = d.session.pc().image(kDrive)) {
    f.format = image->formatName();
    f.fileBytes = image->fileBytes();
    const MissingSectors m = FindMissing(image->disk(), f.geometry.cylinders, f.geometry.sides);
    f.missingSectors = m.count;
    f.firstMissing = m.first;
  }
  return f;
}

std::string MissingText(const DiskFacts& f) {
  if (f.missingSectors == 0) return "";
  std::string text = std::to_string(f.missingSectors) + " of its " + std::to_string(f.totalSectors) +
                     " sectors are missing, from logical sector " + std::to_string(f.firstMissing);
  if (f.format == "TRD" && f.fileBytes < f.layoutBytes)
    text = "the image file is cut short (" + std::to_string(f.fileBytes) + " of " + std::to_string(f.layoutBytes) +
           " bytes): " + text;
  return text;
}

std::size_t PlainBytes(const td::CatalogueEntry& e, const Bytes& body, std::string* note) {
  const std::size_t field = e.type == td::kBasicType ? std::max(e.start, e.length) : e.length;
  const std::size_t sectors = body.size() / td::kSectorBytes;
  if (field == 0) {
    const bool empty = sectors <= 1 && std::all_of(body.begin(), body.end(), [](std::uint8_t b) { return b == 0; });
    if (!empty && note)
      *note = "the length field says 0: all " + std::to_string(sectors) + " sectors (" + std::to_string(body.size()) +
              " bytes) are taken out";
    return empty ? 0 : body.size();
  }
  if (field > body.size()) {
    if (note)
      *note = "the length field says " + std::to_string(field) + " bytes, the " + std::to_string(sectors) +
              " sectors hold " + std::to_string(body.size()) + ": all of them are taken out";
    return body.size();
  }
  const std::size_t needed = (field + td::kSectorBytes - 1) / td::kSectorBytes;
  // One sector more may hold a BASIC program's auto-start line.
  if (sectors > needed + (e.type == td::kBasicType ? 1 : 0) && note)
    *note = std::to_string(sectors - needed) + " sectors beyond its length (" + std::to_string(field) +
            " bytes) are not taken out; --archive keeps every sector";
  return field;
}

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

std::vector<Listed> FilesNamed(OpenDisk& d, const std::vector<std::string>& patterns, int& status) {
  const std::vector<Listed> files = Entries(d.Image(), false);
  std::vector<Listed> chosen;
  for (const std::string& word : patterns) {
    const NamePattern p = ParseNamePattern(word);
    bool any = false;
    for (const Listed& l : files) {
      if (!Matches(p, l.entry.name, l.entry.type)) continue;
      any = true;
      if (std::none_of(chosen.begin(), chosen.end(), [&](const Listed& c) { return c.index == l.index; })) chosen.push_back(l);
    }
    if (!any) {
      Say(d.session.path() + ": " + word + ": no such file on the disk");
      status = kExitNotFound;
    }
  }
  return chosen;
}

int WriteNewFile(OpenDisk& d, const td::EntryHead& head, const Bytes& data) {
  td::TrVol& vol = d.session.vol();
  const std::string shown = DisplayName(head.name, head.type);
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
    const int status = d.Fail(shown);
    vol.Close(false);  // the catalogue keeps what it had; the data went to free space only
    vol.Open(kDrive);
    return status;
  }
  vol.SetFileParams(index, head);
  vol.Flush();
  if (vol.VolError != td::errOk) return d.Fail(shown);
  return kExitOk;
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

}  // namespace tol::toldisk
