// A host file written whole or not at all: the new contents go to a file of
// their own in the target's directory (unnamed where the file system allows
// it, else under a name of ours made with O_EXCL), are synced, and then take
// the target's place with one rename. Whatever stops the program, the target
// is the old file or the new one; a named leftover of a killed run of ours
// (".NAME.newPID_N" whose process is gone) is removed by the next write there.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

namespace tol::floppy {

struct NewFile {
  int fd = -1;            // the new file, open read-write, now named by the target
  int error = 0;          // errno of the failure; EEXIST: a file appeared where none was to be
  std::string reason;     // why not, for a message after the target's name
};

// `target` names the file itself (symbolic links resolved). `replace`: over
// the file there, with `mode`; else only where there is none yet (`mode`
// less the umask). `durable`: synced to
// the device before the rename and the directory after it.
NewFile WriteNewFile(const std::string& target, std::span<const uint8_t> bytes, mode_t mode, bool replace,
                     bool durable);

// Removes leftovers of killed runs of ours beside `target`.
void RemoveStaleNewFiles(const std::string& target);

// The file a path names: the target of a symbolic link, not the link.
std::string RealTarget(const std::string& path);
std::string DirectoryOf(const std::string& path);
std::string BaseNameOf(const std::string& path);

// Syncs a directory (after a rename or unlink in it).
void SyncDirectory(const std::string& directory);

// The words for a failure to make a new file in a directory ("its directory
// takes no new file", "the file system is full", ...).
std::string NewFileFailure(int error);

}  // namespace tol::floppy
