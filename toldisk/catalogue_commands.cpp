// rm, mv, label, undelete and squeeze: changes of the catalogue.
#include <algorithm>
#include <iostream>

#include "toldisk/commands.h"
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
    // A wildcard removes every file it matches; a plain name the first, as TR-DOS finds it.
    const bool all = NameHasWildcards(p) || p.typeWildcard;
    unsigned removed = 0, left = 0;
    for (const Listed& l : Entries(d.Image(), false)) {
      if (!Matches(p, l.entry.name, l.entry.type)) continue;
      if (removed > 0 && !all) {
        ++left;
        continue;
      }
      d.session.ClearFailure();
      vol.DeleteEntry(l.index);
      if (vol.VolError != td::errOk) {
        status = std::max(status, d.Fail(DisplayName(l.entry.name, l.entry.type)));
        break;
      }
      ++removed;
    }
    if (removed == 0 && status == kExitOk) {
      Say(o.words[0] + ": " + o.words[k] + ": no such file on the disk");
      status = std::max(status, kExitNotFound);
    }
    if (left > 0)
      Say(o.words[0] + ": " + o.words[k] + ": the first file of that name is removed; " + std::to_string(left) +
          " more stay (a wildcard removes them all)");
  }
  return d.CloseWritten(status);
}

// The one live file a name without wildcards means: its type given, the first of
// that name and type (as TR-DOS finds it); without a type, the only file of that name.
std::optional<Listed> OneFile(OpenDisk& d, const std::string& word, int& status) {
  const NamePattern p = ParseNamePattern(word);
  td::TrName exact;
  if (!ExactName(p, exact)) {
    Say(word + ": give one file, NAME.T or a name without wildcards");
    status = kExitUsage;
    return std::nullopt;
  }
  std::vector<Listed> found;
  for (const Listed& l : Entries(d.Image(), false))
    if (Matches(p, l.entry.name, l.entry.type)) found.push_back(l);
  if (found.empty()) {
    Say(d.session.path() + ": " + word + ": no such file on the disk");
    status = kExitNotFound;
    return std::nullopt;
  }
  if (!p.type && std::any_of(found.begin(), found.end(), [&](const Listed& l) { return l.entry.type != found[0].entry.type; })) {
    std::string list;
    for (const Listed& l : found) list += (list.empty() ? "" : ", ") + DisplayName(l.entry.name, l.entry.type);
    Say(d.session.path() + ": " + word + ": several files of that name (" + list + "): give the type");
    status = kExitUsage;
    return std::nullopt;
  }
  return found[0];
}

int Mv(const Options& o) {
  if (o.words.size() != 3) {
    Say("mv takes an image, the old name and the new name");
    return kExitUsage;
  }
  const NamePattern np = ParseNamePattern(o.words[2]);
  td::TrName newName;
  if (!ExactName(np, newName)) {
    Say(o.words[2] + ": a TR-DOS name has 1 to 8 characters, without wildcards");
    return kExitUsage;
  }
  OpenDisk d(o.words[0]);
  if (!d.Catalogue()) return d.failure;
  int status = kExitOk;
  const std::optional<Listed> f = OneFile(d, o.words[1], status);
  if (!f) return status;
  const std::uint8_t newType = np.type.value_or(f->entry.type);
  td::TrVol& vol = d.session.vol();
  const std::uint16_t taken = vol.FindFile(newName, newType);
  if (taken != td::kNoIndex && taken != f->index) {
    Say(o.words[0] + ": " + DisplayName(newName, newType) + " is already on the disk");
    return kExitExists;
  }
  d.session.ClearFailure();
  vol.RenameEntry(f->index, newName, newType);
  if (vol.VolError != td::errOk) return d.Fail(o.words[1]);
  return d.CloseWritten(kExitOk);
}

int Label(const Options& o) {
  if (o.words.size() != 2) {
    Say("label takes an image and the new label");
    return kExitUsage;
  }
  const std::string bytes = DecodeText(o.words[1]);
  if (bytes.size() > td::kNameBytes) {
    Say(o.words[1] + ": a disk label has at most 8 characters");
    return kExitUsage;
  }
  td::TrName label;
  label.fill(td::kNamePad);
  std::copy(bytes.begin(), bytes.end(), label.begin());
  OpenDisk d(o.words[0]);
  if (!d.Catalogue()) return d.failure;
  d.session.vol().SetLabel(label);
  return d.CloseWritten(kExitOk);
}

int Undelete(const Options& o) {
  OpenDisk d(o.words[0]);
  if (!d.Catalogue()) return d.failure;
  td::TrVol& vol = d.session.vol();
  int status = kExitOk;
  for (std::size_t k = 1; k < o.words.size(); ++k) {
    const std::string& word = o.words[k];
    const NamePattern p = ParseNamePattern(word);
    td::TrName name;
    if (!ExactName(p, name)) {
      Say(word + ": give the name the file had, NAME.T (the deleted mark took its first character)");
      status = std::max(status, kExitUsage);
      continue;
    }
    const td::SystemImage img = d.Image();
    const std::vector<Listed> all = Entries(img, true);
    const unsigned firstFree = td::InfoOf(img).FirstFreeLogical();
    std::optional<Listed> chosen;
    std::string refusal;
    for (const Listed& l : all) {
      const td::CatalogueEntry& e = l.entry;
      if (!e.IsDeleted() || !std::equal(name.begin() + 1, name.end(), e.name.begin() + 1) || (p.type && *p.type != e.type))
        continue;
      // Its sectors must still be its own: no live file over them, none taken by a new file.
      const unsigned first = e.FirstLogical(), end = first + e.sectorCount;
      std::string owner;
      for (const Listed& other : all)
        if (!other.entry.IsDeleted() && first < unsigned(other.entry.FirstLogical()) + other.entry.sectorCount &&
            other.entry.FirstLogical() < end)
          owner = DisplayName(other.entry.name, other.entry.type);
      if (!owner.empty()) {
        refusal = "its sectors now hold " + owner;
      } else if (end > firstFree) {
        refusal = "its sectors lie in the free space, where a new file may have been written";
      } else {
        chosen = l;
        break;
      }
    }
    if (!chosen) {
      if (refusal.empty()) {
        Say(o.words[0] + ": " + word + ": no deleted file of that name (a squeeze removes deleted files for good)");
        status = std::max(status, kExitNotFound);
      } else {
        Say(o.words[0] + ": " + word + ": cannot be brought back: " + refusal);
        status = std::max(status, kExitProblems);
      }
      continue;
    }
    if (vol.FindFile(name, chosen->entry.type) != td::kNoIndex) {
      Say(o.words[0] + ": " + DisplayName(name, chosen->entry.type) + " is already on the disk (rename it first)");
      status = std::max(status, kExitExists);
      continue;
    }
    vol.UndeleteEntry(chosen->index, name[0]);
    if (vol.VolError != td::errOk) status = std::max(status, d.Fail(word));
  }
  return d.CloseWritten(status);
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
  return d.CloseWritten(kExitOk);
}

}  // namespace tol::toldisk
