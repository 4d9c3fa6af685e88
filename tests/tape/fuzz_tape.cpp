// Any bytes as a TAP and as a TZX file: the reader never reads past the input, a file
// it refuses names an offset inside it, and a TAP it reads is written back unchanged.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/tape/tape.h"
#include "platform/tape/tape_writer.h"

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
    if (f == tp::TapeFormat::tap) {
      std::vector<std::vector<std::uint8_t>> blocks;
      for (const tp::Block& b : tape.blocks) blocks.push_back(b.data);
      const auto again = tp::WriteTap(blocks);
      if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    }
  }
  return 0;
}
