#include "toldisk/commands.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <span>

#include "toldisk/disk_access.h"
#include "toldisk/file_view_output.h"
#include "toldisk/exit_codes.h"
#include "toldisk/names.h"
#include "platform/floppy/formats/convert.h"
#include "platform/floppy/image_file.h"
#include "toldisk/medium_facts.h"
#include "trdisk/viewers/file_view.h"

namespace tol::toldisk {

namespace td = trdisk;

namespace {

bool HoldsData(const floppy::Disk& disk) {
  for (unsigned m = 0; m < disk.cylinders(); ++m)
    for (unsigned side = 0; side < floppy::Disk::kSides; ++side)
      for (const floppy::Sector& s : disk.track(m, side)->sectors)
        if (!s.noDataMark && std::any_of(s.data.begin(), s.data.end(), [](std::uint8_t b) { return b != 0; })) return true;
  return false;
}

}  // namespace

int Format(const Options& o) {
  struct GeometryWord {
    const char* word;
    std::uint8_t cylinders, sides, typeByte;
  };
  static constexpr GeometryWord kGeometries[] = {
      {"80D", 80, 2, td::kTypeByte80x2}, {"40D", 40, 2, td::kTypeByte40x2},
      {"80S", 80, 1, td::kTypeByte80x1}, {"40S", 40, 1, td::kTypeByte40x1}};
  const std::string word = o.geometry.value_or("80D");
  const GeometryWord* g = nullptr;
  for (const auto& k : kGeometries)
    if (word == k.word) g = &k;
  if (g == nullptr) {
    Say("--geometry: one of 80D, 40D, 80S, 40S");
    return kExitUsage;
  }
  const std::string label = DecodeText(o.label.value_or(""));
  if (label.size() > td::kNameBytes) {
    Say("--label: at most 8 characters");
    return kExitUsage;
  }
  OpenDisk d(o.words[0], false);
  if (d.failure != kExitOk) return d.failure;
  td::TrVol& vol = d.session.vol();
  floppy::ImageFile* image = d.session.pc().image(kDrive);
  const std::string format = image ? image->formatName() : "TRD";
  if (format == "SCL" || format == "TD0") {
    Say(o.words[0] + ": an " + format + " file cannot be formatted (" +
        (format == "SCL" ? "it holds files, not tracks" : "TD0 images are read only") +
        "); format makes TRD, FDI and UDI images");
    return kExitUsage;
  }
  if (!o.force && image != nullptr) {
    // Formatting wipes the disk: only an empty one without a word.
    d.session.ClearFailure();
    vol.Open(kDrive);
    std::string holds;
    if (vol.VolError == td::errOk) {
      const td::SystemImage img = d.Image();
      const unsigned live = LiveCount(img), entries = static_cast<unsigned>(Entries(img, true).size());
      if (entries > 0)
        holds = std::to_string(live) + (live == 1 ? " file" : " files") +
                (entries > live ? " and " + std::to_string(entries - live) + " deleted" : "");
    } else if (HoldsData(image->disk())) {
      holds = "a disk that is not a TR-DOS disk, with data on it";
    }
    vol.Close(false);
    if (!holds.empty()) {
      Say(o.words[0] + ": holds " + holds + "; --force formats it all the same");
      return kExitProblems;
    }
  }
  // A 40-cylinder disk in the 80-track drive: the driver steps twice per cylinder.
  d.session.fdc().FdcDoubleStep = g->cylinders == 40 ? 1 : 0;
  unsigned bad = 0;
  for (std::uint8_t c = 0; c < g->cylinders; ++c) {
    for (std::uint8_t h = 0; h < g->sides; ++h) {
      d.session.ClearFailure();
      vol.FormatTrack(kDrive, td::kKindHighCapacity, c, h);
      if (vol.VolError != td::errOk) return d.Fail("cylinder " + std::to_string(c) + " side " + std::to_string(h) + " cannot be formatted");
      vol.VerifyTrack(kDrive, td::kKindHighCapacity, c, h);
      if (vol.VolError != td::errOk) {
        ++bad;
        Say(o.words[0] + ": cylinder " + std::to_string(c) + " side " + std::to_string(h) + " does not verify");
      }
    }
  }
  vol.BuildNewVolume(g->typeByte, label);
  d.session.ClearFailure();
  vol.WriteTrack(kDrive, td::kKindHighCapacity, 0, 0);
  if (vol.VolError != td::errOk) return d.Fail("the catalogue track cannot be written");
  if (bad > 0) {
    Say(o.words[0] + ": " + std::to_string(bad) + " bad tracks");
    return kExitProblems;
  }
  return kExitOk;
}

int View(const Options& o) {
  OpenDisk d(o.words[0]);
  if (!d.Catalogue()) return d.failure;
  const NamePattern p = ParseNamePattern(o.words[1]);
  const std::vector<Listed> files = Entries(d.Image(), false);
  auto it = std::find_if(files.begin(), files.end(), [&](const Listed& l) { return Matches(p, l.entry.name, l.entry.type); });
  if (it == files.end()) {
    Say(o.words[0] + ": " + o.words[1] + ": no such file on the disk");
    return kExitNotFound;
  }
  Bytes body;
  if (!ReadBody(d, *it, body)) return d.Fail(o.words[1]);
  const td::CatalogueEntry& e = it->entry;
  const Bytes data(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(PlainBytes(e, body)));
  return ShowFileBytes(o, o.words[1], e.Head(), body, data, AutoStartWords::disk);
}

int Convert(const Options& o) {
  if (o.words.size() != 2) {
    Say("convert takes the image to read and the image to write");
    return kExitUsage;
  }
  namespace ff = floppy::formats;
  const std::string& in = o.words[0];
  const std::string& out = o.words[1];
  if (!Exists(in)) {
    Say(in + ": no such image file");
    return kExitNotFound;
  }
  const std::optional<ff::ImageFormat> to = ff::FormatByExtension(out);
  if (!to || !ff::Writable(*to)) {
    Say(out + ": " + (to ? std::string(ff::FormatName(*to)) + " images are read only"
                         : std::string("its extension names no image format")) +
        "; convert writes .trd, .scl, .fdi and .udi");
    return kExitUsage;
  }
  if (Exists(out) && !o.force) {
    Say(out + ": exists; --force replaces it");
    return kExitExists;
  }
  {
    // Only a TR-DOS disk converts: anything else would give an image nothing opens.
    OpenDisk d(in);
    if (d.failure != kExitOk) return d.failure;
    d.session.ClearFailure();
    d.session.vol().Open(kDrive);
    floppy::ImageFile* image = d.session.pc().image(kDrive);
    if (d.session.vol().VolError == td::errNotTrdos || (image != nullptr && !DescribeMedium(image->disk()).systemTrack)) {
      Say(in + ": " + d.NotTrdosText() + ": nothing converted");
      return kExitNotTrdos;
    }
    d.session.vol().Close(false);
  }
  const floppy::formats::ConversionResult r = ff::ConvertImageFile(in, out, o.force);
  for (const std::string& loss : r.losses) Say(out + (r.written ? ": dropped: " : ": would drop: ") + loss);
  if (!r.written) {
    if (!r.error.empty()) Say(r.error);
    if (!r.losses.empty()) {
      Say("nothing written; --force converts all the same");
      return kExitProblems;
    }
    return kExitNotTrdos;
  }
  return kExitOk;
}

}  // namespace tol::toldisk