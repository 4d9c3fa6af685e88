#include "toldisk/commands.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <span>

#include "toldisk/disk_access.h"
#include "toldisk/exit_codes.h"
#include "toldisk/names.h"


namespace tol::toldisk {

namespace td = trdisk;

int Rm(const Options& o) {
  OpenDisk d(o.words[0]);
  if (!d.Catalogue()) return d.failure;
  td::TrVol& vol = d.session.vol();
  int status = kExitOk;
  for (std::size_t k = 1; k < o.words.size(); ++k) {
    const NamePattern p = ParseNamePattern(o.words[k]);
    const std::vector<Listed> files = Entries(d.Image(), false);
    bool any = false;
    for (const Listed& l : files) {
      if (!Matches(p, l.entry.name, l.entry.type)) continue;
      any = true;
      d.session.ClearFailure();
      vol.DeleteFile(l.entry.name, l.entry.type);
      if (vol.VolError != td::errOk) status = std::max(status, d.Fail(DisplayName(l.entry.name, l.entry.type)));
    }
    if (!any) {
      Say(o.words[0] + ": " + o.words[k] + ": no such file on the disk");
      status = std::max(status, kExitNotFound);
    }
  }
  d.session.ClearFailure();
  vol.Close(true);
  if (vol.VolError != td::errOk) status = std::max(status, d.Fail("the catalogue could not be written"));
  return status;
}

int Mv(const Options& o) {
  if (o.words.size() != 3) {
    Say("mv takes an image, the old name and the new name");
    return kExitUsage;
  }
  td::TrName oldName, newName;
  std::uint8_t type = 0, newType = 0;
  if (!ParseExactName(o.words[1], oldName, type)) {
    Say(o.words[1] + ": give the file as NAME.T, without wildcards");
    return kExitUsage;
  }
  const NamePattern np = ParseNamePattern(o.words[2]);
  if (np.name.empty() || np.name.size() > td::kNameBytes || np.name.find_first_of("*?") != std::string::npos) {
    Say(o.words[2] + ": a TR-DOS name has 1 to 8 characters");
    return kExitUsage;
  }
  newName = td::PadName(np.name);
  newType = np.type ? static_cast<std::uint8_t>(*np.type) : type;
  if (newType != type) {
    Say("mv keeps the file's type");
    return kExitUsage;
  }
  OpenDisk d(o.words[0]);
  if (!d.Catalogue()) return d.failure;
  td::TrVol& vol = d.session.vol();
  if (vol.FindFile(oldName, type) == td::kNoIndex) {
    Say(o.words[0] + ": " + o.words[1] + ": no such file on the disk");
    return kExitNotFound;
  }
  if (vol.FindFile(newName, type) != td::kNoIndex) {
    Say(o.words[0] + ": " + DisplayName(newName, type) + " is already on the disk");
    return kExitExists;
  }
  d.session.ClearFailure();
  vol.RenameFile(oldName, newName, type);
  if (vol.VolError != td::errOk) return d.Fail(o.words[1]);
  vol.Close(true);
  if (vol.VolError != td::errOk) return d.Fail("the catalogue could not be written");
  return kExitOk;
}

int Squeeze(const Options& o) {
  OpenDisk d(o.words[0]);
  if (!d.Catalogue()) return d.failure;
  td::TrVol& vol = d.session.vol();
  d.session.ClearFailure();
  vol.Squeeze();
  if (vol.VolError != td::errOk) {
    const int status = d.Fail("squeeze");
    vol.Close(true);  // whatever moved is in the catalogue already
    return status;
  }
  vol.Close(true);
  if (vol.VolError != td::errOk) return d.Fail("the catalogue could not be written");
  return kExitOk;
}

}  // namespace tol::toldisk
