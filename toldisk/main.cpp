// toldisk: TR-DOS disk images from the command line, through the same volume module,
// driver and emulated drives as the other programs; nothing interactive.
//   toldisk COMMAND [OPTIONS] ARGUMENTS...     (toldisk --help lists the commands)
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cli/standard_options.h"
#include "toldisk/commands.h"
#include "toldisk/disk_session.h"
#include "toldisk/exit_codes.h"
#include "toldisk/tape_commands.h"

namespace {

using tol::toldisk::Command;
using tol::toldisk::Commands;
using tol::toldisk::Options;

void Usage(std::ostream& out) {
  out << "Usage: toldisk COMMAND [OPTIONS] ARGUMENTS...\n"
         "TR-DOS disk images (TRD, SCL, FDI, UDI, TD0) and ZX Spectrum tapes (TAP, TZX)\n"
         "from the command line.\n\n"
         "Commands:\n";
  namespace cli = tol::cli;
  for (const Command& c : Commands())
    out << cli::Wrap(std::string(c.name) + " " + c.synopsis, 2, 8) << cli::Wrap(c.summary, 6, 6);
  out << "\n"
      << cli::Wrap("TR-DOS names are NAME.T (the type letter after the last dot); * and ? are wildcards. "
                   "Bytes outside 20h-7Eh, and \\, are written \\xHH, in output and on input.", 0, 0)
      << cli::Wrap("Exit status: 0 done, 1 problems found or not all done, 2 usage, 3 not found, 4 disk full, "
                   "5 catalogue full, 6 disk error, 7 not a TR-DOS disk or image, 8 host file error, "
                   "9 name taken.", 0, 0)
      << cli::Wrap("Tapes (TAP, TZX) go where images go: ls and view list and show them, put IMAGE "
                   "TAPE... puts their files, get --tap writes files as a tape, and convert TAPE IMAGE makes "
                   "a disk whose boot loads the program from it, as in", 0, 0)
      << "    toldisk convert game.tap game.trd\n"
      << "toldisk COMMAND --help describes one command; see also toldisk(1).\n";
}

void CommandUsage(const Command& c, std::ostream& out) {
  out << tol::cli::Wrap("Usage: toldisk " + std::string(c.name) + " " + c.synopsis, 0, 6)
      << tol::cli::Wrap(c.summary, 0, 0);
}

const Command* Find(const std::string& name) {
  for (const Command& c : Commands())
    if (name == c.name) return &c;
  return nullptr;
}

// The long option a short one stands for ("" for none).
std::string LongNameOf(char c) {
  switch (c) {
    case 'l': return "long";
    case 'a': return "deleted";
    case 'j': return "json";
    case 'r': return "repair";
    case 'f': return "force";
    case 'o': return "output";
    case 'n': return "name";
    case 't': return "type";
    case 's': return "start";
    case 'g': return "geometry";
    default: return "";
  }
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
      {"ls", "[-l] [-a] [--json | --mc] IMAGE|TAPE [PATTERN...] [IMAGE [PATTERN...]]...",
       "the catalogue as TR-DOS shows it, or the files matching the patterns (-l/--long: start, "
       "length, place; -a/--deleted: deleted files too; --json: one object a line; a word with an "
       "image's extension is an image; --mc: ls -l lines for Midnight Commander); a tape: its "
       "blocks, headers, checksums and texts",
       {}, {"deleted", "long", "json", "mc"}, Ls, 1},
      {"info", "[--json] IMAGE...", "format, geometry, label, counts, write protection, missing sectors", {},
       {"json"}, Info, 1},
      {"check", "[--repair] IMAGE...",
       "the consistency of catalogue and disk (exit 1: problems); --repair sets what follows from "
       "the catalogue (counts, first free place, repeats)",
       {}, {"repair"}, Check, 1},
      {"get", "[--archive | --tap] [-o DEST] IMAGE NAME... [DIR | - | OUT.tap]",
       "files out as plain files (or archive files) into DIR, DEST (a file for one file, or a "
       "directory) or - (stdout); the last word is DIR only when it is an existing directory. "
       "Length field 0: all the file's sectors. --tap: the files as a tape of header and data "
       "blocks, OUT.tap (.tzx: a TZX file)",
       {"output"}, {"archive", "tap"}, Get, 2},
      {"put", "[-f] [-n NAME] [-t T] [-s S] [--line N] [--plain] IMAGE FILE|TAPE...",
       "host files (- for stdin, with --name) onto the disk; an archive file by its header "
       "(--plain: as it is); a one-letter extension is the type (upper case), else C; -f/--force "
       "replaces a file of that name; a tape: each of its files, under names made unique",
       {"name", "type", "start", "line"}, {"force", "plain"}, Put, 2},
      {"rm", "IMAGE NAME...",
       "deletes the first file of each name, every match of a wildcard; the sectors stay in use "
       "(the last file's too) until a squeeze",
       {}, {}, Rm, 2},
      {"mv", "IMAGE OLD NEW", "renames a file; NEW.T changes the type too", {}, {}, Mv, 3},
      {"label", "IMAGE TEXT", "sets the disk label (up to 8 characters)", {}, {}, Label, 2},
      {"undelete", "IMAGE NAME.T...",
       "brings a deleted file back while its sectors are its own (before a squeeze)", {}, {}, Undelete, 2},
      {"squeeze", "IMAGE", "moves the files together over the deleted ones", {}, {}, Squeeze, 1},
      {"format", "[-g 80D|40D|80S|40S] [--label L] [-f] IMAGE",
       "an empty TR-DOS disk, every track verified (TRD, FDI or UDI; a new file is made); a disk "
       "holding files only with -f/--force",
       {"geometry", "label"}, {"force"}, Format, 1},
      {"view", "[--hex | --text | --hidden | --png OUT.png | --step N] IMAGE|TAPE NAME",
       "a BASIC listing, a screen (terminal colours or PNG), else a hex dump; a tape's file by its "
       "block number or name", {"png", "step"},
       {"hex", "text", "hidden"}, View, 2},
      {"convert", "[-f] IN OUT",
       "a TR-DOS disk in another format (by OUT's extension: trd, scl, fdi, udi); -f/--force when "
       "something would be lost or OUT exists; IN a tape: a new disk of its files whose boot loads "
       "them from the disk",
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
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "--version") {
    std::ostringstream help;
    Usage(help);
    tol::cli::AnswerStandardOption(args[0] == "-h" ? "--help" : args[0], "toldisk", help.str());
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
  // Takes option `name` (value from `inlineValue`, else the next word); false: usage error.
  std::size_t i = 1;
  auto take = [&](const std::string& name, const std::optional<std::string>& inlineValue, const std::string& shown) {
    if (Has(command->valueOptions, name)) {
      if (inlineValue) {
        options.values[name] = *inlineValue;
      } else if (i + 1 < args.size()) {
        options.values[name] = args[++i];
      } else {
        std::cerr << "toldisk " << command->name << ": " << shown << " needs a value\n";
        return false;
      }
      return true;
    }
    if (Has(command->flagOptions, name) && !inlineValue) {
      options.flags[name] = true;
      return true;
    }
    std::cerr << "toldisk " << command->name << ": unknown option " << shown << "\n";
    CommandUsage(*command, std::cerr);
    return false;
  };
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnd || a.size() < 2 || a[0] != '-') {
      options.words.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnd = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      CommandUsage(*command, std::cout);
      return tk::kExitOk;
    }
    if (a[1] == '-') {
      std::string name = a.substr(2);
      std::optional<std::string> value;
      const std::size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
      }
      if (!take(name, value, "--" + name)) return tk::kExitUsage;
      continue;
    }
    // Short options, as mtools and ls have them: -la, -o DEST, -oDEST.
    for (std::size_t k = 1; k < a.size(); ++k) {
      const std::string name = LongNameOf(a[k]);
      const std::string shown = std::string("-") + a[k];
      if (name.empty()) {
        std::cerr << "toldisk " << command->name << ": unknown option " << shown << "\n";
        CommandUsage(*command, std::cerr);
        return tk::kExitUsage;
      }
      if (Has(command->valueOptions, name)) {
        const std::optional<std::string> rest =
            k + 1 < a.size() ? std::optional<std::string>(a.substr(k + 1)) : std::nullopt;
        if (!take(name, rest, shown)) return tk::kExitUsage;
        break;
      }
      if (!take(name, std::nullopt, shown)) return tk::kExitUsage;
    }
  }
  if (options.words.size() < command->minWords) {
    CommandUsage(*command, std::cerr);
    return tk::kExitUsage;
  }
  if (const auto tapeStatus = tk::RunTapeCommand(*command, options)) return tk::DiskSession::FinalStatus(*tapeStatus);
  return tk::DiskSession::FinalStatus(command->run(options));
}
