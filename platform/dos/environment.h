// The program's environment block: "NAME=value" strings in order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tol::dos {

inline constexpr std::size_t kComspecCapacity = 65;

class EnvironmentBlock {
 public:
  EnvironmentBlock() = default;
  explicit EnvironmentBlock(std::vector<std::string> strings) : strings_(std::move(strings)) {}
  // The host process environment, in its order.
  static EnvironmentBlock FromHost();

  const std::vector<std::string>& Strings() const { return strings_; }

  // Appends COMSPEC=<the user's shell> ($SHELL of this block, else /bin/sh) when no string
  // of the block is named COMSPEC.
  void AddComspecDefault();

  // Walks the strings in order; a string matches when its text before the first '=', with
  // trailing spaces removed, equals name byte for byte. The first match's value (the text
  // after the '='), cut to capacity characters; nothing without a match.
  std::optional<std::string> GetEnvironmentValue(std::string_view name,
                                                 std::size_t capacity = std::string::npos) const;

 private:
  std::vector<std::string> strings_;
};

}  // namespace tol::dos
