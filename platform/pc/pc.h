// A whole emulated PC in one object: the machine (memory, BIOS, PIC, DMA,
// timer) with the floppy adapter and up to four drives holding .trd images.
//
//   tol::pc::Pc pc(tol::pc::PcConfigFrom(config));
//   FdcDriver fdc(pc.machine());
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/config/config.h"
#include "platform/floppy/fault_list.h"
#include "platform/floppy/floppy_drive.h"
#include "platform/floppy/image_file.h"
#include "platform/floppy/upd765.h"
#include "platform/machine/machine.h"

namespace tol::pc {

struct FloppyUnitConfig {
  floppy::DriveType type = floppy::DriveType::M12;
  std::string image;    // .trd path; empty: no disk in the drive
  std::vector<floppy::Fault> faults;   // parsed fault list (platform/floppy/fault_list.h)
};

struct PcConfig {
  // Units A: to D:; an empty slot has no drive. Default: A: is a 1.2 MB drive without a disk.
  std::array<std::optional<FloppyUnitConfig>, machine::kMaxFloppyDrives> floppies{
      FloppyUnitConfig{}, std::nullopt, std::nullopt, std::nullopt};
  machine::MachineConfig machine{};
};

// The floppy part of the configuration scheme (units of type none get no drive).
PcConfig PcConfigFrom(const config::Config& config);

class Pc {
 public:
  explicit Pc(const PcConfig& config = {});
  ~Pc();   // flushes the images
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  machine::Machine& machine() { return *machine_; }
  floppy::Upd765& fdc() { return *fdc_; }
  // nullptr when the unit has no drive / no image.
  floppy::FloppyDrive* drive(unsigned unit);
  floppy::ImageFile* image(unsigned unit);

  // Puts an image into a drive (replacing what was there); empty path ejects.
  bool InsertImage(unsigned unit, const std::string& path, const std::vector<floppy::Fault>& faults = {});
  void Eject(unsigned unit);

  // Syncs every image; register it with the program's termination chain.
  void Flush();

  // The program's commands (see ImageFile): with this set, each image
  // begins a command at the first use of its medium, and the program ends
  // it with CommitCommands after each of its own commands.
  void SetCommandOnFirstUse(bool on);
  // Stores the commands' changes of every image; false with the messages
  // of those that could not be stored (they changed nothing).
  bool CommitCommands(std::string& error);
  void DiscardCommands();
  // Problems met while building (an image that could not be used).
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  std::unique_ptr<machine::Machine> machine_;
  std::unique_ptr<floppy::Upd765> fdc_;
  std::array<std::unique_ptr<floppy::FloppyDrive>, machine::kMaxFloppyDrives> drives_;
  std::array<std::unique_ptr<floppy::ImageFile>, machine::kMaxFloppyDrives> images_;
  std::vector<std::string> warnings_;
  bool commandOnFirstUse_ = false;
};

}  // namespace tol::pc
