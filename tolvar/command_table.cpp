#include "tolvar/command_table.h"

#include "platform/console/keys.h"

namespace tol::tolvar {

CommandCode TranslateChar(std::uint8_t ch) {
  switch (ch) {
    case console::keyEscape: return cmdEscape;
    case console::keyTab: return cmdTab;
    case console::keyEnter: return cmdEnter;
    default: return cmdNone;
  }
}

CommandCode TranslateScan(std::uint8_t scan) {
  if (scan >= console::scanF1 && scan <= console::scanF10) return static_cast<CommandCode>(cmdF1 + (scan - console::scanF1));
  switch (scan) {
    case console::scanUp: return cmdUp;
    case console::scanDown: return cmdDown;
    case console::scanLeft: return cmdLeft;
    case console::scanRight: return cmdRight;
    case console::scanEnd: return cmdEnd;
    case console::scanHome: return cmdHome;
    case console::scanPgDn: return cmdPgDn;
    case console::scanPgUp: return cmdPgUp;
    case console::scanIns: return cmdIns;
    default: return cmdNone;
  }
}

std::string BlankLabel() { return std::string(kLabelWidth, ' '); }

KeyLabels BlankLabels() {
  KeyLabels labels;
  labels.fill(BlankLabel());
  return labels;
}

}  // namespace tol::tolvar
