// toldisk's commands. Each takes the words after the command name and the parsed
// options, writes data to stdout and messages to stderr, and returns the exit status.
#pragma once

#include <cstddef>
#include <vector>

#include "toldisk/options.h"

namespace tol::toldisk {

struct Command {
  const char* name;
  const char* synopsis;  // the words after "toldisk NAME"
  const char* summary;   // one line
  std::vector<OptionSpec> options;
  int (*run)(const Options&);
  std::size_t minWords;
};

// The commands, in the order the help lists them (toldisk/command_table.cpp).
const std::vector<Command>& Commands();

int Ls(const Options&);
int Info(const Options&);
int Check(const Options&);
int Get(const Options&);
int Put(const Options&);
int Rm(const Options&);
int Mv(const Options&);
int Label(const Options&);
int Undelete(const Options&);
int Squeeze(const Options&);
int Format(const Options&);
int View(const Options&);
int Convert(const Options&);

}  // namespace tol::toldisk
