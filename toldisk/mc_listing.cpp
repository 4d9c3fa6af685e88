#include "toldisk/mc_listing.h"

#include <sys/stat.h>

#include <cstdio>

#include "toldisk/disk_access.h"
#include "toldisk/names.h"

namespace tol::toldisk {

namespace {

// The name as the listing carries it: NAME.T as the commands take it back, exactly.
// DisplayName escapes the bytes outside 20h-7Eh and the backslash; a name in the listing
// must not hold a path separator nor wildcards, nor start with a blank (mc drops it).
std::string ListedName(const trdisk::CatalogueEntry& e) {
  const std::string shown = DisplayName(e.name, e.type);
  std::string name;
  bool leading = true;
  for (const char c : shown) {
    leading = leading && c == ' ';
    if (c == '/' || c == '*' || c == '?' || leading) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
      name += escape;
    } else {
      name += c;
    }
  }
  return name;
}

}  // namespace

void PrintMcListing(std::ostream& out, OpenDisk& d, const std::string& imagePath) {
  struct stat st {};
  if (::stat(imagePath.c_str(), &st) != 0) st.st_uid = st.st_gid = 0;
  const bool writeProtected = d.session.pc().drive(kDrive)->WriteProtected();
  for (const Listed& l : Entries(d.Image(), false)) {
    // The size as get takes the file out; only a file of one sector and a length field
    // of 0 (empty, or a whole sector) needs its data for that.
    Bytes body(std::size_t(l.entry.sectorCount) * trdisk::kSectorBytes, 0);
    if (l.entry.sectorCount == 1 && !ReadBody(d, l, body)) body.assign(trdisk::kSectorBytes, 0xFF);
    char head[96];
    std::snprintf(head, sizeof head, "%s 1 %u %u %zu 01-01-1980 00:00 ", writeProtected ? "-r--r--r--" : "-rw-r--r--",
                  static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid), PlainBytes(l.entry, body));
    out << head << ListedName(l.entry) << "\n";
  }
}

}  // namespace tol::toldisk
