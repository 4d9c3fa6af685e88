#include "toldisk/file_view_output.h"

#include <iostream>
#include <vector>

#include "toldisk/exit_codes.h"
#include "trdisk/viewers/file_view.h"
#include "trdisk/viewers/hex_dump.h"
#include "trdisk/viewers/zx_basic.h"
#include "trdisk/viewers/zx_screen.h"
#ifdef TOL_HAVE_PNG
#include "trdisk/viewers/png_writer.h"
#endif

namespace tol::toldisk {

namespace td = trdisk;

int ShowFileBytes(const Options& o, const std::string& shownName, const td::EntryHead& e, const Bytes& body,
                  const Bytes& data, AutoStartWords words) {
  if (const auto png = o.png) {
    if (!td::IsZxScreen(data.size())) {
      Say(shownName + ": not a screen (" + std::to_string(data.size()) + " bytes, a screen has 6912)");
      return kExitProblems;
    }
#ifdef TOL_HAVE_PNG
    std::string error;
    if (!td::WriteZxScreenPng(data, *png, error)) {
      Say(error);
      return kExitHostError;
    }
    return kExitOk;
#else
    Say("this toldisk was built without libpng");
    return kExitProblems;
#endif
  }
  std::vector<std::string> lines;
  if (o.hex) {
    lines = td::HexDump(data, e.type == 'B' ? 0 : e.start);
  } else if (o.text) {
    lines = td::TextLines(data);
  } else if (e.type == 'B') {
    td::BasicListingOptions options;
    options.showHiddenNumbers = o.hidden;
    const td::BasicListing l = td::ListBasic(body, e.length, e.start, options);
    if (words == AutoStartWords::tape) {
      if (l.autoStart) lines.push_back("Auto-start line: " + std::to_string(*l.autoStart));
    } else if (l.autoStart && *l.autoStart != 0) {
      // LOAD runs a program from its auto-start line; one saved without LINE (no line,
      // or line 0 as some savers leave it) is loaded and stops.
      lines.push_back("Auto-start line: " + std::to_string(*l.autoStart));
    } else {
      lines.push_back("No auto-start: saved without LINE, LOAD stops after loading it");
    }
    lines.insert(lines.end(), l.lines.begin(), l.lines.end());
    if (l.truncated) lines.push_back("(the last line runs past the end of the program)");
    if (l.variableBytes > 0) lines.push_back("Variables: " + std::to_string(l.variableBytes) + " bytes");
  } else if (td::IsZxScreen(data.size())) {
    const auto step = Number(o.step.value_or("1"));
    if (!step || *step < 1 || *step > 8) {
      Say("--step: a number from 1 to 8");
      return kExitUsage;
    }
    std::cout << td::ZxScreenAnsi(data, static_cast<unsigned>(*step));
    return kExitOk;
  } else {
    lines = td::HexDump(data, e.start);
  }
  for (const std::string& line : lines) std::cout << line << "\n";
  return kExitOk;
}

}  // namespace tol::toldisk
