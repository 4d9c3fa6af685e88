// What the commands share: an image opened with its catalogue read, the catalogue's
// entries, a file's sectors, messages, and small host-side helpers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toldisk/disk_session.h"
#include "trdisk/trvol/tr_catalogue.h"

namespace tol::toldisk {

using Bytes = std::vector<std::uint8_t>;
inline constexpr std::uint8_t kDrive = DiskSession::kDrive;
inline constexpr std::uint16_t kPieceBytes = trdisk::kTrackBytes;  // the transfer buffer holds one track

// A message on stderr: "toldisk: TEXT".
void Say(const std::string& text);
bool IsDirectory(const std::string& path);
bool Exists(const std::string& path);

// An image opened and its catalogue read, or the exit status that says why not.
struct OpenDisk {
  DiskSession session;
  int failure = 0;

  explicit OpenDisk(const std::string& path, bool mustExist = true);
  // Reads the catalogue; false (and failure set) when there is no TR-DOS disk.
  bool Catalogue();
  trdisk::SystemImage Image();
  // Fails the command with the last volume error; it changes nothing.
  int Fail(const std::string& what);
  // Closes the volume, writing the changed catalogue; `status`, or worse when the
  // catalogue could not be written (said, and the command changes nothing).
  int CloseWritten(int status);
  // "not a TR-DOS disk (FDI image: 81 cylinders, ...)" for a disk the volume module
  // did not take.
  std::string NotTrdosText();
};

struct Listed {
  std::uint16_t index;
  trdisk::CatalogueEntry entry;
};

// The catalogue's entries up to the file count (and the end marker).
std::vector<Listed> Entries(const trdisk::SystemImage& img, bool withDeleted);
unsigned LiveCount(const trdisk::SystemImage& img);
// The live files of `d` that the name patterns match, each once, in the order the
// patterns find them; a pattern that matches nothing is said and sets `status` to
// kExitNotFound.
std::vector<Listed> FilesNamed(OpenDisk& d, const std::vector<std::string>& patterns, int& status);

struct DiskFacts {
  std::string format;
  trdos::Geometry geometry;
  trdisk::DiskInfo info;
  unsigned totalSectors = 0;
  unsigned missingSectors = 0;     // of the TR-DOS layout, not on the medium
  unsigned firstMissing = 0;
  std::uint64_t fileBytes = 0;
  std::uint64_t layoutBytes = 0;   // what a .trd of this geometry holds
};
DiskFacts FactsOf(OpenDisk& d, const trdisk::SystemImage& img);
// "the image is cut short: ..." when sectors of the layout are missing, else empty.
std::string MissingText(const DiskFacts& f);

// The bytes of a file taken out as a plain file, from its sectors (`body`): what
// its length field covers (for BASIC, with the variables). A length field of 0
// takes all the sectors, except for one sector of zero bytes, which is how an
// empty file is stored. `note` says where the sectors and the length disagree.
std::size_t PlainBytes(const trdisk::CatalogueEntry& e, const Bytes& body, std::string* note = nullptr);

// All sectors of a file.
bool ReadBody(OpenDisk& d, const Listed& f, Bytes& body);

// Makes a file of `head`'s name and type and fields and writes `data` into it (an
// empty file gets one sector of zero bytes). The exit status; a failure is said, and
// the catalogue keeps what it had (the data went to free space only).
int WriteNewFile(OpenDisk& d, const trdisk::EntryHead& head, const Bytes& data);

// A decimal or 0x-hexadecimal number, the whole text.
std::optional<long> Number(const std::string& text);

}  // namespace tol::toldisk
