// The bytes of an image file as a codec sees them: those read when the file
// was loaded (all of them, or only its first track for a format that lays
// its tracks when they are first looked at) and, for the rest, a way to read
// them later as they were at the load.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace tol::floppy {

class ImageBytes {
 public:
  // Reads `out.size()` bytes at `offset` (inside the file); false when they
  // can no longer be had as they were at the load (the file has changed since).
  using LateReader = std::function<bool(uint64_t offset, std::span<uint8_t> out)>;

  // A file read whole.
  explicit ImageBytes(std::vector<uint8_t> all) : loaded_(std::move(all)), size_(loaded_.size()) {}
  // A file of `size` bytes whose first ones are `loaded`; `later` reads the rest.
  ImageBytes(std::vector<uint8_t> loaded, uint64_t size, LateReader later)
      : loaded_(std::move(loaded)), size_(std::max<uint64_t>(size, loaded_.size())), later_(std::move(later)) {}

  // The file's length at the load.
  uint64_t size() const { return size_; }
  bool whole() const { return loaded_.size() == size_; }
  std::span<const uint8_t> loaded() const { return loaded_; }

  // The `count` bytes at `offset` where all of them were read at the load;
  // empty otherwise.
  std::span<const uint8_t> Held(uint64_t offset, size_t count) const {
    if (offset > loaded_.size() || count > loaded_.size() - offset) return {};
    return std::span<const uint8_t>(loaded_).subspan(static_cast<size_t>(offset), count);
  }

  // Fills `out` from the file at `offset`, with zeros past its end; false
  // (and `out` undefined) when the bytes are no longer the load's.
  bool Read(uint64_t offset, std::span<uint8_t> out) const {
    std::fill(out.begin(), out.end(), uint8_t{0});
    if (offset >= size_) return true;
    const uint64_t inFile = std::min<uint64_t>(out.size(), size_ - offset);
    uint64_t done = 0;
    if (offset < loaded_.size()) {
      done = std::min<uint64_t>(inFile, loaded_.size() - offset);
      std::copy_n(loaded_.begin() + static_cast<std::ptrdiff_t>(offset), done, out.begin());
    }
    if (done == inFile) return true;
    return later_ && later_(offset + done, out.subspan(done, inFile - done));
  }

 private:
  std::vector<uint8_t> loaded_;
  uint64_t size_;
  LateReader later_;
};

}  // namespace tol::floppy
