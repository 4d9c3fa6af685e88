// Changes made inside a file that keeps its inode (a .trd image patched
// sector by sector), all or nothing: before the file is touched, the old
// bytes of every range it changes go to a journal beside it
// (".NAME.journal"); the journal goes once the file holds the whole change
// (synced, with `durable`). A whole journal found later (its writer was killed or lost the
// host file half way) is undone by the next program that holds the file's
// lock: the old bytes go back, the file gets its old length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/floppy/image_codec.h"

namespace tol::floppy {

// The journal's path for the file `target` names (symbolic links resolved).
std::string JournalPath(const std::string& target);

// Puts `patches` into the file `fd` (named `target`), the caller holding its
// lock. false with `reason`: the file is as it was.
bool WritePatchesJournaled(int fd, const std::string& target, const std::vector<FilePatch>& patches, bool durable,
                           std::string& reason);

enum class JournalState : uint8_t {
  None,        // no journal of this file: it holds no half change
  Undone,      // a half change was undone (in the file, or in `bytes` only)
  Stuck,       // a half change is there and could not be undone in the file
};

// Looks for the journal of an interrupted change of `fd` (named `target`),
// the caller holding its lock. With `writable`, the file is put back and the
// journal removed; `bytes`, when given, holds the file's contents read
// before and gets the old bytes too (for a reader that may not write).
JournalState UndoInterruptedChange(int fd, const std::string& target, bool writable, std::vector<uint8_t>* bytes,
                                   std::string& reason);

}  // namespace tol::floppy
