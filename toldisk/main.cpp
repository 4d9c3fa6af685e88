// toldisk: TR-DOS disk images from the command line, through the same volume module,
// driver and emulated drives as the other programs; nothing interactive.
//   toldisk COMMAND [OPTIONS] ARGUMENTS...     (toldisk --help lists the commands)
#include <iostream>
#include <string>
#include <vector>

#include "toldisk/commands.h"
#include "toldisk/disk_session.h"
#include "toldisk/exit_codes.h"

#ifndef TOL_VERSION
#define TOL_VERSION "unknown"
#endif

namespace {

using tol::toldisk::Command;
using tol::toldisk::Commands;
using tol::toldisk::Options;

void Usage(std::ostream& out) {
  out << "Usage: toldisk COMMAND [OPTIONS] ARGUMENTS...\n"
         "TR-DOS disk images (TRD, SCL, FDI, UDI, TD0) from the command line.\n\n"
         "Commands:\n";
  for (const Command& c : Commands()) out << "  " << c.name << " " << c.synopsis << "\n      " << c.summary << "\n";
  out << "\nTR-DOS names are NAME.T (the type letter after the last dot); * and ? are wildcards.\n"
         "Exit status: 0 done, 1 problems found or not all done, 2 usage, 3 not found, 4 disk full,\n"
         "5 catalogue full, 6 disk error, 7 not a TR-DOS disk or image, 8 host file error, 9 name taken.\n"
         "toldisk COMMAND --help describes one command; see also toldisk(1).\n";
}

void CommandUsage(const Command& c, std::ostream& out) {
  out << "Usage: toldisk " << c.name << " " << c.synopsis << "\n" << c.summary << "\n";
}

const Command* Find(const std::string& name) {
  for (const Command& c : Commands())
    if (name == c.name) return &c;
  return nullptr;
}

bool Has(const std::vector<std::string>& list, const std::string& word) {
  for (const auto& w : list)
    if (w == word) return true;
  return false;
}

}  // namespace

namespace tol::toldisk {

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"ls", "[--deleted] [--long] [--json] IMAGE...",
       "the catalogue as TR-DOS shows it (--json: one object a line for scripts)", {}, {"deleted", "long", "json"}, Ls, 1},
      {"info", "[--json] IMAGE...", "format, geometry, label and counts", {}, {"json"}, Info, 1},
      {"check", "[--repair] IMAGE...",
       "consistency of the catalogue and the disk-information sector (exit 1: problems)", {}, {"repair"}, Check, 1},
      {"get", "[--archive] IMAGE NAME... [DEST]",
       "files out as plain files (or archive files); DEST a directory, a file, or - for stdout", {}, {"archive"}, Get, 2},
      {"put", "[--name N] [--type T] [--start S] [--force] IMAGE FILE...",
       "plain files or archive files (by their header) onto the disk", {"name", "type", "start"}, {"force"}, Put, 2},
      {"rm", "IMAGE NAME...", "deletes files (the catalogue keeps them as deleted until a squeeze)", {}, {}, Rm, 2},
      {"mv", "IMAGE OLD NEW", "renames a file", {}, {}, Mv, 3},
      {"squeeze", "IMAGE", "moves the files together over the deleted ones", {}, {}, Squeeze, 1},
      {"format", "--geometry 80D|40D|80S|40S [--label L] IMAGE",
       "an empty TR-DOS disk, every track verified (a new image file is made)", {"geometry", "label"}, {}, Format, 1},
      {"view", "[--hex | --text | --hidden | --png OUT.png | --step N] IMAGE NAME",
       "a BASIC listing, a screen (terminal colours or PNG), else a hex dump", {"png", "step"},
       {"hex", "text", "hidden"}, View, 2},
      {"convert", "[--force] IN OUT",
       "an image in another format (by OUT's extension: trd, scl, fdi, udi); --force when something would be lost",
       {}, {"force"}, Convert, 2},
  };
  return commands;
}

}  // namespace tol::toldisk

int main(int argc, char** argv) {
  namespace tk = tol::toldisk;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    Usage(std::cerr);
    return tk::kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    Usage(std::cout);
    return tk::kExitOk;
  }
  if (args[0] == "--version") {
    std::cout << "toldisk " << TOL_VERSION << "\n";
    return tk::kExitOk;
  }
  const Command* command = Find(args[0]);
  if (command == nullptr) {
    std::cerr << "toldisk: unknown command '" << args[0] << "'\n";
    Usage(std::cerr);
    return tk::kExitUsage;
  }
  Options options;
  bool optionsEnd = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnd || a.size() < 3 || a.compare(0, 2, "--") != 0) {
      if (a == "--" && !optionsEnd) {
        optionsEnd = true;
        continue;
      }
      options.words.push_back(a);
      continue;
    }
    std::string name = a.substr(2), value;
    const std::size_t eq = name.find('=');
    const bool inlineValue = eq != std::string::npos;
    if (inlineValue) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "help") {
      CommandUsage(*command, std::cout);
      return tk::kExitOk;
    }
    if (Has(command->valueOptions, name)) {
      if (!inlineValue) {
        if (i + 1 >= args.size()) {
          std::cerr << "toldisk " << command->name << ": --" << name << " needs a value\n";
          return tk::kExitUsage;
        }
        value = args[++i];
      }
      options.values[name] = value;
    } else if (Has(command->flagOptions, name) && !inlineValue) {
      options.flags[name] = true;
    } else {
      std::cerr << "toldisk " << command->name << ": unknown option --" << name << "\n";
      CommandUsage(*command, std::cerr);
      return tk::kExitUsage;
    }
  }
  if (options.words.size() < command->minWords) {
    CommandUsage(*command, std::cerr);
    return tk::kExitUsage;
  }
  return tk::DiskSession::FinalStatus(command->run(options));
}
