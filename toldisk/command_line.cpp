#include "toldisk/command_line.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string_view>

#include "platform/cli/standard_options.h"

namespace tol::toldisk {
namespace {

constexpr std::size_t kHelpColumn = 24;  // where an option's help line starts

const OptionSpec* LongOption(const Command& c, std::string_view name) {
  for (const OptionSpec& o : c.options)
    if (name == o.name) return &o;
  return nullptr;
}

const OptionSpec* ShortOption(const Command& c, char letter) {
  for (const OptionSpec& o : c.options)
    if (o.shortForm != 0 && o.shortForm == letter) return &o;
  return nullptr;
}

// True when another command takes the option: then it is misplaced, not unknown.
bool SomeCommandTakes(std::string_view name, char letter) {
  return std::any_of(Commands().begin(), Commands().end(), [&](const Command& c) {
    return letter != 0 ? ShortOption(c, letter) != nullptr : LongOption(c, name) != nullptr;
  });
}

ParseOutcome Refuse(const Command& c, const std::string& text, bool withUsage) {
  std::cerr << "toldisk " << c.name << ": " << text << "\n";
  if (withUsage) std::cerr << CommandUsage(c);
  return ParseOutcome::usageError;
}

ParseOutcome NotTaken(const Command& c, std::string_view name, char letter, const std::string& shown) {
  if (SomeCommandTakes(name, letter)) return Refuse(c, shown + " is not an option of " + c.name, true);
  return Refuse(c, "unknown option " + shown, true);
}

}  // namespace

ParseOutcome ParseCommandWords(const Command& command, const std::vector<std::string>& args, Options& out) {
  bool optionsEnd = false;
  std::size_t i = 0;
  // Sets `o` (its value from `inlineValue`, else the next word); false: a usage error, said.
  auto take = [&](const OptionSpec& o, const std::optional<std::string>& inlineValue, const std::string& shown) {
    if (!o.TakesValue()) {
      if (inlineValue) {
        Refuse(command, shown + " takes no value", true);
        return false;
      }
      out.*o.flag = true;
      return true;
    }
    if (inlineValue) {
      out.*o.value = *inlineValue;
    } else if (i + 1 < args.size()) {
      out.*o.value = args[++i];
    } else {
      Refuse(command, shown + " needs a value", false);
      return false;
    }
    return true;
  };
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnd || a.size() < 2 || a[0] != '-') {
      out.words.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnd = true;
      continue;
    }
    if (a == "--help" || a == "-h") return ParseOutcome::help;
    if (a[1] == '-') {
      std::string name = a.substr(2);
      std::optional<std::string> value;
      if (const std::size_t eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
      }
      const OptionSpec* o = LongOption(command, name);
      if (o == nullptr) return NotTaken(command, name, 0, "--" + name);
      if (!take(*o, value, "--" + name)) return ParseOutcome::usageError;
      continue;
    }
    for (std::size_t k = 1; k < a.size(); ++k) {
      const std::string shown = std::string("-") + a[k];
      const OptionSpec* o = ShortOption(command, a[k]);
      if (o == nullptr) return NotTaken(command, "", a[k], shown);
      if (o->TakesValue()) {  // the rest of the word is its value, else the next word
        const std::optional<std::string> rest = k + 1 < a.size() ? std::optional<std::string>(a.substr(k + 1)) : std::nullopt;
        if (!take(*o, rest, shown)) return ParseOutcome::usageError;
        break;
      }
      if (!take(*o, std::nullopt, shown)) return ParseOutcome::usageError;
    }
  }
  if (out.words.size() < command.minWords) {
    std::cerr << CommandUsage(command);
    return ParseOutcome::usageError;
  }
  return ParseOutcome::run;
}

std::string CommandUsage(const Command& c) {
  return cli::Wrap("Usage: toldisk " + std::string(c.name) + " " + c.synopsis, 0, 6) + cli::Wrap(c.summary, 0, 0);
}

std::string CommandHelp(const Command& c) {
  std::string help = CommandUsage(c);
  if (c.options.empty()) return help;
  help += "\nOptions:\n";
  for (const OptionSpec& o : c.options) {
    std::string left = o.shortForm != 0 ? std::string("  -") + o.shortForm + ", --" : std::string("      --");
    left += o.name;
    if (o.valueName != nullptr) left += std::string(" ") + o.valueName;
    std::string line = cli::Wrap(o.help, kHelpColumn, kHelpColumn);
    if (left.size() + 2 <= kHelpColumn) {
      line.replace(0, left.size(), left);
    } else {
      line = left + "\n" + line;  // a long option and value: the help line below it
    }
    help += line;
  }
  return help;
}

}  // namespace tol::toldisk
