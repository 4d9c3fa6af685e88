// The head number the sector IDs of each track carry. TR-DOS writes 0 on
// both sides, and that is what a track is read with until READ ID has shown
// otherwise: copiers and emulators often number side 1's IDs with head 1,
// which a TR-DOS machine's controller never compares but a uPD765 does.
#pragma once

#include <array>
#include <cstdint>

namespace tol::trdisk {

class TrackIdHeads {
 public:
  static constexpr std::uint8_t kTrdosHead = 0;  // what every ID carries on a TR-DOS-formatted track

  // cylinder: the head's position (the doubled cylinder when double stepping).
  std::uint8_t Of(std::uint8_t drive, std::uint8_t cylinder, std::uint8_t side) const {
    return heads_[drive][side][cylinder];
  }
  void Learn(std::uint8_t drive, std::uint8_t cylinder, std::uint8_t side, std::uint8_t idHead) {
    heads_[drive][side][cylinder] = idHead;
  }
  // A track formatted anew carries TR-DOS's head number again.
  void ForgetTrack(std::uint8_t drive, std::uint8_t cylinder, std::uint8_t side) {
    heads_[drive][side][cylinder] = kTrdosHead;
  }
  // Another disk in the drive.
  void ForgetDrive(std::uint8_t drive) {
    for (auto& side : heads_[drive]) side.fill(kTrdosHead);
  }

 private:
  static constexpr std::size_t kDrives = 4;
  static constexpr std::size_t kSides = 2;
  static constexpr std::size_t kCylinders = 256;  // every value of the cylinder byte
  std::array<std::array<std::array<std::uint8_t, kCylinders>, kSides>, kDrives> heads_{};
};

}  // namespace tol::trdisk
