// `view`'s output for one file, from a disk or a tape: a BASIC listing, a screen
// (as terminal colours or a PNG), text, or a hex dump.
#pragma once

#include <string>

#include "toldisk/commands.h"
#include "toldisk/disk_access.h"

namespace tol::toldisk {

// How a BASIC file's auto-start line is told. On a disk a program saved without LINE
// may carry line 0, which LOAD does not start; on a tape every line given is started.
enum class AutoStartWords : std::uint8_t { disk, tape };

// `body`: the file's bytes as stored; `data`: what LOAD takes of them. The exit status.
int ShowFileBytes(const Options& o, const std::string& shownName, const trdisk::EntryHead& e, const Bytes& body,
                  const Bytes& data, AutoStartWords words);

}  // namespace tol::toldisk
