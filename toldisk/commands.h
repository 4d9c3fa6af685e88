// toldisk's commands. Each takes the words after the command name and the parsed
// options, writes data to stdout and messages to stderr, and returns the exit status.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tol::toldisk {

struct Options {
  std::vector<std::string> words;            // the words that are not options
  std::map<std::string, std::string> values; // --name N, --type T, ... (name without dashes)
  std::map<std::string, bool> flags;         // --json, --force, ...
  bool Flag(const std::string& f) const { return flags.count(f) != 0; }
  std::optional<std::string> Value(const std::string& v) const {
    auto it = values.find(v);
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

struct Command {
  const char* name;
  const char* synopsis;      // the words after "toldisk NAME"
  const char* summary;       // one line
  std::vector<std::string> valueOptions;
  std::vector<std::string> flagOptions;
  int (*run)(const Options&);
  std::size_t minWords;
};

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
