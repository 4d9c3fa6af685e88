#include "platform/cli/standard_options.h"

#include <cstdio>
#include <string>

namespace tol::cli {

std::string_view SuiteVersion() { return TOL_VERSION; }

bool AnswerStandardOption(std::string_view argument, std::string_view name, std::string_view help) {
  std::string text;
  if (argument == "--help") {
    text = help;
  } else if (argument == "--version") {
    text = std::string(name) + " (tolvar suite) " + std::string(SuiteVersion()) + "\n";
  } else {
    return false;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return true;
}

std::optional<int> StandardOption(int argc, const char* const* argv, std::string_view name,
                                  std::string_view help) {
  if (argc < 2 || argv[1] == nullptr) return std::nullopt;
  if (AnswerStandardOption(argv[1], name, help)) return 0;
  return std::nullopt;
}

bool ReportProblems(std::string_view name, const std::vector<std::string>& problems) {
  std::fflush(stdout);
  for (const std::string& p : problems) {
    const std::string line = std::string(name) + ": " + p + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  return !problems.empty();
}

}  // namespace tol::cli
