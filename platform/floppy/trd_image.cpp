/*
 * Keeps a Disk and a .trd file in step: Open reads the file into tracks and registers the image as
 * the disk's observer, and each later sector write or track format comes back through
 * SectorWritten or TrackFormatted. Those first let CheckGeometry compare the disk's layout with
 * geometry_; a new layout or a file not yet open makes it rewrite everything, otherwise just the
 * changed slot or track is written. Write errors are not returned on the way but gathered in
 * writeFailed_ and lastError_, and Stored turns them into the callback's result.
 */
#include "platform/floppy/trd_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tol::floppy {

namespace {

using trdos::kSectorBytes;
using trdos::kSectorsPerTrack;
using trdos::kTrackBytes;
constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
// The process umask still takes bits off this when the file is created.
constexpr mode_t kNewFileMode = 0666;

const TrdGeometry kFull{80, 2};

// Reads errno, so it has to be called before another system call can change it.
std::string ErrnoText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

// `out` is written only for a known type; Open relies on the false to fall back to the file size.
bool GeometryFromTypeByte(uint8_t typeByte, TrdGeometry& out) {
  const trdos::DiskType t = trdos::DiskTypeOfByte(typeByte);
  if (t.code == 0) return false;
  out = TrdGeometry{t.cylinders, t.sides};
  return true;
}

TrdGeometry GeometryFromSize(uint64_t bytes) {
  // The smallest layout that holds the file; a file of 40x2 size is taken as 40x2.
  for (TrdGeometry g : {TrdGeometry{40, 1}, TrdGeometry{40, 2}, TrdGeometry{80, 2}})
    if (bytes <= g.bytes()) return g;
  return kFull;
}

// Cylinder 7 of a 40-cylinder layout is at medium cylinder 14 on a 96 tpi disk and at 7 on a 48
// tpi one.
unsigned MediumCylinderOf(const Disk& disk, const TrdGeometry& geometry, unsigned c) {
  if (disk.pitch() == TrackPitch::Tpi96 && geometry.cylinders <= kMaxCylinders48) return 2 * c;
  return c;
}

// `data`, when given, must hold all 4096 bytes of the track. A position the disk does not have is
// skipped.
void LayTrdTrack(Disk& disk, unsigned mediumCylinder, unsigned side, uint8_t idCylinder, const uint8_t* data) {
  Track* t = disk.mutableTrack(mediumCylinder, side);
  if (t == nullptr) return;
  Track track;
  track.formatted = true;
  track.bitsPerRevolution = kDoubleDensity5;
  for (unsigned i = 0; i < kSectorsPerTrack; ++i) {
    Sector s;
    s.id = SectorId{idCylinder, 0, static_cast<uint8_t>(i + 1), trdos::kSizeCode};
    if (data)
      s.data.assign(data + i * kSectorBytes, data + (i + 1) * kSectorBytes);
    else
      s.data.assign(kSectorBytes, 0);
    track.sectors.push_back(std::move(s));
  }
  *t = std::move(track);
}

std::unique_ptr<TrdImage> TrdImage::Open(const std::string& path, std::string* error) {
  std::unique_ptr<TrdImage> image(new TrdImage());
  image->path_ = path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // No file yet: a blank disk; formatting it creates the file.
    image->disk_ = std::make_unique<Disk>(TrackPitch::Tpi96);
    image->geometry_ = TrdGeometry{40, 1};
    image->disk_->SetObserver(image.get());
    return image;
  }
  // Gives a blank, protected disk without an observer, so its changes are not passed on to the
  // path. The explicit move is needed because `image` is captured by reference; after the call the
  // outer pointer is empty.
  auto unusable = [&](const std::string& message) {
    if (error) *error = message;
    image->disk_ = std::make_unique<Disk>(TrackPitch::Tpi96);
    image->disk_->SetWriteProtected(true);
    image->fd_ = -1;
    return std::move(image);
  };
  if (!S_ISREG(st.st_mode)) return unusable("not a disk image file: " + path);
  // Write protection follows the permission bits (root could write anyway).
  const bool writable = (st.st_mode & kAnyWrite) != 0;
  int fd = ::open(path.c_str(), writable ? O_RDWR : O_RDONLY);
  bool protect = !writable;
  if (fd < 0 && writable) {
    // Not writable for us after all (read-only file system, someone else's file).
    fd = ::open(path.c_str(), O_RDONLY);
    protect = true;
  }
  if (fd < 0) return unusable(ErrnoText("cannot open", path));
  image->fd_ = fd;

  std::vector<uint8_t> bytes(kFull.bytes(), 0);
  size_t got = 0;
  // A short read goes on from where it stopped, and an interrupted one is repeated. Bytes past the
  // end of a short file stay zero from the buffer's setup.
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  TrdGeometry g;
  // An empty file must stay unformatted. Judged by size it would count as 40x1 and come up as a
  // formatted disk full of zero sectors.
  if (size == 0) {
    image->disk_ = std::make_unique<Disk>(TrackPitch::Tpi96);
    image->geometry_ = TrdGeometry{40, 1};
  } else {
    // A type byte counts only if it was really read; a valid one wins over the size, so a cut-off
    // 80x2 image keeps its 80x2 layout.
    if (got <= trdos::kTypeByteOffset || !GeometryFromTypeByte(bytes[trdos::kTypeByteOffset], g)) g = GeometryFromSize(size);
    image->geometry_ = g;
    image->disk_ = std::make_unique<Disk>(g.cylinders <= kMaxCylinders48 ? TrackPitch::Tpi48 : TrackPitch::Tpi96);
    for (unsigned c = 0; c < g.cylinders; ++c)
      for (unsigned side = 0; side < g.sides; ++side) {
        const size_t offset = (size_t(c) * g.sides + side) * kTrackBytes;
        LayTrdTrack(*image->disk_, MediumCylinderOf(*image->disk_, g, c), side, static_cast<uint8_t>(c),
                    bytes.data() + offset);
      }
  }
  image->disk_->SetWriteProtected(protect);
  // Attached last, when the disk is fully laid out and protected as needed.
  image->disk_->SetObserver(image.get());
  return image;
}

TrdImage::~TrdImage() {
  // Must come before the close, as fsync needs the open descriptor.
  Flush();
  if (fd_ >= 0) ::close(fd_);
}

void TrdImage::Flush() {
  if (fd_ >= 0 && !disk_->writeProtected()) ::fsync(fd_);
}

// Creates the file at the first store, not in Open, so merely using a blank disk leaves nothing on
// the host.
bool TrdImage::EnsureFile() {
  if (fd_ >= 0) return true;
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT, kNewFileMode);
  if (fd_ < 0) {
    lastError_ = ErrnoText("cannot create", path_);
    writeFailed_ = true;
    return false;
  }
  return true;
}

// Finds the file cylinder for a medium cylinder and refuses those without one, such as odd
// cylinders when a 40-cylinder layout sits on a 96 tpi disk.
bool TrdImage::FileCylinder(unsigned mediumCylinder, const TrdGeometry& g, unsigned& c) const {
  if (disk_->pitch() == TrackPitch::Tpi96 && g.cylinders <= kMaxCylinders48) {
    if (mediumCylinder % 2 != 0) return false;
    c = mediumCylinder / 2;
  } else {
    c = mediumCylinder;
  }
  return c < g.cylinders;
}

TrdGeometry TrdImage::CurrentGeometry() const {
  // The disk type byte decides, as it does when the file is loaded.
  const int info = disk_->FindSector(0, 0, trdos::kInfoSectorId);
  if (info >= 0) {
    const Sector& s = disk_->track(0, 0)->sectors[static_cast<size_t>(info)];
    TrdGeometry g;
    // The size test comes first because the type byte's index is only sure to lie inside a sector
    // of full length.
    if (s.data.size() == kSectorBytes && GeometryFromTypeByte(s.data[trdos::kInfoDiskType], g)) return g;
  }
  // Otherwise grow the layout to take in every formatted track.
  TrdGeometry g = geometry_;
  for (unsigned m = 0; m < disk_->cylinders(); ++m) {
    if (disk_->track(m, 1)->formatted) g.sides = 2;
    const bool formatted = disk_->track(m, 0)->formatted || disk_->track(m, 1)->formatted;
    if (!formatted) continue;
    unsigned c = 0;
    if (!FileCylinder(m, TrdGeometry{40, 2}, c)) g.cylinders = 80;
  }
  return g;
}

// A layout change moves existing data: going from 40x1 to 40x2, cylinder 1 side 0 shifts from 4096
// to 8192, so a single slot write would not be enough. geometry_ is set first because RewriteAll
// places the tracks by it.
void TrdImage::CheckGeometry() {
  const TrdGeometry g = CurrentGeometry();
  if (g == geometry_ && fd_ >= 0) return;
  geometry_ = g;
  RewriteAll();
}

// pwrite may take only part of the data, so the loop goes on with the rest. A failure is only
// recorded; callers learn of it through Stored.
void TrdImage::WriteAt(uint64_t offset, const uint8_t* bytes, size_t count) {
  if (!EnsureFile()) return;
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      lastError_ = ErrnoText("cannot write", path_);
      writeFailed_ = true;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

// Fills one 256-byte slot from the sector with that number, zeros when the
// track has no such 256-byte sector (other layouts live only in memory).
static void FillSlot(const Track* track, unsigned r, uint8_t* out) {
  std::fill(out, out + kSectorBytes, 0);
  if (track == nullptr || !track->formatted) return;
  for (const Sector& s : track->sectors)
    if (s.id.r == r && s.data.size() == kSectorBytes) {
      std::copy(s.data.begin(), s.data.end(), out);
      return;
    }
}

void TrdImage::WriteSlot(unsigned c, unsigned side, unsigned r) {
  // Sector numbers outside 1 to 16 have no slot in the file, so such sectors stay in memory alone.
  if (r < 1 || r > kSectorsPerTrack || side >= geometry_.sides || c >= geometry_.cylinders) return;
  uint8_t slot[kSectorBytes];
  FillSlot(disk_->track(MediumCylinderOf(*disk_, geometry_, c), side), r, slot);
  // For 80x2, cylinder 2, side 1, sector 3 this is ((2 * 2 + 1) * 16 + 2) * 256 = 20992.
  const uint64_t offset = ((uint64_t(c) * geometry_.sides + side) * kSectorsPerTrack + (r - 1)) * kSectorBytes;
  WriteAt(offset, slot, kSectorBytes);
}

// Stores all 16 slots in one go; those without a matching sector are written as zeros.
void TrdImage::WriteTrack(unsigned c, unsigned side) {
  if (side >= geometry_.sides || c >= geometry_.cylinders) return;
  std::vector<uint8_t> bytes(kTrackBytes);
  const Track* track = disk_->track(MediumCylinderOf(*disk_, geometry_, c), side);
  for (unsigned r = 1; r <= kSectorsPerTrack; ++r) FillSlot(track, r, bytes.data() + (r - 1) * kSectorBytes);
  WriteAt((uint64_t(c) * geometry_.sides + side) * kTrackBytes, bytes.data(), bytes.size());
}

void TrdImage::RewriteAll() {
  if (!EnsureFile()) return;
  std::vector<uint8_t> bytes(geometry_.bytes());
  for (unsigned c = 0; c < geometry_.cylinders; ++c)
    for (unsigned side = 0; side < geometry_.sides; ++side) {
      const Track* track = disk_->track(MediumCylinderOf(*disk_, geometry_, c), side);
      uint8_t* base = bytes.data() + (size_t(c) * geometry_.sides + side) * kTrackBytes;
      for (unsigned r = 1; r <= kSectorsPerTrack; ++r) FillSlot(track, r, base + (r - 1) * kSectorBytes);
    }
  // Sets the exact length of the new layout. Going from 80x2 to 40x1 cuts 655360 bytes to 163840;
  // otherwise the old tail would remain behind the new tracks.
  if (::ftruncate(fd_, static_cast<off_t>(bytes.size())) != 0) {
    lastError_ = ErrnoText("cannot resize", path_);
    writeFailed_ = true;
  }
  WriteAt(0, bytes.data(), bytes.size());
}

bool TrdImage::SectorWritten(const Disk&, unsigned cylinder, unsigned side, unsigned index) {
  // Cleared so that the result speaks of this change alone.
  writeFailed_ = false;
  // Both values are saved before CheckGeometry, which may change the layout and open the file. If
  // either differs afterwards, RewriteAll has already written this sector with the rest, and the
  // slot write is skipped.
  const TrdGeometry before = geometry_;
  const bool hadFile = fd_ >= 0;
  CheckGeometry();
  if (hadFile && before == geometry_) {
    unsigned c = 0;
    const Track* track = disk_->track(cylinder, side);
    if (FileCylinder(cylinder, geometry_, c) && track != nullptr && index < track->sectors.size())
      WriteSlot(c, side, track->sectors[index].id.r);
  }
  return Stored();
}

// Works like SectorWritten, but replaces the whole track, since a format can change any of its
// sectors. A medium cylinder without a place in the file changes nothing there and still counts as
// stored.
bool TrdImage::TrackFormatted(const Disk&, unsigned cylinder, unsigned side) {
  writeFailed_ = false;
  const TrdGeometry before = geometry_;
  const bool hadFile = fd_ >= 0;
  CheckGeometry();
  unsigned c = 0;
  if (hadFile && before == geometry_ && FileCylinder(cylinder, geometry_, c)) WriteTrack(c, side);
  return Stored();
}

// Ends both observer calls; the text in lastError_ stays for the caller to show.
bool TrdImage::Stored() {
  if (!writeFailed_) return true;
  disk_->SetWriteProtected(true);  // no further writes that would be lost
  return false;
}

}  // namespace tol::floppy
