// toldisk on tape images (TAP, TZX): listing a tape, putting its files on a disk, taking
// disk files out as a tape, making a disk that runs from disk, viewing a tape's file.
#pragma once

#include <optional>
#include <string>

#include "toldisk/commands.h"

namespace tol::toldisk {

// A host file that is a tape image: TZX by its signature, TAP by its name.
bool IsTapeFile(const std::string& path);

// The tape commands take over a command when its words name a tape (ls, put, convert,
// view) or it asks for one (get --tap); nothing: the command is not theirs.
std::optional<int> RunTapeCommand(const Command& command, const Options& options);

int TapeLs(const Options&);
int TapePut(const Options&);
int TapeGet(const Options&);
int TapeConvert(const Options&);
int TapeView(const Options&);

}  // namespace tol::toldisk
