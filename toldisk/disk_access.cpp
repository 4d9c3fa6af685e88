#include "toldisk/disk_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>

#include "platform/floppy/formats/image_format.h"
#include "toldisk/exit_codes.h"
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
    failure = kExitNotTrdos;
  }
}

bool OpenDisk::Catalogue() {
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

td::SystemImage OpenDisk::Image() {
  td::SystemImage img{};
  const auto s = session.vol().Image();
  std::copy(s.begin(), s.end(), img.begin());
  return img;
}

int OpenDisk::Fail(const std::string& what) {
  Say(session.path() + ": " + what + ": " + session.DiskErrorText());
  return session.ExitCodeOfVolError();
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

bool WriteHostFile(const std::string& path, const Bytes& a, const Bytes& b) {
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

}  // namespace tol::toldisk
