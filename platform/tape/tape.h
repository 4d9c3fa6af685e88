// Reading ZX Spectrum tape images: TAP, and TZX up to version 1.20 (every block of that
// version is read or skipped by its length; a later 1.x file is read as far as its
// blocks are known). A file that is not whole (a block running past its end, a block
// id no version defines, a wrong signature) is refused with a message that names the
// offset; nothing is ever read past the end of the bytes given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tape/tape_format.h"

namespace tol::tape {

enum class TapeFormat : std::uint8_t { tap, tzx };

// What a block is: the ROM's data in a TAP, a TZX data block by its id, or any other
// TZX block (timing, signals, texts, flow).
enum class BlockKind : std::uint8_t { data, standard, turbo, pureData, other };

using HeaderName = std::array<std::uint8_t, kHeaderNameBytes>;

// The 17 bytes of a standard header.
struct TapeHeader {
  std::uint8_t type = kTypeBytes;
  HeaderName name{};
  std::uint16_t dataLength = 0;
  std::uint16_t param1 = 0;
  std::uint16_t param2 = 0;
};

std::array<std::uint8_t, kHeaderBytes> EncodeHeader(const TapeHeader& h);
// A name as the header holds it: the text cut to 10 bytes, padded with spaces.
HeaderName PadHeaderName(std::string_view text);
// "Program", "Number array", "Character array", "Bytes", or "type NNh".
std::string HeaderTypeName(std::uint8_t type);

// A text of a TZX information block, in the file's bytes (ISO 8859-1, lines split by 0Dh).
struct InfoText {
  std::string label;   // "Text", "Message", "Group", "Select", "Custom", or an archive field ("Title", ...)
  std::string text;
};

struct Block {
  std::size_t offset = 0;       // of the block's first byte (a TAP block's length, a TZX block's id)
  BlockKind kind = BlockKind::data;
  std::uint8_t id = 0;          // the TZX block id (0 in a TAP)
  std::size_t bodyBytes = 0;    // TZX: the bytes after the id; TAP: the block's length
  std::vector<std::uint8_t> data;  // data blocks: flag, data, checksum as on the tape
  std::vector<InfoText> texts;  // information blocks

  bool HasData() const { return kind != BlockKind::other; }
  // The XOR of all the block's bytes is 0 (the ROM's test); false for an empty block.
  bool ChecksumOk() const;
  // The standard header: 19 bytes with flag 00h. Decoded also when the checksum is bad.
  std::optional<TapeHeader> Header() const;
  // The bytes between the flag and the checksum.
  std::span<const std::uint8_t> Payload() const;
};

struct Tape {
  TapeFormat format = TapeFormat::tap;
  std::uint8_t major = 0, minor = 0;   // TZX version
  std::vector<Block> blocks;
};

// What a TZX block id stands for ("pure tone", "text description", ...).
std::string TzxBlockName(std::uint8_t id);

// The format of a file: TZX by its signature, TAP by its name ending in .tap (any case);
// nothing for any other file.
std::optional<TapeFormat> TapeFormatOf(std::string_view path, std::span<const std::uint8_t> head);

// Reads the whole file. False with the reason ("block at 2 runs past the end", "unknown
// block id FFh at 10") when it cannot be read; `out` is then left empty.
bool ReadTape(std::span<const std::uint8_t> bytes, TapeFormat format, Tape& out, std::string& error);

// ---- Files: what the ROM's LOAD sees on a tape -------------------------------------
// A header and the data block it announces, or a data block without a header.
struct TapeFile {
  std::optional<TapeHeader> header;  // none: a headerless block
  std::size_t headerBlock = 0;       // index in Tape::blocks (with a header)
  std::size_t dataBlock = 0;         // index in Tape::blocks
  std::uint8_t flag = kDataFlag;     // the data block's flag
  std::vector<std::uint8_t> bytes;   // the data between flag and checksum
};

// A data block (or a signal block) that is not a file the ROM loads, and why.
struct LeftOut {
  std::size_t block = 0;
  std::string why;
};

struct TapeFiles {
  std::vector<TapeFile> files;
  std::vector<LeftOut> leftOut;
};

// The standard files of a tape in order: blocks at ROM timing whose checksum holds.
// Turbo and pure data blocks, blocks with a bad checksum, headers without their data and
// the pulse and recording blocks of custom loaders are left out with the reason.
TapeFiles FilesOf(const Tape& tape);

}  // namespace tol::tape
