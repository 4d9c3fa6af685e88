#include "platform/floppy/formats/convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/floppy/new_file.h"

namespace tol::floppy::formats {

namespace {

constexpr size_t kMaxImageBytes = 64u << 20;   // far above any floppy image
constexpr size_t kReadPiece = 256u << 10;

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
  return CodecOf(to).Losses(disk, geometry);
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
