// Names that come from a TR-DOS disk, made safe as PC file names, and the DOS rule
// for telling two PC names apart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "trdisk/trvol/tr_layout.h"

namespace tol::tolvar {

// Character put in place of one that a DOS name cannot hold.
inline constexpr char kNameReplacement = '_';

// True for a byte DOS refuses inside a file name: control characters, space, 7Fh, the
// separators and wildcards \ / : * ? " < > | and the characters . + , ; = [ ].
bool IsBadDosNameChar(std::uint8_t c);

// The archive file name offered for a TR-DOS file: its name without trailing
// spaces, ".$", its type, where every byte DOS refuses in a name (the dot inside
// the TR-DOS name included) is replaced; an empty name becomes "_". The result is
// a single valid file name that cannot leave the directory it is put in.
std::string OfferedArchiveName(const trdisk::TrName& name, std::uint8_t type);

// The TR-DOS name without trailing spaces, as stored (for the dialogs).
std::string ShortTrName(const trdisk::TrName& name);

// The TR-DOS name offered for a file copied in from an archive header: the
// short name, where a first byte 00h or 01h (the catalogue's end and deleted
// markers, which no stored name may begin with) is replaced.
std::string OfferedTrName(const trdisk::TrName& name);

// Two DOS paths name the same file: compared as DOS compares names, without case.
bool SameDosPath(std::string_view a, std::string_view b);

}  // namespace tol::tolvar
