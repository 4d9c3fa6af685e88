// --help and --version, the two options every program of the suite understands.
// The programs' own command lines are DOS-style words (drive letters, /switches, file
// names, CP/M command lines), none of which starts with "--", so these two cannot be
// mistaken for anything a user meant as a word of the program's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tol::cli {

// Version of the suite, the same for every program.
std::string_view SuiteVersion();

// When the first argument is --help or --version, prints the help text or the version
// line ("NAME (tolvar suite) VERSION") to standard output and returns the exit code 0;
// otherwise returns nothing and the program goes on with its own command line.
std::optional<int> StandardOption(int argc, const char* const* argv, std::string_view name,
                                  std::string_view help);

// The same for one argument: true when it is --help or --version (and was answered).
bool AnswerStandardOption(std::string_view argument, std::string_view name, std::string_view help);

// Help text laid out for an 80-column terminal: the words of `text` broken at blanks so
// that no line passes 79 columns (a longer word stays whole), the first line indented by
// `firstIndent` blanks and the others by `restIndent`; ends with a newline.
std::string Wrap(std::string_view text, std::size_t firstIndent, std::size_t restIndent);

// Prints each problem as "NAME: problem" on standard error; true when there was any.
// The programs refuse to start with a setting they cannot use.
bool ReportProblems(std::string_view name, const std::vector<std::string>& problems);

}  // namespace tol::cli
