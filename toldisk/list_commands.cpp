#include "toldisk/commands.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <span>

#include "toldisk/disk_access.h"
#include "toldisk/exit_codes.h"
#include "toldisk/mc_listing.h"
#include "toldisk/names.h"
#include "toldisk/catalogue_check.h"

namespace tol::toldisk {

namespace td = trdisk;

int Ls(const Options& o) {
  int status = kExitOk;
  const bool json = o.Flag("json"), deleted = o.Flag("deleted"), longForm = o.Flag("long");
  const bool several = o.words.size() > 1;
  for (std::size_t k = 0; k < o.words.size(); ++k) {
    const std::string& path = o.words[k];
    OpenDisk d(path);
    if (!d.Catalogue()) {
      status = std::max(status, d.failure);
      continue;
    }
    const td::SystemImage img = d.Image();
    const DiskFacts f = FactsOf(path, img);
    const std::vector<Listed> files = Entries(img, deleted);
    const unsigned live = LiveCount(img);
    if (o.Flag("mc")) {  // the listing of the mc helper
      PrintMcListing(std::cout, path, img, d.session.pc().drive(kDrive)->WriteProtected());
      continue;
    }
    if (json) {
      std::string s = "{\"image\":" + Json(path) + ",\"format\":\"" + f.format + "\",\"label\":" +
                      Json(NameText(f.info.volName)) + ",\"files\":[";
      for (std::size_t i = 0; i < files.size(); ++i) {
        const td::CatalogueEntry& e = files[i].entry;
        s += (i ? "," : "");
        s += "{\"index\":" + std::to_string(files[i].index) + ",\"name\":" + Json(NameText(e.name)) +
             ",\"type\":" + Json(std::string(1, static_cast<char>(e.type))) + ",\"start\":" + std::to_string(e.start) +
             ",\"length\":" + std::to_string(e.length) + ",\"sectors\":" + std::to_string(e.sectorCount) +
             ",\"track\":" + std::to_string(e.firstTrack) + ",\"sector\":" + std::to_string(e.firstSector) +
             ",\"deleted\":" + (e.IsDeleted() ? "true" : "false") + "}";
      }
      s += "],\"fileCount\":" + std::to_string(live) + ",\"deletedCount\":" + std::to_string(f.info.deletedCount) +
           ",\"freeSectors\":" + std::to_string(f.info.freeSectors) + "}";
      std::cout << s << "\n";
      continue;
    }
    if (several) std::cout << (k ? "\n" : "") << path << ":\n";
    std::cout << "Title: " << NameText(f.info.volName) << "\n";
    for (const Listed& l : files) {
      const td::CatalogueEntry& e = l.entry;
      char buf[128];
      std::string name(e.name.begin(), e.name.end());
      if (e.IsDeleted()) name[0] = '~';
      std::snprintf(buf, sizeof buf, "%-8s <%c> %3u", name.c_str(), e.type >= 0x20 && e.type < 0x7F ? e.type : '?', e.sectorCount);
      std::cout << buf;
      if (longForm) {
        std::snprintf(buf, sizeof buf, "  start %5u  length %5u  track %3u sector %2u", e.start, e.length,
                      e.firstTrack, e.firstSector);
        std::cout << buf;
      }
      std::cout << (e.IsDeleted() ? "  (deleted)" : "") << "\n";
    }
    std::cout << live << " File(s)  " << unsigned(f.info.deletedCount) << " Del. File(s)  Free sector "
              << f.info.freeSectors << "\n";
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
    const DiskFacts f = FactsOf(path, img);
    const unsigned live = LiveCount(img);
    if (o.Flag("json")) {
      std::cout << "{\"image\":" << Json(path) << ",\"format\":\"" << f.format << "\",\"cylinders\":"
                << unsigned(f.geometry.cylinders) << ",\"sides\":" << unsigned(f.geometry.sides)
                << ",\"sectors\":" << f.totalSectors << ",\"label\":" << Json(NameText(f.info.volName))
                << ",\"files\":" << live << ",\"deleted\":" << unsigned(f.info.deletedCount)
                << ",\"freeSectors\":" << f.info.freeSectors << ",\"writeProtected\":"
                << (d.session.pc().drive(kDrive)->WriteProtected() ? "true" : "false") << "}\n";
      continue;
    }
    std::cout << path << ": " << f.format << " image, TR-DOS disk of " << unsigned(f.geometry.cylinders)
              << " cylinders, " << unsigned(f.geometry.sides) << (f.geometry.sides == 1 ? " side" : " sides") << ", "
              << f.totalSectors << " sectors\n"
              << "  label \"" << NameText(f.info.volName) << "\", " << live << " files, "
              << unsigned(f.info.deletedCount) << " deleted, " << f.info.freeSectors << " free sectors"
              << (d.session.pc().drive(kDrive)->WriteProtected() ? ", write-protected" : "") << "\n";
  }
  return status;
}

int Check(const Options& o) {
  int status = kExitOk;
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
      status = std::max(status, d.Fail("the catalogue cannot be read"));
      continue;
    }
    const CheckReport report = CheckCatalogue(img);
    if (report.notTrdos) {
      std::cout << path << ": not a TR-DOS disk: " << report.problems.front().text << "\n";
      status = std::max(status, kExitNotTrdos);
      continue;
    }
    if (report.problems.empty()) {
      std::cout << path << ": clean\n";
      continue;
    }
    bool left = false;
    for (const CheckProblem& p : report.problems) {
      std::cout << path << ": " << p.text << (p.repairable && o.Flag("repair") ? " (repaired)" : "") << "\n";
      left = left || !p.repairable || !o.Flag("repair");
    }
    if (o.Flag("repair") && RepairCatalogue(img) > 0) {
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
