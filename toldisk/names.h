// TR-DOS names on toldisk's command line: "NAME.T" (the last dot separates the type
// letter), with * and ? as wildcards in both parts; and the host names of files taken
// out of a disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "trdisk/trvol/tr_layout.h"

namespace tol::toldisk {

struct NamePattern {
  std::string name;              // without the padding
  std::optional<char> type;      // nothing: any type
};

NamePattern ParseNamePattern(std::string_view text);
bool HasWildcards(const NamePattern& p);
bool Matches(const NamePattern& p, const trdisk::TrName& name, std::uint8_t type);

// An exact TR-DOS name and type from "NAME.T"; false when it has wildcards, no type,
// or a name longer than 8 characters.
bool ParseExactName(std::string_view text, trdisk::TrName& name, std::uint8_t& type);

// The name as text: trailing blanks removed, bytes outside 20h-7Eh as they are.
std::string NameText(const trdisk::TrName& name);
// "name.T" for messages and listings.
std::string DisplayName(const trdisk::TrName& name, std::uint8_t type);
// A host file name for a file taken out: "name.T", or "name.$T" for an archive file;
// '/' and bytes outside 20h-7Eh become '_'.
std::string HostFileName(const trdisk::TrName& name, std::uint8_t type, bool archive);

}  // namespace tol::toldisk
