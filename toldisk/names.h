// TR-DOS names on toldisk's command line and in its output.
//
// A file is "NAME.T": the last dot separates the one-byte type; * and ? are
// wildcards in both parts. Names are bytes (the Spectrum's character set): every
// byte outside 20h-7Eh, and the backslash, is written \xHH (two hex digits), in
// listings and messages as on the command line, so what toldisk prints can be
// typed back. On input a character U+0080 to U+00FF in UTF-8 is also taken as
// the byte of that value (what a JSON reader makes of the listing's "\u00XX"),
// an escaped \x2A or \x3F is a plain * or ?, and any other backslash is itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trdisk/trvol/tr_layout.h"

namespace tol::toldisk {

struct NamePattern {
  std::string name;                  // the name's bytes, without the padding
  std::vector<bool> wild;            // for each byte of name: an unescaped * or ?
  std::optional<std::uint8_t> type;  // nothing: any type
  bool typeWildcard = false;         // the type was given as * or ?
};

NamePattern ParseNamePattern(std::string_view text);
bool NameHasWildcards(const NamePattern& p);       // in the name
bool Matches(const NamePattern& p, const trdisk::TrName& name, std::uint8_t type);
// The pattern's name as a catalogue name (padded with blanks); false when it has
// wildcards or is not 1 to 8 bytes.
bool ExactName(const NamePattern& p, trdisk::TrName& out);

// The bytes a command-line word stands for (escapes and UTF-8 as above).
std::string DecodeText(std::string_view text);
// Bytes as toldisk writes them: 20h-7Eh as they are, others and '\' as \xHH.
std::string Escaped(std::string_view bytes);

// The name's bytes: trailing blanks removed.
std::string NameText(const trdisk::TrName& name);
// "name.T", escaped, for messages and listings.
std::string DisplayName(const trdisk::TrName& name, std::uint8_t type);
// A host file name for a file taken out: "name.T", or "name.$T" for an archive file;
// '/' and bytes outside 20h-7Eh become '_'.
std::string HostFileName(const trdisk::TrName& name, std::uint8_t type, bool archive);

}  // namespace tol::toldisk
