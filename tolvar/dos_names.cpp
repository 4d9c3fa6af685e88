#include "tolvar/dos_names.h"

#include <algorithm>

#include "platform/cp437/cp437.h"

namespace tol::tolvar {
namespace {

constexpr std::uint8_t kFirstPrintable = 0x21;  // space and control characters are refused
constexpr std::uint8_t kDelete = 0x7F;          // the DOS layer refuses it in a name too
constexpr std::string_view kBadChars = "\\/:*?\"<>|.+,;=[]";
constexpr std::uint8_t kPad = 0x20;

}  // namespace

bool IsBadDosNameChar(std::uint8_t c) {
  if (c < kFirstPrintable || c == kDelete) return true;
  return kBadChars.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string ShortTrName(const trdisk::TrName& name) {
  std::size_t len = name.size();
  while (len > 0 && name[len - 1] == kPad) --len;
  return std::string(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(len));
}

std::string OfferedTrName(const trdisk::TrName& name) {
  std::string text = ShortTrName(name);
  if (!text.empty() && (text[0] == trdisk::kEndMarker || text[0] == trdisk::kDeletedMarker))
    text[0] = kNameReplacement;
  return text;
}

std::string OfferedArchiveName(const trdisk::TrName& name, std::uint8_t type) {
  std::string base = ShortTrName(name);
  // Leading spaces (and any other refused byte) become the replacement character.
  for (char& c : base) {
    if (IsBadDosNameChar(static_cast<std::uint8_t>(c))) c = kNameReplacement;
  }
  if (base.empty()) base = std::string(1, kNameReplacement);
  const char t = IsBadDosNameChar(type) ? kNameReplacement : static_cast<char>(type);
  return base + ".$" + t;
}

bool SameDosPath(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return cp437::AsciiUpper(x) == cp437::AsciiUpper(y); });
}

}  // namespace tol::tolvar
