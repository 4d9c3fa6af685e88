#include "tolfmt/disk_contents.h"

#include <vector>

#include "platform/floppy/disk.h"
#include "platform/floppy/formats/trdos_disk.h"
#include "platform/trdos/trdos_format.h"

namespace tol::tolfmt {
namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;

// The label as it reads on a terminal: control bytes shown as '?'.
std::string Shown(const std::uint8_t* bytes, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i)
    text += bytes[i] < kFirstPrintable || bytes[i] == kDelete ? '?' : static_cast<char>(bytes[i]);
  return text;
}

std::string Count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string DiskContents(const floppy::Disk& disk) {
  const floppy::Track* first = disk.track(0, 0);
  if (first == nullptr || !first->formatted || disk.writeProtected()) return {};  // nothing will be erased
  const floppy::formats::DiskSectors sectors(disk, {});
  const trdos::TrdosView view(sectors);
  std::vector<trdos::CatalogueFile> files;
  std::string why;
  const std::span<const uint8_t> info = view.Bytes(trdos::kInfoSector);
  if (info.empty() || info[trdos::kInfoTrdosId] != trdos::kTrdosId ||
      trdos::DiskTypeOfByte(info[trdos::kInfoDiskType]).code == 0 || !view.Files(files, why))
    return "has no TR-DOS catalogue: formatting erases what it holds";
  std::size_t deleted = 0;
  for (const auto& f : files) deleted += f.deleted ? 1 : 0;
  if (files.empty()) return {};
  std::string text = "holds " + Count(files.size() - deleted, "file", "files");
  if (deleted != 0) text += " (and " + std::to_string(deleted) + " deleted)";
  return text + ", label \"" + Shown(info.data() + trdos::kInfoVolName, trdos::kNameBytes) +
         "\": formatting erases them";
}

}  // namespace tol::tolfmt
