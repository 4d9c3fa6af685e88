#include "toldisk/tape_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>

#include "platform/floppy/formats/convert.h"
#include "platform/tape/tape.h"
#include "platform/tape/tape_listing.h"
#include "platform/tape/tape_writer.h"
#include "toldisk/disk_access.h"
#include "toldisk/file_view_output.h"
#include "toldisk/disk_session.h"
#include "toldisk/host_files.h"
#include "toldisk/exit_codes.h"
#include "toldisk/names.h"
#include "trdisk/tapedisk/tape_files.h"
#include "trdisk/tapedisk/tape_loader.h"
#include "trdisk/trvol/tr_catalogue.h"
#include "trdisk/viewers/file_view.h"

namespace tol::toldisk {
namespace {

namespace td = trdisk;
namespace tp = tape;
constexpr std::size_t kHeadBytes = tp::kTzxSignatureBytes;
const td::TrName kBootName = td::PadName("boot");

bool ReadHost(const std::string& path, Bytes& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The tape's file name without its folder and extension.
std::string Stem(const std::string& path) {
  std::string s = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = s.rfind('.');
  if (dot != std::string::npos && dot > 0) s.resize(dot);
  return s;
}

// Names are bytes of the Spectrum's character set, written as toldisk writes every name
// (bytes outside 20h-7Eh as \xHH), so that they can be typed back.
std::string Shown(const td::TrName& n) { return Escaped(std::string(n.begin(), n.end())); }

using toldisk::Json;  // beside the overload for header names
std::string Json(const tp::HeaderName& n) { return Json(std::string_view(reinterpret_cast<const char*>(n.data()), n.size())); }

// A tape read whole, or the exit status that says why not (the message is out).
struct LoadedTape {
  tp::Tape tape;
  tp::TapeFiles files;
  int failure = kExitOk;
};

LoadedTape LoadTape(const std::string& path) {
  LoadedTape t;
  Bytes bytes;
  if (!ReadHost(path, bytes)) {
    Say(path + (Exists(path) ? ": cannot be read" : ": no such tape file"));
    t.failure = Exists(path) ? kExitHostError : kExitNotFound;
    return t;
  }
  const auto format = tp::TapeFormatOf(path, bytes);
  std::string error;
  if (!format || !tp::ReadTape(bytes, *format, t.tape, error)) {
    Say(path + ": not a tape that can be read: " + (format ? error : "neither TAP nor TZX"));
    t.failure = kExitNotTrdos;
    return t;
  }
  t.files = tp::FilesOf(t.tape);
  return t;
}

std::string BlockJson(std::size_t i, const tp::Block& b) {
  std::string s = "{\"index\":" + std::to_string(i) + ",\"offset\":" + std::to_string(b.offset);
  if (b.kind == tp::BlockKind::other) {
    s += ",\"kind\":\"other\",\"id\":" + std::to_string(b.id) + ",\"name\":" + Json(tp::TzxBlockName(b.id)) +
         ",\"bytes\":" + std::to_string(b.bodyBytes);
    if (!b.texts.empty()) {
      s += ",\"texts\":[";
      for (std::size_t k = 0; k < b.texts.size(); ++k)
        s += std::string(k ? "," : "") + "{\"label\":" + Json(b.texts[k].label) + ",\"text\":" + Json(b.texts[k].text) + "}";
      s += "]";
    }
    return s + "}";
  }
  s += std::string(",\"kind\":\"") + tp::BlockKindWord(b) + "\"";
  if (b.id != 0) s += ",\"id\":" + std::to_string(b.id);
  s += ",\"bytes\":" + std::to_string(b.data.size());
  if (!b.data.empty()) s += ",\"flag\":" + std::to_string(b.data[0]);
  s += std::string(",\"checksumOk\":") + (b.ChecksumOk() ? "true" : "false");
  if (const auto h = b.Header()) {
    s += ",\"header\":{\"type\":" + Json(tp::HeaderTypeName(h->type)) + ",\"name\":" + Json(h->name) +
         ",\"length\":" + std::to_string(h->dataLength) + ",\"param1\":" + std::to_string(h->param1) +
         ",\"param2\":" + std::to_string(h->param2) + "}";
  }
  return s + "}";
}

int LsOneTape(const std::string& path, bool json, bool several, bool first) {
  const LoadedTape t = LoadTape(path);
  if (t.failure != kExitOk) return t.failure;
  const tp::Tape& tape = t.tape;
  if (json) {
    std::string s = "{\"tape\":" + Json(path) + ",\"format\":\"" + (tape.format == tp::TapeFormat::tap ? "TAP" : "TZX") + "\"";
    if (tape.format == tp::TapeFormat::tzx) {
      char v[16];
      std::snprintf(v, sizeof v, "%u.%02u", tape.major, tape.minor);
      s += ",\"version\":\"" + std::string(v) + "\"";
    }
    s += ",\"blocks\":[";
    for (std::size_t i = 0; i < tape.blocks.size(); ++i) s += (i ? "," : "") + BlockJson(i, tape.blocks[i]);
    s += "],\"files\":" + std::to_string(t.files.files.size()) + ",\"leftOut\":" + std::to_string(t.files.leftOut.size()) + "}";
    std::cout << s << "\n";
    return kExitOk;
  }
  if (several && !first) std::cout << "\n";
  std::cout << path << ": " << tp::TapeSummary(tape, t.files) << "\n";
  for (const std::string& line : tp::TapeBlockLines(tape, Escaped)) std::cout << line << "\n";
  return kExitOk;
}

// ---- Files onto a disk -----------------------------------------------------------

struct OpenedDisk {
  DiskSession session;
  int failure = kExitOk;
  explicit OpenedDisk(const std::string& path) {
    std::string error;
    if (!Exists(path)) {
      Say(path + ": no such image file");
      failure = kExitNotFound;
      return;
    }
    if (!session.Start(path, error)) {
      Say(error);
      failure = session.StartFailure();
      return;
    }
    session.ClearFailure();
    session.vol().Open(kDrive);
    if (session.vol().VolError != td::errOk) {
      Say(path + ": " + session.DiskErrorText());
      failure = session.ExitCodeOfVolError();
    }
  }
  td::SystemImage Image() {
    td::SystemImage img{};
    const auto s = session.vol().Image();
    std::copy(s.begin(), s.end(), img.begin());
    return img;
  }
  // Creates the file and writes its body; the exit status of a failure (said).
  int Write(const td::TrName& name, std::uint8_t type, std::uint16_t start, std::uint16_t length, const Bytes& body) {
    td::TrVol& vol = session.vol();
    session.ClearFailure();
    const std::uint16_t index = vol.CreateFile(name, type);
    bool ok = vol.VolError == td::errOk;
    for (std::size_t at = 0; ok && at < body.size(); at += td::kTrackBytes) {
      const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(td::kTrackBytes, body.size() - at));
      vol.WriteMemory(vol.TransferBuffer(), std::span<const std::uint8_t>(body.data() + at, n));
      vol.WriteFileData(index, static_cast<std::uint16_t>(at / td::kSectorBytes), n, vol.TransferBuffer());
      ok = vol.VolError == td::errOk;
    }
    if (ok) {
      vol.GiveEmptyFileASector(index);
      ok = vol.VolError == td::errOk;
    }
    if (!ok) {
      const int status = session.ExitCodeOfVolError();
      session.Discard();  // a failed command changes nothing on the image
      Say(session.path() + ": " + DisplayName(name, type) + ": " + session.DiskErrorText());
      vol.Close(false);  // the catalogue keeps what it had; the data went to free space only
      vol.Open(kDrive);
      return status;
    }
    vol.SetFileParams(index, td::EntryHead{name, type, start, length});
    vol.Flush();
    if (vol.VolError != td::errOk) {
      session.Discard();
      Say(session.path() + ": " + DisplayName(name, type) + ": " + session.DiskErrorText());
      return session.ExitCodeOfVolError();
    }
    return kExitOk;
  }
  // All sectors of entry i.
  bool ReadBody(std::uint16_t i, const td::CatalogueEntry& e, Bytes& body) {
    td::TrVol& vol = session.vol();
    body.assign(std::size_t(e.sectorCount) * td::kSectorBytes, 0);
    for (std::size_t at = 0; at < body.size(); at += td::kTrackBytes) {
      const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(td::kTrackBytes, body.size() - at));
      session.ClearFailure();
      vol.ReadFileData(i, static_cast<std::uint16_t>(at / td::kSectorBytes), n, vol.TransferBuffer());
      if (vol.VolError != td::errOk) return false;
      vol.ReadMemory(vol.TransferBuffer(), std::span<std::uint8_t>(body.data() + at, n));
    }
    return true;
  }
};

std::string BlockOf(const tp::TapeFile& f) { return "block " + std::to_string(f.header ? f.headerBlock : f.dataBlock); }

std::string FromText(const tp::TapeFile& f) {
  if (!f.header) return BlockOf(f) + " (no header)";
  return BlockOf(f) + " " + tp::HeaderTypeName(f.header->type) + " \"" + Escaped(td::TapeNameText(f.header->name)) + "\"";
}

// "GreenB.c <C> start 24700, length 35202"
std::string ToText(const td::TrName& name, std::uint8_t type, std::uint16_t start, std::uint16_t length) {
  std::string n = Shown(name);
  while (!n.empty() && n.back() == ' ') n.pop_back();
  return n + " <" +
         static_cast<char>(type) + "> start " + std::to_string(start) + ", length " + std::to_string(length);
}

// Puts the planned files (the programs given in `programs` in their rewritten form),
// printing each choice. The worst exit status of the writes.
int PutPlanned(OpenedDisk& d, const std::string& tapePath, const LoadedTape& t, const td::TapeDiskPlan& plan,
               const td::LoaderRewrite* rewrite) {
  int status = kExitOk;
  for (std::size_t k = 0; k < plan.files.size(); ++k) {
    const td::DiskFileFromTape& f = plan.files[k];
    td::TrName name = f.name;
    std::uint16_t start = f.start, length = f.length;
    const Bytes* body = &f.body;
    std::string why = f.chosen;
    if (rewrite != nullptr && rewrite->runsFromDisk) {
      for (const td::RewrittenProgram& p : rewrite->programs) {
        if (p.planFile != k) continue;
        start = p.header.dataLength;
        length = p.header.param2;
        body = &p.body;
        why = "the loads rewritten for the disk";
      }
      if (k == rewrite->loaderPlanFile) {
        name = kBootName;
        why = "the loader, rewritten for the disk";
      }
    }
    std::cout << tapePath << ": " << FromText(t.files.files[f.tapeFile]) << " -> " << ToText(name, f.type, start, length)
              << (why.empty() ? "" : " (" + why + ")") << "\n";
    status = std::max(status, d.Write(name, f.type, start, length, *body));
  }
  return status;
}

td::NameTaken TakenOn(OpenedDisk& d, bool reserveBoot) {
  return [&d, reserveBoot](const td::TrName& n, std::uint8_t type) {
    if (reserveBoot && n == kBootName && type == td::kTapeBasicType) return true;
    return td::FindInImage(d.Image(), n, type).index != td::kNoIndex;
  };
}

// ---- Viewing a file ----------------------------------------------------------------

int ShowFile(const Options& o, const std::string& shownName, const td::EntryHead& e, const Bytes& body) {
  const Bytes data(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(td::LoadedBytes(e.type, e.start, e.length, body.size())));
  return ShowFileBytes(o, shownName, e, body, data, AutoStartWords::tape);
}

// Makes an empty 80-cylinder, two-sided TR-DOS disk at `path` through the formatter's
// command (a .trd); false when it failed (said).
bool FreshDisk(const std::string& path) {
  Options f;
  f.words = {path};
  f.values["geometry"] = "80D";
  return Format(f) == kExitOk;
}

bool EndsWithTrd(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".trd";
}

}  // namespace

bool IsTapeFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return tp::TapeFormatOf(path, {}).has_value();  // named as a tape: its command says it is missing
  }
  // Its signature only (this runs for every image a command names).
  std::uint8_t head[kHeadBytes];
  ssize_t got = -1;
  if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
  }
  return tp::TapeFormatOf(path, std::span<const std::uint8_t>(head, got > 0 ? std::size_t(got) : 0)).has_value();
}

std::optional<int> RunTapeCommand(const Command& command, const Options& o) {
  const std::string name = command.name;
  auto anyTape = [&](std::size_t from) {
    return std::any_of(o.words.begin() + static_cast<std::ptrdiff_t>(std::min(from, o.words.size())), o.words.end(), IsTapeFile);
  };
  if (name == "ls" && anyTape(0)) return TapeLs(o);
  if (name == "put" && anyTape(1)) return TapePut(o);
  if (name == "get" && o.Flag("tap")) return TapeGet(o);
  if (name == "convert" && !o.words.empty() && IsTapeFile(o.words[0])) return TapeConvert(o);
  if (name == "view" && !o.words.empty() && IsTapeFile(o.words[0])) return TapeView(o);
  return std::nullopt;
}

int TapeLs(const Options& o) {
  if (o.Flag("mc")) {
    Say("--mc lists disk images, not tapes");
    return kExitUsage;
  }
  int status = kExitOk;
  const bool json = o.Flag("json");
  const bool several = o.words.size() > 1;
  // Images (with their patterns) between the tapes are listed as ls lists them, in order.
  Options images = o;
  images.words.clear();
  auto flush = [&] {
    if (images.words.empty()) return;
    status = std::max(status, Ls(images));
    images.words.clear();
  };
  bool first = true;
  for (const std::string& path : o.words) {
    if (!IsTapeFile(path)) {
      images.words.push_back(path);
      continue;
    }
    const bool hadImages = !images.words.empty();
    flush();
    status = std::max(status, LsOneTape(path, json, several, first && !hadImages));
    first = false;
  }
  flush();
  return status;
}

int TapePut(const Options& o) {
  if (o.Value("name") || o.Value("type") || o.Value("start") || o.Value("line")) {
    Say("--name, --type, --start and --line are for plain files, not tapes");
    return kExitUsage;
  }
  Options plain = o;  // plain and archive files among the tapes go as put puts them
  plain.words = {o.words[0]};
  std::vector<std::string> tapes;
  for (std::size_t k = 1; k < o.words.size(); ++k) (IsTapeFile(o.words[k]) ? tapes : plain.words).push_back(o.words[k]);
  int status = kExitOk;
  if (plain.words.size() > 1) status = Put(plain);
  OpenedDisk d(o.words[0]);
  if (d.failure != kExitOk) return std::max(status, d.failure);
  for (const std::string& path : tapes) {
    const LoadedTape t = LoadTape(path);
    if (t.failure != kExitOk) {
      status = std::max(status, t.failure);
      continue;
    }
    const td::TapeDiskPlan plan = td::PlanTapeFiles(t.files, Stem(path), TakenOn(d, false));
    status = std::max(status, PutPlanned(d, path, t, plan, nullptr));
    for (const std::string& l : plan.leftOut) Say(path + ": " + Escaped(l) + ": left out");
    if (!plan.leftOut.empty()) status = std::max(status, kExitProblems);
  }
  d.session.ClearFailure();
  d.session.vol().Close(true);
  if (d.session.vol().VolError != td::errOk) {
    Say(o.words[0] + ": the catalogue could not be written: " + d.session.DiskErrorText());
    status = std::max(status, d.session.ExitCodeOfVolError());
  }
  return status;
}

int TapeGet(const Options& o) {
  if (o.Flag("archive")) {
    Say("--tap and --archive do not go together");
    return kExitUsage;
  }
  const auto given = o.Value("output");
  if (o.words.size() < (given ? 2u : 3u)) {
    Say("get --tap takes the image, the names of the files and the tape to write");
    return kExitUsage;
  }
  const std::string out = given.value_or(o.words.back());
  const std::size_t namesEnd = given ? o.words.size() : o.words.size() - 1;
  OpenedDisk d(o.words[0]);
  if (d.failure != kExitOk) return d.failure;
  const td::SystemImage img = d.Image();
  std::vector<std::uint16_t> chosen;
  int status = kExitOk;
  for (std::size_t k = 1; k < namesEnd; ++k) {
    const NamePattern p = ParseNamePattern(o.words[k]);
    bool any = false;
    for (std::uint16_t i = 0; i < td::kCatalogueEntries && i < td::InfoOf(img).fileCount; ++i) {
      const td::CatalogueEntry e = td::EntryAt(img, i);
      if (e.IsEnd()) break;
      if (e.IsDeleted() || !Matches(p, e.name, e.type)) continue;
      any = true;
      if (std::find(chosen.begin(), chosen.end(), i) == chosen.end()) chosen.push_back(i);
    }
    if (!any) {
      Say(o.words[0] + ": " + o.words[k] + ": no such file on the disk");
      status = kExitNotFound;
    }
  }
  std::vector<Bytes> blocks;
  for (std::uint16_t i : chosen) {
    const td::CatalogueEntry e = td::EntryAt(img, i);
    Bytes body;
    if (!d.ReadBody(i, e, body)) {
      Say(o.words[0] + ": " + DisplayName(e.name, e.type) + ": " + d.session.DiskErrorText());
      status = std::max(status, d.session.ExitCodeOfVolError());
      continue;
    }
    const auto file = td::TapeFileOf(e.Head(), body);
    if (!file) {
      Say(o.words[0] + ": " + DisplayName(e.name, e.type) + ": its lengths do not fit its sectors; left out");
      status = std::max(status, kExitProblems);
      continue;
    }
    blocks.push_back(tp::MakeHeaderBlock(file->header));
    blocks.push_back(tp::MakeBlock(tp::kDataFlag, file->data));
  }
  if (blocks.empty()) return status == kExitOk ? kExitNotFound : status;
  const bool tzx = tp::TapeFormatOf(out, {}) == tp::TapeFormat::tzx;
  std::string error;
  if (!WriteHostFile(out, tzx ? tp::WriteTzx(blocks) : tp::WriteTap(blocks), {}, error)) {
    Say(out + ": cannot be written: " + error);
    return std::max(status, kExitHostError);
  }
  return status;
}

int TapeConvert(const Options& o) {
  if (o.words.size() != 2) {
    Say("convert takes the tape to read and the image to write");
    return kExitUsage;
  }
  const std::string& tapePath = o.words[0];
  const std::string& imagePath = o.words[1];
  const LoadedTape t = LoadTape(tapePath);
  if (t.failure != kExitOk) return t.failure;
  if (Exists(imagePath) && !o.Flag("force")) {
    Say(imagePath + ": already there (--force makes it anew)");
    return kExitExists;
  }
  // The disk is made as a .trd; another format is converted from it at the end.
  const bool direct = EndsWithTrd(imagePath);
  const std::string trdPath = direct ? imagePath : imagePath + ".tmp.trd";
  ::unlink(trdPath.c_str());
  if (!FreshDisk(trdPath)) return kExitDiskError;
  int status = kExitOk;
  td::LoaderRewrite rewrite;
  {
    OpenedDisk d(trdPath);
    if (d.failure != kExitOk) return d.failure;
    const td::TapeDiskPlan plan = td::PlanTapeFiles(t.files, Stem(tapePath), TakenOn(d, true), true);
    rewrite = td::RewriteLoader(t.files, plan);
    status = PutPlanned(d, tapePath, t, plan, &rewrite);
    for (const std::string& l : plan.leftOut) Say(tapePath + ": " + Escaped(l) + ": left out");
    d.session.ClearFailure();
    d.session.vol().Close(true);
    if (d.session.vol().VolError != td::errOk) {
      Say(trdPath + ": the catalogue could not be written: " + d.session.DiskErrorText());
      status = std::max(status, d.session.ExitCodeOfVolError());
    }
  }
  if (!direct) {
    const floppy::formats::ConversionResult r = floppy::formats::ConvertImageFile(trdPath, imagePath, false);
    ::unlink(trdPath.c_str());
    if (!r.written) {
      Say(imagePath + ": " + (r.error.empty() ? "cannot be written in that format" : r.error));
      return kExitHostError;
    }
  }
  for (const std::string& c : rewrite.changes) std::cout << tapePath << ": " << Escaped(c) << "\n";
  if (!rewrite.runsFromDisk) {
    Say(tapePath + ": the loader cannot load from disk: " + Escaped(rewrite.why));
    Say(imagePath + ": the files that could go are on it, the loader as it was; it does not start by itself");
    return std::max(status, kExitProblems);
  }
  std::cout << imagePath << ": boot <B> starts the program from the disk\n";
  return status;
}

int TapeView(const Options& o) {
  const LoadedTape t = LoadTape(o.words[0]);
  if (t.failure != kExitOk) return t.failure;
  const td::TapeDiskPlan plan = td::PlanTapeFiles(t.files, Stem(o.words[0]), nullptr);
  const std::string& which = o.words[1];
  const auto number = Number(which);
  const NamePattern p = ParseNamePattern(which);
  for (const td::DiskFileFromTape& f : plan.files) {
    const tp::TapeFile& tf = t.files.files[f.tapeFile];
    const bool byNumber = number && (std::size_t(*number) == tf.dataBlock || (tf.header && std::size_t(*number) == tf.headerBlock));
    const bool byTapeName = tf.header && td::TapeNameText(tf.header->name) == DecodeText(which);
    if (!byNumber && !byTapeName && !Matches(p, f.name, f.type)) continue;
    return ShowFile(o, which, td::EntryHead{f.name, f.type, f.start, f.length}, f.body);
  }
  Say(o.words[0] + ": " + which + ": no such file on the tape (give its block number or its name)");
  return kExitNotFound;
}

}  // namespace tol::toldisk
