// Any bytes as a TAP and as a TZX file: the reader never reads past the input, a file
// it refuses says why, a TAP it reads is written back unchanged; the files of a tape
// read go to TR-DOS files and back with their bytes, and the loader rewrite ends with
// a program or a reason.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/tape/tape.h"
#include "platform/tape/tape_writer.h"
#include "trdisk/tapedisk/tape_files.h"
#include "trdisk/tapedisk/tape_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace tp = tol::tape;
  const std::span<const std::uint8_t> bytes(data, size);
  for (tp::TapeFormat f : {tp::TapeFormat::tap, tp::TapeFormat::tzx}) {
    tp::Tape tape;
    std::string error;
    if (!tp::ReadTape(bytes, f, tape, error)) {
      if (error.empty() || !tape.blocks.empty()) std::abort();
      continue;
    }
    const tp::TapeFiles files = tp::FilesOf(tape);
    for (const tp::TapeFile& file : files.files)
      if (file.dataBlock >= tape.blocks.size() || (file.header && file.headerBlock >= file.dataBlock)) std::abort();
    namespace td = tol::trdisk;
    const td::TapeDiskPlan plan = td::PlanTapeFiles(files, "fuzz", nullptr);
    for (const td::DiskFileFromTape& d : plan.files) {
      if (d.body.size() > 255 * 256) std::abort();
      const auto back = td::TapeFileOf({d.name, d.type, d.start, d.length}, d.body);
      if (!back || back->data != files.files[d.tapeFile].bytes) std::abort();
    }
    const td::LoaderRewrite r = td::RewriteLoader(files, plan);
    if (r.runsFromDisk == r.programs.empty() || (!r.runsFromDisk && r.why.empty())) std::abort();
    if (f == tp::TapeFormat::tap) {
      std::vector<std::vector<std::uint8_t>> blocks;
      for (const tp::Block& b : tape.blocks) blocks.push_back(b.data);
      const auto again = tp::WriteTap(blocks);
      if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    }
  }
  return 0;
}
