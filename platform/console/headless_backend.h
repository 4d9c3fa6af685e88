// Back end for tests: keys are fed in, the screen is read back from the Console.
#pragma once

#include <deque>
#include <functional>
#include <string_view>

#include "platform/console/backend.h"

namespace tol::console {

class HeadlessBackend : public Backend {
 public:
  explicit HeadlessBackend(bool colourDisplay = true) : colour_(colourDisplay) {}

  void FeedKey(Key key) { keys_.push_back(key); }
  // Each byte a key; '\n' becomes Enter.
  void FeedText(std::string_view text);
  // Terminal bytes, decoded as the terminal back end decodes them.
  void FeedTerminalBytes(std::string_view bytes);

  // Called when a read finds no key; it may feed keys (and look at the screen). When the
  // queue is still empty afterwards the input has ended.
  void SetWaitHook(std::function<void(const ScreenView&)> hook) { waitHook_ = std::move(hook); }

  const ScreenView& lastView() const { return last_; }
  unsigned delayedMilliseconds() const { return delayed_; }

  // The display's size (80 x 25 unless set). Resize also tells a program that asked
  // for it, at its next read.
  void SetDisplaySize(ScreenSize size) { size_ = size; }
  void Resize(ScreenSize size) {
    size_ = size;
    resized_ = true;
  }
  ScreenSize DisplaySize() const override { return size_; }
  void ReportResizes(bool on) override { reportResizes_ = on; }
  bool TakeResize() override {
    const bool was = resized_ && reportResizes_;
    resized_ = false;
    return was;
  }

  void Present(const ScreenView& view) override;
  bool KeyWaiting() override { return !keys_.empty(); }
  std::optional<Key> ReadKey() override;
  void Delay(unsigned milliseconds) override { delayed_ += milliseconds; }
  bool ColourDisplay() const override { return colour_; }
  void Suspend() override {}

 private:
  bool colour_;
  ScreenSize size_{};
  bool resized_ = false;
  bool reportResizes_ = false;
  std::deque<Key> keys_;
  std::function<void(const ScreenView&)> waitHook_;
  ScreenView last_{};
  unsigned delayed_ = 0;
};

}  // namespace tol::console
