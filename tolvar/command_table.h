// Key translation and the command table: one key press becomes one command code,
// and the handler bound to that code's slot runs to completion.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace tol::tolvar {

using CommandCode = std::uint8_t;

inline constexpr CommandCode cmdNone = 0;
inline constexpr CommandCode cmdEscape = 1;
inline constexpr CommandCode cmdF1 = 2;    // F1..F10 = 2..11
inline constexpr CommandCode cmdF2 = 3;
inline constexpr CommandCode cmdF3 = 4;
inline constexpr CommandCode cmdF4 = 5;
inline constexpr CommandCode cmdF5 = 6;
inline constexpr CommandCode cmdF6 = 7;
inline constexpr CommandCode cmdF7 = 8;
inline constexpr CommandCode cmdF8 = 9;
inline constexpr CommandCode cmdF9 = 10;
inline constexpr CommandCode cmdF10 = 11;
inline constexpr CommandCode cmdTab = 12;
inline constexpr CommandCode cmdUp = 13;
inline constexpr CommandCode cmdDown = 14;
inline constexpr CommandCode cmdLeft = 15;
inline constexpr CommandCode cmdRight = 16;
inline constexpr CommandCode cmdEnd = 17;
inline constexpr CommandCode cmdHome = 18;
inline constexpr CommandCode cmdPgDn = 19;
inline constexpr CommandCode cmdPgUp = 20;
inline constexpr CommandCode cmdEnter = 21;
inline constexpr CommandCode cmdIns = 22;
inline constexpr std::size_t kCommandSlots = 23;

inline constexpr int kFunctionKeys = 10;
inline constexpr std::size_t kLabelWidth = 6;

// Command code of a plain character (first byte not 0).
CommandCode TranslateChar(std::uint8_t ch);
// Command code of an extended key (0 followed by its scan code).
CommandCode TranslateScan(std::uint8_t scan);

// Command code of function key n (1..10).
constexpr CommandCode FunctionKeyCommand(int n) { return static_cast<CommandCode>(n + 1); }

using CommandHandler = std::function<void()>;
using CommandTable = std::array<CommandHandler, kCommandSlots>;
// Six characters each, F1..F10.
using KeyLabels = std::array<std::string, kFunctionKeys>;

// Six spaces.
std::string BlankLabel();
// Every label blank.
KeyLabels BlankLabels();

}  // namespace tol::tolvar
