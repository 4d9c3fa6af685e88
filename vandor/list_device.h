// The CP/M list device (the printer): BDOS 5 and the BIOS LIST entry. Its bytes go to a
// host file, appended, when one is named (TOLVAR_CPM_LIST), and nowhere otherwise.
#pragma once

#include <cstdint>
#include <string>

namespace tol::vandor {

class ListDevice {
 public:
  ListDevice() = default;
  ~ListDevice();
  ListDevice(const ListDevice&) = delete;
  ListDevice& operator=(const ListDevice&) = delete;

  // The host file for the bytes; empty: none.
  void SetPath(std::string path) { path_ = std::move(path); }
  void Put(std::uint8_t byte);

 private:
  std::string path_;
  int fd_ = -1;
  bool failed_ = false;  // the file could not be opened: the rest is dropped too
};

}  // namespace tol::vandor
