#include "platform/dos/environment.h"

#include <cstdlib>

extern char** environ;

namespace tol::dos {

EnvironmentBlock EnvironmentBlock::FromHost() {
  std::vector<std::string> strings;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) strings.emplace_back(*e);
  return EnvironmentBlock(std::move(strings));
}

std::optional<std::string> EnvironmentBlock::GetEnvironmentValue(std::string_view name,
                                                                 std::size_t capacity) const {
  for (const std::string& s : strings_) {
    // The block ends at its first empty string.
    if (s.empty()) break;
    const std::size_t eq = s.find('=');
    if (eq == std::string::npos) continue;
    std::string_view key(s.data(), eq);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    if (key != name) continue;
    std::string value = s.substr(eq + 1);
    if (value.size() > capacity) value.resize(capacity);
    return value;
  }
  return std::nullopt;
}

void EnvironmentBlock::AddComspecDefault() {
  if (GetEnvironmentValue("COMSPEC")) return;
  std::string shell = GetEnvironmentValue("SHELL").value_or("");
  if (shell.empty()) shell = "/bin/sh";
  // Keep the block's end marker, if it has one, last.
  auto end = strings_.begin();
  while (end != strings_.end() && !end->empty()) ++end;
  strings_.insert(end, "COMSPEC=" + shell);
}

}  // namespace tol::dos
