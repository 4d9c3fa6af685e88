// Any bytes as the start of a PC file and as a TR-DOS catalogue entry: recognition never
// reads past the input, a recognised header encodes back to the same bytes, and the name
// offered for the archive file is always one valid DOS name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tolvar/dos_names.h"
#include "tolvar/panel_format.h"
#include "trdisk/archive/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace td = tol::trdisk;
  const std::span<const std::uint8_t> bytes(data, size);
  const td::ArchiveCheck check = td::CheckArchiveHeader(bytes);
  if (auto h = td::ReadArchiveHeader(bytes)) {
    if (check != td::ArchiveCheck::archiveOk || h->dataSize > td::kArchiveMaxDataSize) std::abort();
    const auto again = td::EncodeArchiveHeader(*h);
    for (std::size_t i = 0; i < td::kArchiveHeaderSize; ++i)
      if (again[i] != data[i]) std::abort();
  }
  if (size >= td::kArchiveEntryHeadSize) {
    td::EntryHead head;
    for (std::size_t i = 0; i < td::kNameBytes; ++i) head.name[i] = data[i];
    head.type = data[8];
    head.start = static_cast<std::uint16_t>(data[9] | (data[10] << 8));
    head.length = static_cast<std::uint16_t>(data[11] | (data[12] << 8));
    const std::string offered = tol::tolvar::OfferedArchiveName(head.name, head.type);
    const std::size_t dot = offered.find('.');
    if (dot == 0 || dot == std::string::npos || offered.compare(dot, 2, ".$") != 0 || dot > 8 ||
        offered.size() != dot + 3)
      std::abort();
    for (std::size_t i = 0; i < offered.size(); ++i)
      if (i != dot && tol::tolvar::IsBadDosNameChar(static_cast<std::uint8_t>(offered[i]))) std::abort();
    if (tol::tolvar::TrLineText(head).size() != tol::tolvar::kTrInnerWidth) std::abort();
  }
  return 0;
}
