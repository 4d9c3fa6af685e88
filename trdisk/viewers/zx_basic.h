// ZX Spectrum 48K BASIC programs as the machine's LIST shows them.
//
// A program is a run of lines: line number (2 bytes, high byte first), length of the
// rest (2 bytes, low byte first), the tokenised text, ENTER (0Dh). A number in the text
// is followed by 0Eh and its 5-byte binary form, which LIST does not show. In a TR-DOS
// catalogue entry of type B, `length` is the program without its variables and `start`
// is program plus variables; after that comes 80h AAh and the auto-start line, when
// the program has one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tol::trdisk {

inline constexpr std::uint8_t kZxEnter = 0x0D;
inline constexpr std::uint8_t kZxNumberMark = 0x0E;
inline constexpr std::size_t kZxNumberBytes = 5;
inline constexpr std::uint8_t kZxFirstToken = 0xA5;   // RND; A3h, A4h are 128K keywords
inline constexpr std::uint8_t kZxAutoStartMark[2] = {0x80, 0xAA};
inline constexpr std::uint16_t kZxMaxLineNumber = 9999;

struct BasicListingOptions {
  bool showHiddenNumbers = false;  // each hidden number after its text, as {=value}
};

struct BasicListing {
  std::vector<std::string> lines;        // UTF-8, one per program line ("  10 PRINT ...")
  std::optional<std::uint16_t> autoStart;  // the line RUN starts at after LOAD
  std::size_t programBytes = 0;            // bytes of program lines
  std::size_t variableBytes = 0;           // bytes of the variables area after them
  bool truncated = false;                  // a line ran past the end of the data
};

// The listing of a BASIC file's body. programLength: the catalogue's `length`;
// totalLength: its `start` (program plus variables). Data past totalLength is where
// the auto-start mark is looked for.
BasicListing ListBasic(std::span<const std::uint8_t> body, std::uint16_t programLength,
                       std::uint16_t totalLength, const BasicListingOptions& options = {});

// One listing line as LIST puts it on a screen of columns characters (32 on the
// Spectrum): rows of at most that many characters (UTF-8 characters, not bytes), each
// row after the first going on from the left edge, keywords broken wherever a row ends.
std::vector<std::string> WrapListingLine(const std::string& line, std::size_t columns);

// The text of one Spectrum character as LIST prints it in UTF-8: keywords for tokens,
// block graphics for 80h-8Fh, "{A}".."{U}" for the user-defined graphics, £ and ©.
std::string ZxCharText(std::uint8_t code);

// The value of a 5-byte number (integer or floating form).
double ZxNumberValue(std::span<const std::uint8_t, kZxNumberBytes> bytes);

}  // namespace tol::trdisk
