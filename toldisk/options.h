// toldisk's options: each command's table of the options it takes, and the struct the
// command line is parsed into. A command reads its options as fields of `Options`; only
// the fields its table names are ever set.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tol::toldisk {

struct Options {
  std::vector<std::string> words;  // the words that are not options, in order

  bool longForm = false;  // ls -l: start, length and place
  bool deleted = false;   // ls -a
  bool json = false;
  bool mc = false;        // ls lines for Midnight Commander
  bool repair = false;
  bool archive = false;
  bool tap = false;
  bool force = false;
  bool plain = false;
  bool hex = false;
  bool text = false;
  bool hidden = false;

  std::optional<std::string> output;
  std::optional<std::string> name;
  std::optional<std::string> type;
  std::optional<std::string> start;
  std::optional<std::string> line;
  std::optional<std::string> geometry;
  std::optional<std::string> label;
  std::optional<std::string> png;
  std::optional<std::string> step;
};

// One option of a command: its long form, its short form (0: none), the word its value
// is shown as in the help (none: a flag), a help line, and the field it sets.
struct OptionSpec {
  const char* name;
  char shortForm;
  const char* valueName;
  const char* help;
  bool Options::*flag;
  std::optional<std::string> Options::*value;

  bool TakesValue() const { return value != nullptr; }
};

constexpr OptionSpec Flag(const char* name, char shortForm, bool Options::*field, const char* help) {
  return {name, shortForm, nullptr, help, field, nullptr};
}

constexpr OptionSpec Value(const char* name, char shortForm, const char* valueName,
                           std::optional<std::string> Options::*field, const char* help) {
  return {name, shortForm, valueName, help, nullptr, field};
}

}  // namespace tol::toldisk
