// The commands and the options each takes: the help text, the parsing and the fields a
// command reads all come from these rows.
#include "toldisk/commands.h"

namespace tol::toldisk {

const std::vector<Command>& Commands() {
  using O = Options;
  static const std::vector<Command> commands = {
      {"ls", "[-l] [-a] [--json | --mc] IMAGE|TAPE [PATTERN...] [IMAGE [PATTERN...]]...",
       "the catalogue as TR-DOS shows it, or the files matching the patterns (-l/--long: start, "
       "length, place; -a/--deleted: deleted files too; --json: one object a line; a word with an "
       "image's extension is an image; --mc: ls -l lines for Midnight Commander); a tape: its "
       "blocks, headers, checksums and texts",
       {Flag("long", 'l', &O::longForm, "start, length and place of each file"),
        Flag("deleted", 'a', &O::deleted, "deleted files too"),
        Flag("json", 'j', &O::json, "one JSON object an image or tape, one a line"),
        Flag("mc", 0, &O::mc, "ls -l lines for Midnight Commander (disk images only)")},
       Ls, 1},
      {"info", "[--json] IMAGE...", "format, geometry, label, counts, write protection, missing sectors",
       {Flag("json", 'j', &O::json, "one JSON object an image, one a line")}, Info, 1},
      {"check", "[--repair] IMAGE...",
       "the consistency of catalogue and disk (exit 1: problems); --repair sets what follows from "
       "the catalogue (counts, first free place, repeats)",
       {Flag("repair", 'r', &O::repair, "sets the counts and the first free place, and deletes repeated entries")},
       Check, 1},
      {"get", "[--archive | --tap] [-o DEST] IMAGE NAME... [DIR | - | OUT.tap]",
       "files out as plain files (or archive files) into DIR, DEST (a file for one file, or a "
       "directory) or - (stdout); the last word is DIR only when it is an existing directory. "
       "Length field 0: all the file's sectors. --tap: the files as a tape of header and data "
       "blocks, OUT.tap (.tzx: a TZX file)",
       {Value("output", 'o', "DEST", &O::output, "where the files go: a file for one file, a directory, or -"),
        Flag("archive", 0, &O::archive, "archive files (header and every sector)"),
        Flag("tap", 0, &O::tap, "the files as one tape (DEST or the last word)")},
       Get, 2},
      {"put", "[-f] [-n NAME] [-t T] [-s S] [--line N] [--plain] IMAGE FILE|TAPE...",
       "host files (- for stdin, with --name) onto the disk; an archive file by its header "
       "(--plain: as it is); a one-letter extension is the type (upper case), else C; -f/--force "
       "replaces a file of that name; a tape: each of its files, under names made unique",
       {Flag("force", 'f', &O::force, "replaces a file of that name"),
        Value("name", 'n', "NAME", &O::name, "the file's name on the disk (one file)"),
        Value("type", 't', "T", &O::type, "its type letter"),
        Value("start", 's', "S", &O::start, "its start field (an address; for BASIC, the program's length)"),
        Value("line", 0, "N", &O::line, "a BASIC program's auto-start line (0 to 9999)"),
        Flag("plain", 0, &O::plain, "an archive file's bytes as they are, header and all")},
       Put, 2},
      {"rm", "IMAGE NAME...",
       "deletes the first file of each name, every match of a wildcard; the sectors stay in use "
       "(the last file's too) until a squeeze",
       {}, Rm, 2},
      {"mv", "IMAGE OLD NEW", "renames a file; NEW.T changes the type too", {}, Mv, 3},
      {"label", "IMAGE TEXT", "sets the disk label (up to 8 characters)", {}, Label, 2},
      {"undelete", "IMAGE NAME.T...",
       "brings a deleted file back while its sectors are its own (before a squeeze)", {}, Undelete, 2},
      {"squeeze", "IMAGE", "moves the files together over the deleted ones", {}, Squeeze, 1},
      {"format", "[-g 80D|40D|80S|40S] [--label L] [-f] IMAGE",
       "an empty TR-DOS disk, every track verified (TRD, FDI or UDI; a new file is made); a disk "
       "holding files only with -f/--force",
       {Value("geometry", 'g', "80D|40D|80S|40S", &O::geometry,
              "80 or 40 cylinders, D double or S single sided (80D when not given)"),
        Value("label", 0, "L", &O::label, "the disk label (up to 8 characters)"),
        Flag("force", 'f', &O::force, "formats a disk that holds files too")},
       Format, 1},
      {"view", "[--hex | --text | --hidden | --png OUT.png | --step N] IMAGE|TAPE NAME",
       "a BASIC listing, a screen (terminal colours or PNG), else a hex dump; a tape's file by its "
       "block number or name",
       {Flag("hex", 0, &O::hex, "a hex dump"), Flag("text", 0, &O::text, "the bytes as text"),
        Flag("hidden", 0, &O::hidden, "a BASIC listing with each number's hidden binary form"),
        Value("png", 0, "OUT.png", &O::png, "a screen as a PNG picture"),
        Value("step", 0, "N", &O::step, "a screen in the terminal, every Nth pixel (1 to 8)")},
       View, 2},
      {"convert", "[-f] IN OUT",
       "a TR-DOS disk in another format (by OUT's extension: trd, scl, fdi, udi); -f/--force when "
       "something would be lost or OUT exists; IN a tape: a new disk of its files whose boot loads "
       "them from the disk",
       {Flag("force", 'f', &O::force, "converts though something is lost, and replaces OUT")}, Convert, 2},
  };
  return commands;
}

}  // namespace tol::toldisk
