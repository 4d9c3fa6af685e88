// The blocks of a tape as lines for people: "  0 data      header Program "Green B   "
// length 58, auto-start line 10, program 58, checksum ok", a TZX block by its name and
// its texts. Shared by the programs that list tapes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tape/tape.h"

namespace tol::tape {

// How a program shows the bytes of a header name (they are the Spectrum's characters).
using NameShown = std::function<std::string(std::string_view bytes)>;

// "TAP, 6 blocks, 3 files" ("TZX 1.20, ..."; blocks left out counted at the end).
std::string TapeSummary(const Tape& tape, const TapeFiles& files);
// One line a block.
std::vector<std::string> TapeBlockLines(const Tape& tape, const NameShown& name);
// The texts of TZX blocks (ISO 8859-1) in UTF-8 on one line: line breaks " / ",
// control bytes '?'.
std::string TextShown(std::string_view latin1);
// "data", "standard", "turbo", "pure data"; "" for the other TZX blocks.
const char* BlockKindWord(const Block& b);
// "length 58, auto-start line 10, program 58" and the like.
std::string HeaderFacts(const TapeHeader& h);

}  // namespace tol::tape
