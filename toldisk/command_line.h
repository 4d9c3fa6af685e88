// A command's words parsed against its option table: the options into their fields of
// `Options`, the rest into `words`. Long options as --name, --name VALUE, --name=VALUE;
// short ones as ls and mtools take them: -la, -o DEST, -oDEST. "--" ends the options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toldisk/commands.h"

namespace tol::toldisk {

// What the words ask for: run the command, show its help (--help, -h), or a usage error
// (an unknown option, one the command does not take, a flag given a value, a value
// missing, too few words), said on stderr with the command's usage.
enum class ParseOutcome : std::uint8_t { run, help, usageError };

ParseOutcome ParseCommandWords(const Command& command, const std::vector<std::string>& args, Options& out);

// "Usage: toldisk NAME SYNOPSIS" and the summary, laid out for 80 columns.
std::string CommandUsage(const Command& command);
// The usage, then the command's options with their help lines.
std::string CommandHelp(const Command& command);

}  // namespace tol::toldisk
