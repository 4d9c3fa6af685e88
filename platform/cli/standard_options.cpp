#include "platform/cli/standard_options.h"

#include <algorithm>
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

std::string Wrap(std::string_view text, std::size_t firstIndent, std::size_t restIndent) {
  constexpr std::size_t kWidth = 79;
  std::string out(firstIndent, ' ');
  std::size_t lineStart = 0, at = 0;
  bool wordOnLine = false;
  while (at < text.size()) {
    const std::size_t wordStart = text.find_first_not_of(' ', at);
    if (wordStart == std::string_view::npos) break;
    const std::size_t wordEnd = std::min(text.find(' ', wordStart), text.size());
    const std::string_view word = text.substr(wordStart, wordEnd - wordStart);
    if (wordOnLine && out.size() - lineStart + 1 + word.size() > kWidth) {
      out += '\n';
      lineStart = out.size();
      out.append(restIndent, ' ');
      wordOnLine = false;
    }
    if (wordOnLine) out += ' ';
    out += word;
    wordOnLine = true;
    at = wordEnd;
  }
  return out + "\n";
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
