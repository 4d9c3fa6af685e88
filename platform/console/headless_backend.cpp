#include "platform/console/headless_backend.h"

namespace tol::console {

void HeadlessBackend::FeedText(std::string_view text) {
  for (char c : text) keys_.push_back(CharKey(c == '\n' ? keyEnter : static_cast<std::uint8_t>(c)));
}

void HeadlessBackend::FeedTerminalBytes(std::string_view bytes) {
  while (!bytes.empty()) {
    auto r = KeyDecoder::Decode(bytes, false);
    if (r.consumed == 0) break;
    if (r.status == KeyDecoder::Status::key) keys_.push_back(r.key);
    bytes.remove_prefix(r.consumed);
  }
}

void HeadlessBackend::Present(const ScreenView& view) {
  last_ = view;
}

std::optional<Key> HeadlessBackend::ReadKey() {
  if (keys_.empty() && waitHook_) waitHook_(last_);
  if (keys_.empty() || (resized_ && reportResizes_)) return std::nullopt;  // a resize goes first
  Key k = keys_.front();
  keys_.pop_front();
  return k;
}

}  // namespace tol::console
