#include "toldisk/tape_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "platform/floppy/formats/convert.h"
#include "platform/tape/tape.h"
#include "platform/tape/tape_listing.h"
#include "platform/tape/tape_writer.h"
#include "toldisk/disk_access.h"
#include "toldisk/file_view_output.h"
#include "toldisk/disk_session.h"
#include "toldisk/host_files.h"
#include "toldisk/exit_codes.h"
#include "toldisk/json_writer.h"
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

// Far beyond any real tape; a larger file is refused before it is read.
constexpr std::size_t kMaxTapeBytes = std::size_t(64) << 20;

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

std::string_view NameBytes(const tp::HeaderName& n) {
  return std::string_view(reinterpret_cast<const char*>(n.data()), n.size());
}

// A tape read whole, or the exit status that says why not (the message is out).
struct LoadedTape {
  tp::Tape tape;
  tp::TapeFiles files;
  int failure = kExitOk;
};

LoadedTape LoadTape(const std::string& path) {
  LoadedTape t;
  Bytes bytes;
  std::string error;
  switch (ReadHostFile(path, kMaxTapeBytes, bytes, error)) {
    case ReadResult::ok: break;
    case ReadResult::missing:
      Say(path + ": no such tape file");
      t.failure = kExitNotFound;
      return t;
    case ReadResult::tooLarge:
      Say(path + ": not a tape that can be read: larger than 64 MiB");
      t.failure = kExitNotTrdos;
      return t;
    case ReadResult::failed:
      Say(error + ": cannot be read");
      t.failure = kExitHostError;
      return t;
  }
  const auto format = tp::TapeFormatOf(path, bytes);
  if (!format || !tp::ReadTape(bytes, *format, t.tape, error)) {
    Say(path + ": not a tape that can be read: " + (format ? error : "neither TAP nor TZX"));
    t.failure = kExitNotTrdos;
    return t;
  }
  t.files = tp::FilesOf(t.tape);
  return t;
}

void BlockJson(JsonWriter& j, std::size_t i, const tp::Block& b) {
  j.Object().Number("index", i).Number("offset", b.offset);
  if (b.kind == tp::BlockKind::other) {
    j.String("kind", "other").Number("id", b.id).String("name", tp::TzxBlockName(b.id)).Number("bytes", b.bodyBytes);
    if (!b.texts.empty()) {
      j.Array("texts");
      for (const auto& t : b.texts) j.Object().String("label", t.label).String("text", t.text).End();
      j.End();
    }
    j.End();
    return;
  }
  j.String("kind", tp::BlockKindWord(b));
  if (b.id != 0) j.Number("id", b.id);
  j.Number("bytes", b.data.size());
  if (!b.data.empty()) j.Number("flag", b.data[0]);
  j.Bool("checksumOk", b.ChecksumOk());
  if (const auto h = b.Header()) {
    j.Object("header")
        .String("type", tp::HeaderTypeName(h->type))
        .String("name", NameBytes(h->name))
        .Number("length", h->dataLength)
        .Number("param1", h->param1)
        .Number("param2", h->param2)
        .End();
  }
  j.End();
}

int LsOneTape(const std::string& path, bool json, bool several, bool first) {
  const LoadedTape t = LoadTape(path);
  if (t.failure != kExitOk) return t.failure;
  const tp::Tape& tape = t.tape;
  if (json) {
    JsonWriter j;
    j.Object().String("tape", path).String("format", tape.format == tp::TapeFormat::tap ? "TAP" : "TZX");
    if (tape.format == tp::TapeFormat::tzx) {
      char v[16];
      std::snprintf(v, sizeof v, "%u.%02u", tape.major, tape.minor);
      j.String("version", v);
    }
    j.Array("blocks");
    for (std::size_t i = 0; i < tape.blocks.size(); ++i) BlockJson(j, i, tape.blocks[i]);
    j.End().Number("files", t.files.files.size()).Number("leftOut", t.files.leftOut.size()).End();
    std::cout << j.Text() << "\n";
    return kExitOk;
  }
  if (several && !first) std::cout << "\n";
  std::cout << path << ": " << tp::TapeSummary(tape, t.files) << "\n";
  for (const std::string& line : tp::TapeBlockLines(tape, Escaped)) std::cout << line << "\n";
  return kExitOk;
}

// ---- Files onto a disk -----------------------------------------------------------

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
int PutPlanned(OpenDisk& d, const std::string& tapePath, const LoadedTape& t, const td::TapeDiskPlan& plan,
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
    status = std::max(status, WriteNewFile(d, td::EntryHead{name, f.type, start, length}, *body));
  }
  return status;
}

td::NameTaken TakenOn(OpenDisk& d, bool reserveBoot) {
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
  f.geometry = "80D";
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
  auto anyTape = [&](std::size_t from) {
    return std::any_of(o.words.begin() + static_cast<std::ptrdiff_t>(std::min(from, o.words.size())), o.words.end(), IsTapeFile);
  };
  auto firstIsTape = [&] { return !o.words.empty() && IsTapeFile(o.words[0]); };
  if (command.run == Ls && anyTape(0)) return TapeLs(o);
  if (command.run == Put && anyTape(1)) return TapePut(o);
  if (command.run == Get && o.tap) return TapeGet(o);
  if (command.run == Convert && firstIsTape()) return TapeConvert(o);
  if (command.run == View && firstIsTape()) return TapeView(o);
  return std::nullopt;
}

int TapeLs(const Options& o) {
  if (o.mc) {
    Say("--mc lists disk images, not tapes");
    return kExitUsage;
  }
  int status = kExitOk;
  const bool json = o.json;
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
  if (o.name || o.type || o.start || o.line) {
    Say("--name, --type, --start and --line are for plain files, not tapes");
    return kExitUsage;
  }
  Options plain = o;  // plain and archive files among the tapes go as put puts them
  plain.words = {o.words[0]};
  std::vector<std::string> tapes;
  for (std::size_t k = 1; k < o.words.size(); ++k) (IsTapeFile(o.words[k]) ? tapes : plain.words).push_back(o.words[k]);
  int status = kExitOk;
  if (plain.words.size() > 1) status = Put(plain);
  OpenDisk d(o.words[0]);
  if (!d.Catalogue()) return std::max(status, d.failure);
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
  return d.CloseWritten(status);
}

int TapeGet(const Options& o) {
  if (o.archive) {
    Say("--tap and --archive do not go together");
    return kExitUsage;
  }
  const auto given = o.output;
  if (o.words.size() < (given ? 2u : 3u)) {
    Say("get --tap takes the image, the names of the files and the tape to write");
    return kExitUsage;
  }
  const std::string out = given.value_or(o.words.back());
  const std::size_t namesEnd = given ? o.words.size() : o.words.size() - 1;
  OpenDisk d(o.words[0]);
  if (!d.Catalogue()) return d.failure;
  int status = kExitOk;
  const std::vector<Listed> chosen =
      FilesNamed(d, std::vector<std::string>(o.words.begin() + 1, o.words.begin() + static_cast<std::ptrdiff_t>(namesEnd)), status);
  std::vector<Bytes> blocks;
  for (const Listed& l : chosen) {
    const td::CatalogueEntry& e = l.entry;
    Bytes body;
    if (!ReadBody(d, l, body)) {
      status = std::max(status, d.Fail(DisplayName(e.name, e.type)));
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
  if (Exists(imagePath) && !o.force) {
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
    OpenDisk d(trdPath);
    if (!d.Catalogue()) return d.failure;
    const td::TapeDiskPlan plan = td::PlanTapeFiles(t.files, Stem(tapePath), TakenOn(d, true), true);
    rewrite = td::RewriteLoader(t.files, plan);
    status = PutPlanned(d, tapePath, t, plan, &rewrite);
    for (const std::string& l : plan.leftOut) Say(tapePath + ": " + Escaped(l) + ": left out");
    status = d.CloseWritten(status);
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
