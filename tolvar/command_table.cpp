#include "tolvar/command_table.h"

namespace tol::tolvar {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kEnter = 0x0D;

constexpr std::uint8_t kScanF1 = 0x3B;
constexpr std::uint8_t kScanF10 = 0x44;
constexpr std::uint8_t kScanHome = 0x47;
constexpr std::uint8_t kScanUp = 0x48;
constexpr std::uint8_t kScanPgUp = 0x49;
constexpr std::uint8_t kScanLeft = 0x4B;
constexpr std::uint8_t kScanRight = 0x4D;
constexpr std::uint8_t kScanEnd = 0x4F;
constexpr std::uint8_t kScanDown = 0x50;
constexpr std::uint8_t kScanPgDn = 0x51;
constexpr std::uint8_t kScanIns = 0x52;

}  // namespace

CommandCode TranslateChar(std::uint8_t ch) {
  switch (ch) {
    case kEsc: return cmdEscape;
    case kTab: return cmdTab;
    case kEnter: return cmdEnter;
    default: return cmdNone;
  }
}

CommandCode TranslateScan(std::uint8_t scan) {
  if (scan >= kScanF1 && scan <= kScanF10) return static_cast<CommandCode>(cmdF1 + (scan - kScanF1));
  switch (scan) {
    case kScanUp: return cmdUp;
    case kScanDown: return cmdDown;
    case kScanLeft: return cmdLeft;
    case kScanRight: return cmdRight;
    case kScanEnd: return cmdEnd;
    case kScanHome: return cmdHome;
    case kScanPgDn: return cmdPgDn;
    case kScanPgUp: return cmdPgUp;
    case kScanIns: return cmdIns;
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
