#include "platform/floppy/formats/convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/floppy/formats/codec_parts.h"
#include "platform/floppy/new_file.h"
#include "platform/floppy/formats/trdos_disk.h"
#include "platform/floppy/trd_codec.h"

namespace tol::floppy::formats {

namespace {

constexpr size_t kMaxImageBytes = 64u << 20;   // far above any floppy image
constexpr size_t kReadPiece = 256u << 10;

struct Tally {
  unsigned crc = 0, deleted = 0, badId = 0, noData = 0;
  unsigned foreignTracks = 0;   // tracks that are not 16 sectors of 256 bytes numbered 1-16
  unsigned fmTracks = 0, otherDensity = 0;
  unsigned outside = 0;         // formatted tracks outside the layout
};

Tally Count(const Disk& disk, trdos::Geometry layout) {
  Tally n;
  std::vector<bool> inside(size_t(disk.cylinders()) * Disk::kSides, false);
  for (unsigned c = 0; c < layout.cylinders; ++c)
    for (unsigned h = 0; h < layout.sides; ++h) {
      const unsigned m = MediumCylinder(disk, layout, c);
      if (m < disk.cylinders()) inside[m * Disk::kSides + h] = true;
    }
  for (unsigned m = 0; m < disk.cylinders(); ++m)
    for (unsigned h = 0; h < Disk::kSides; ++h) {
      const Track& t = *disk.track(m, h);
      if (!t.formatted) continue;
      if (!inside[m * Disk::kSides + h]) {
        ++n.outside;
        continue;
      }
      if (!IsTrdosTrack(t)) ++n.foreignTracks;
      if (t.fm) ++n.fmTracks;
      if (t.bitsPerRevolution != kDoubleDensity5) ++n.otherDensity;
      for (const Sector& s : t.sectors) {
        n.crc += s.dataCrcError;
        n.deleted += s.deleted;
        n.badId += s.idCrcError;
        n.noData += s.noDataMark;
      }
    }
  return n;
}

void Say(std::vector<std::string>& out, unsigned count, const std::string& what) {
  if (count != 0) out.push_back(std::to_string(count) + " " + what);
}

std::string ErrnoText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// The bytes of an image file; a device or a pipe is read up to the largest
// image there is, and refused beyond.
bool ReadImageBytes(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = ErrnoText("cannot open", path);
    return false;
  }
  out.clear();
  for (;;) {
    if (out.size() > kMaxImageBytes) {
      ::close(fd);
      error = "not a disk image file: " + path + ": more than " + std::to_string(kMaxImageBytes >> 20) + " MB";
      return false;
    }
    const size_t at = out.size();
    out.resize(at + kReadPiece);
    const ssize_t n = ::read(fd, out.data() + at, kReadPiece);
    if (n < 0 && errno == EINTR) {
      out.resize(at);
      continue;
    }
    if (n < 0) {
      error = ErrnoText("cannot read", path);
      ::close(fd);
      return false;
    }
    out.resize(at + size_t(n));
    if (n == 0) break;
  }
  ::close(fd);
  return true;
}

}  // namespace

std::vector<std::string> ConversionLosses(const Disk& disk, trdos::Geometry geometry, ImageFormat to) {
  std::vector<std::string> out;
  const trdos::Geometry written = WrittenGeometry(disk, geometry);
  switch (to) {
    case ImageFormat::Udi:
    case ImageFormat::Td0:
      break;
    case ImageFormat::Fdi: {
      const Tally n = Count(disk, written);
      Say(out, n.badId, "sectors with a bad ID field (left out)");
      Say(out, n.noData, "sectors without a data mark (kept as data CRC errors)");
      Say(out, n.fmTracks, "single-density tracks (FDI records no density)");
      Say(out, n.otherDensity, "tracks of another data rate (FDI records no density)");
      break;
    }
    case ImageFormat::Trd:
    case ImageFormat::Scl: {
      TrdosView view(disk, written);
      const trdos::Geometry layout = to == ImageFormat::Trd ? TrdLayout(disk, geometry) : view.layout();
      const Tally n = Count(disk, layout);
      Say(out, n.crc, "sectors with data CRC errors (kept as good data)");
      Say(out, n.deleted, "sectors with deleted data marks");
      Say(out, n.badId + n.noData, "sectors without readable data");
      Say(out, n.foreignTracks, "tracks that are not TR-DOS tracks");
      Say(out, n.outside, "tracks outside the " + std::to_string(layout.cylinders) + "x" +
                              std::to_string(layout.sides) + " layout");
      if (to == ImageFormat::Trd) break;
      std::vector<TrdosFile> files;
      std::string why;
      if (!view.Files(files, why)) break;   // not TR-DOS at all: the writer refuses it
      unsigned deleted = 0;
      for (const TrdosFile& f : files) deleted += f.deleted;
      Say(out, deleted, "deleted files");
      if (layout != trdos::Geometry{80, 2})
        out.push_back("the " + std::to_string(layout.cylinders) + "x" + std::to_string(layout.sides) +
                      " layout (an SCL file becomes an 80x2 disk)");
      const Sector* info = view.Find(trdos::kInfoSector);
      if (info && std::any_of(info->data.begin() + trdos::kInfoVolName,
                              info->data.begin() + trdos::kInfoVolName + trdos::kNameBytes,
                              [](uint8_t b) { return b != trdos::kNamePad && b != 0; }))
        out.push_back("the disk label");
      break;
    }
  }
  return out;
}

ConversionResult ConvertImageFile(const std::string& inPath, const std::string& outPath, bool force) {
  ConversionResult r;
  std::vector<uint8_t> bytes;
  if (!ReadImageBytes(inPath, bytes, r.error)) return r;
  r.from = DetectFormat(bytes, inPath);
  r.to = FormatByExtension(outPath).value_or(ImageFormat::Trd);
  if (!Writable(r.to)) {
    r.error = std::string(FormatName(r.to)) + " images cannot be written: " + outPath;
    return r;
  }
  DiskImage image;
  std::string why;
  if (bytes.empty() || !Decode(r.from, bytes, image, why)) {
    r.error = "not a disk image file: " + inPath + ": " + (bytes.empty() ? "the file is empty" : why);
    return r;
  }
  r.losses = ConversionLosses(*image.disk, image.geometry, r.to);
  if (!r.losses.empty() && !force) {
    r.error = "the conversion would lose data";
    return r;
  }
  std::vector<uint8_t> outBytes;
  if (!Encode(r.to, *image.disk, image.geometry, outBytes, why)) {
    r.error = std::string("cannot write ") + FormatName(r.to) + ": " + why;
    return r;
  }
  // A new file beside the output that takes its place whole (an existing
  // output keeps its permission bits, a new one gets them from the umask).
  struct stat st {};
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const mode_t mode = ::lstat(outPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : (0666 & ~mask);
  const NewFile made = WriteNewFile(outPath, outBytes, mode, true, true);
  if (made.fd < 0) {
    r.error = outPath + ": " + made.reason;
    return r;
  }
  ::close(made.fd);
  r.written = true;
  return r;
}

}  // namespace tol::floppy::formats
