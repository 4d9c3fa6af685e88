// ls, info and check: what is on a disk, and whether its catalogue holds together.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <span>

#include "platform/floppy/formats/image_format.h"
#include "toldisk/catalogue_check.h"
#include "toldisk/commands.h"
#include "toldisk/disk_access.h"
#include "toldisk/exit_codes.h"
#include "toldisk/json_writer.h"
#include "toldisk/mc_listing.h"
#include "toldisk/names.h"

namespace tol::toldisk {

namespace td = trdisk;

namespace {

// An image and the patterns that follow it on the command line.
struct Listing {
  std::string image;
  std::vector<std::string> patterns;
};

// The first word is an image; a later word is the next image when it has an image
// file's extension, else a pattern for the image before it.
std::vector<Listing> SplitListings(const std::vector<std::string>& words) {
  std::vector<Listing> out;
  for (const std::string& w : words) {
    if (out.empty() || floppy::formats::IsImageName(w))
      out.push_back({w, {}});
    else
      out.back().patterns.push_back(w);
  }
  return out;
}

void JsonEntry(JsonWriter& j, const Listed& l) {
  const td::CatalogueEntry& e = l.entry;
  j.Object()
      .Number("index", l.index)
      .String("name", NameText(e.name))
      .String("type", std::string(1, static_cast<char>(e.type)))
      .Number("start", e.start)
      .Number("length", e.length)
      .Number("sectors", e.sectorCount)
      .Number("track", e.firstTrack)
      .Number("sector", e.firstSector)
      .Bool("deleted", e.IsDeleted())
      .String("arg", DisplayName(e.name, e.type))
      .End();
}

}  // namespace

int Ls(const Options& o) {
  int status = kExitOk;
  const std::vector<Listing> listings = SplitListings(o.words);
  for (std::size_t k = 0; k < listings.size(); ++k) {
    const std::string& path = listings[k].image;
    OpenDisk d(path);
    if (!d.Catalogue()) {
      status = std::max(status, d.failure);
      continue;
    }
    const td::SystemImage img = d.Image();
    const DiskFacts f = FactsOf(d, img);
    std::vector<Listed> files = Entries(img, o.deleted);
    if (!listings[k].patterns.empty()) {
      std::vector<NamePattern> patterns;
      for (const std::string& w : listings[k].patterns) patterns.push_back(ParseNamePattern(w));
      std::vector<bool> used(patterns.size(), false);
      std::erase_if(files, [&](const Listed& l) {
        bool any = false;
        for (std::size_t p = 0; p < patterns.size(); ++p)
          if (Matches(patterns[p], l.entry.name, l.entry.type)) any = used[p] = true;
        return !any;
      });
      for (std::size_t p = 0; p < used.size(); ++p)
        if (!used[p]) {
          Say(path + ": " + listings[k].patterns[p] + ": no such file on the disk");
          status = std::max(status, kExitNotFound);
        }
    }
    const unsigned live = LiveCount(img);
    if (o.mc) {  // the listing of the mc helper
      PrintMcListing(std::cout, d, path);
      continue;
    }
    if (o.json) {
      JsonWriter j;
      j.Object().String("image", path).String("format", f.format).String("label", NameText(f.info.volName)).Array("files");
      for (const Listed& l : files) JsonEntry(j, l);
      j.End()
          .Number("fileCount", live)
          .Number("deletedCount", f.info.deletedCount)
          .Number("freeSectors", f.info.freeSectors)
          .End();
      std::cout << j.Text() << "\n";
      continue;
    }
    if (listings.size() > 1) std::cout << (k ? "\n" : "") << path << ":\n";
    std::cout << "Title: " << Escaped(NameText(f.info.volName)) << "\n";
    for (const Listed& l : files) {
      const td::CatalogueEntry& e = l.entry;
      td::TrName name = e.name;
      if (e.IsDeleted()) name[0] = '~';
      std::string shown = Escaped(std::string(name.begin(), name.end()));
      if (shown.size() < td::kNameBytes) shown.resize(td::kNameBytes, ' ');
      char buf[128];
      std::snprintf(buf, sizeof buf, "%s <%s> %3u", shown.c_str(), Escaped(std::string(1, char(e.type))).c_str(),
                    e.sectorCount);
      std::cout << buf;
      if (o.longForm) {
        std::snprintf(buf, sizeof buf, "  start %5u  length %5u  track %3u sector %2u", e.start, e.length,
                      e.firstTrack, e.firstSector);
        std::cout << buf;
      }
      std::cout << (e.IsDeleted() ? "  (deleted)" : "") << "\n";
    }
    std::cout << live << " File(s)  " << unsigned(f.info.deletedCount) << " Del. File(s)  Free sector "
              << f.info.freeSectors << "\n";
    if (f.missingSectors > 0) Say(path + ": " + MissingText(f));
  }
  return status;
}

int Info(const Options& o) {
  int status = kExitOk;
  for (const std::string& path : o.words) {
    OpenDisk d(path);
    if (!d.Catalogue()) {
      status = std::max(status, d.failure);
      continue;
    }
    const td::SystemImage img = d.Image();
    const DiskFacts f = FactsOf(d, img);
    const unsigned live = LiveCount(img);
    const bool wp = d.session.WriteProtected();
    if (o.json) {
      JsonWriter j;
      j.Object()
          .String("image", path)
          .String("format", f.format)
          .Number("cylinders", f.geometry.cylinders)
          .Number("sides", f.geometry.sides)
          .Number("sectors", f.totalSectors)
          .String("label", NameText(f.info.volName))
          .Number("files", live)
          .Number("deleted", f.info.deletedCount)
          .Number("freeSectors", f.info.freeSectors)
          .Bool("writeProtected", wp)
          .Number("missingSectors", f.missingSectors)
          .End();
      std::cout << j.Text() << "\n";
      continue;
    }
    std::cout << path << ": " << f.format << " image, TR-DOS disk of " << unsigned(f.geometry.cylinders)
              << " cylinders, " << unsigned(f.geometry.sides) << (f.geometry.sides == 1 ? " side" : " sides") << ", "
              << f.totalSectors << " sectors\n"
              << "  label \"" << Escaped(NameText(f.info.volName)) << "\", " << live << " files, "
              << unsigned(f.info.deletedCount) << " deleted, " << f.info.freeSectors << " free sectors"
              << (wp ? ", write-protected" : "") << "\n";
    if (f.missingSectors > 0) std::cout << "  " << MissingText(f) << "\n";
  }
  return status;
}

int Check(const Options& o) {
  int status = kExitOk;
  const bool repair = o.repair;
  for (const std::string& path : o.words) {
    OpenDisk d(path);
    if (d.failure != kExitOk) {
      status = std::max(status, d.failure);
      continue;
    }
    d.session.ClearFailure();
    d.session.vol().Open(kDrive);
    td::SystemImage img = d.Image();
    if (d.session.vol().VolError != td::errOk && d.session.vol().VolError != td::errNotTrdos) {
      if (!d.Catalogue()) status = std::max(status, d.failure);
      continue;
    }
    const CheckReport report = CheckCatalogue(img);
    if (report.notTrdos) {
      std::cout << path << ": " << d.NotTrdosText() << ": " << report.problems.front().text << "\n";
      status = std::max(status, kExitNotTrdos);
      continue;
    }
    std::vector<CheckProblem> problems = report.problems;
    const DiskFacts f = FactsOf(d, img);
    if (f.missingSectors > 0) {
      problems.insert(problems.begin(), {MissingText(f), false});
      for (const Listed& l : Entries(img, false)) {
        const unsigned first = l.entry.FirstLogical(), end = first + l.entry.sectorCount;
        if (end > f.firstMissing)
          problems.push_back({DisplayName(l.entry.name, l.entry.type) + " lies on missing sectors", false});
      }
    }
    if (problems.empty()) {
      std::cout << path << ": clean\n";
      continue;
    }
    const bool canWrite = !d.session.WriteProtected();
    bool left = false;
    for (const CheckProblem& p : problems) {
      std::string note;
      if (p.repairable && repair) note = canWrite ? " (repaired)" : " (not repaired: the image is write-protected)";
      std::cout << path << ": " << p.text << note << "\n";
      left = left || !p.repairable || !repair || !canWrite;
    }
    if (repair && canWrite && RepairCatalogue(img) > 0) {
      // The library writes the repaired system block back through the controller.
      td::TrVol& vol = d.session.vol();
      vol.WriteMemory(vol.TransferBuffer(), img);
      d.session.ClearFailure();
      vol.WriteSectors(kDrive, 0, static_cast<std::uint16_t>(td::kSystemBlockBytes), vol.TransferBuffer());
      if (vol.VolError != td::errOk) {
        status = std::max(status, d.Fail("the repair could not be written"));
        continue;
      }
    }
    if (left) status = std::max(status, kExitProblems);
  }
  return status;
}

}  // namespace tol::toldisk
