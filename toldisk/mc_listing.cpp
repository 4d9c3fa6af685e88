#include "toldisk/mc_listing.h"

#include <sys/stat.h>

#include <cstdio>

#include "toldisk/disk_access.h"
#include "toldisk/names.h"

namespace tol::toldisk {

namespace {

// The name as the listing carries it: NAME.T with the bytes it cannot carry as ?.
std::string ListedName(const trdisk::CatalogueEntry& e) {
  std::string name = DisplayName(e.name, e.type);
  bool leading = true;
  for (char& c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '/' || b < 0x20 || b == 0x7F || (leading && b == ' ')) c = '?';
    leading = leading && b == ' ';
  }
  return name;
}

}  // namespace

void PrintMcListing(std::ostream& out, const std::string& imagePath, const trdisk::SystemImage& img,
                    bool writeProtected) {
  struct stat st {};
  if (::stat(imagePath.c_str(), &st) != 0) st.st_uid = st.st_gid = 0;
  for (const Listed& l : Entries(img, false)) {
    char head[96];
    std::snprintf(head, sizeof head, "%s 1 %u %u %zu 01-01-1980 00:00 ", writeProtected ? "-r--r--r--" : "-rw-r--r--",
                  static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid), PlainBytes(l.entry));
    out << head << ListedName(l.entry) << "\n";
  }
}

}  // namespace tol::toldisk
