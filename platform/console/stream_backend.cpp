#include "platform/console/stream_backend.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "platform/console/narrow_glyphs.h"

#include <algorithm>
#include <cerrno>
#include <termios.h>
#include <unistd.h>

#include "platform/cp437/cp437.h"

namespace tol::console {
namespace {

constexpr char kBell = '\x07';
constexpr char kBackspace = '\b';
constexpr char kTab = '\t';
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr std::size_t kTabStop = 8;
constexpr std::size_t kReadChunk = 4096;
constexpr std::size_t kMaxLineBytes = 64 * 1024;  // a longer input line is cut

}  // namespace

StreamBackend::StreamBackend(int inputFd, int outputFd, bool colourDisplay)
    : StreamBackend(inputFd, outputFd, isatty(outputFd) ? StreamOutput::rendered : StreamOutput::bytes,
                    colourDisplay) {
  // A terminal shows what its locale can: UTF-8, else the ASCII stand-ins.
  if (output_ == StreamOutput::rendered) {
    std::setlocale(LC_CTYPE, "");
    asciiGlyphs_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0;
  }
}

StreamBackend::StreamBackend(int inputFd, int outputFd, StreamOutput output, bool colourDisplay)
    : in_(inputFd), out_(outputFd), colour_(colourDisplay), output_(output) {
  // A terminal in its normal mode (TERM=dumb) has shown the typed line on the screen
  // already; a second copy would only repeat it. Output to a file still gets the line.
  termios modes{};
  inputEchoed_ = isatty(in_) && isatty(out_) && tcgetattr(in_, &modes) == 0 && (modes.c_lflag & ECHO) != 0;

}

StreamBackend::~StreamBackend() { Shutdown(); }

std::string StreamBackend::Shown(std::string_view bytes, bool glyphsForControls) {
  if (!asciiGlyphs_) return cp437::ToUtf8(bytes, glyphsForControls);
  // No UTF-8 locale: what the terminal can show (narrow_glyphs.h).
  std::string text;
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    text.push_back(!glyphsForControls && (b < 0x20 || b == 0x7F) ? c : NarrowGlyphOf(b).ascii);
  }
  return text;
}

void StreamBackend::Write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(out_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // output gone: nothing more to show
    done += static_cast<std::size_t>(n);
  }
  if (!bytes.empty()) atLineStart_ = bytes.back() == kLineFeed;
}

void StreamBackend::ConsoleText(std::string_view bytes) {
  if (output_ == StreamOutput::rendered) {
    Render(bytes);
    return;
  }
  // Whole lines go out at once, so that they come before anything the program prints
  // past the console; an unfinished line waits for the next read or the end.
  line_.append(bytes);
  const std::size_t end = line_.rfind(kLineFeed);
  if (end == std::string::npos) return;
  Write(std::string_view(line_).substr(0, end + 1));
  line_.erase(0, end + 1);
}

void StreamBackend::Render(std::string_view bytes) {
  for (char c : bytes) {
    switch (c) {
      case kLineFeed:
        Write(Shown(std::string_view(line_).substr(std::min(printed_, line_.size())), true) + "\n");
        line_.clear();
        column_ = 0;
        printed_ = 0;
        break;
      case kCarriageReturn:
        column_ = 0;
        break;
      case kBackspace:
        if (column_ > 0) --column_;
        break;
      case kBell:
        break;
      case kTab: {
        std::size_t target = (column_ / kTabStop + 1) * kTabStop;
        while (column_ < target) {
          if (column_ >= line_.size()) line_.push_back(' ');
          ++column_;
        }
        break;
      }
      default:
        if (column_ < line_.size()) {
          line_[column_] = c;
        } else {
          line_.resize(column_, ' ');
          line_.push_back(c);
        }
        ++column_;
        break;
    }
  }
}

void StreamBackend::FlushPending() {
  if (output_ == StreamOutput::bytes) {
    Write(line_);
    line_.clear();
    return;
  }
  if (printed_ < line_.size()) {
    Write(Shown(std::string_view(line_).substr(printed_), true));
    printed_ = line_.size();
  }
}

void StreamBackend::EndPendingLine() {
  if (output_ == StreamOutput::bytes) {
    FlushPending();
    if (!atLineStart_) Write("\n");
    return;
  }
  if (line_.empty()) return;
  FlushPending();
  Write("\n");
  // The screen line goes on; what follows on it is printed after the break.
  printed_ = line_.size();
}

void StreamBackend::Present(const ScreenView& view) {
  if (!view.waiting) return;
  if (view.overlayCount > 0 && view.cells && view.version != shownVersion_) {
    shownVersion_ = view.version;
    EndPendingLine();
    // Each row from where its text starts: the blanks that centre it are not text, the
    // text's own leading blanks are.
    for (int r = view.topInnerY1; r <= view.topInnerY2; ++r) {
      const int from = static_cast<std::size_t>(r) < view.topTextFrom.size() ? view.topTextFrom[static_cast<std::size_t>(r)] : -1;
      if (from < 0) continue;
      std::string row;
      for (int c = std::max(from, view.topInnerX1); c <= view.topInnerX2; ++c) {
        row.push_back(static_cast<char>(view.cells->At(c, r).ch));
      }
      row.erase(row.find_last_not_of(' ') + 1);
      if (row.empty()) continue;
      Write((output_ == StreamOutput::bytes ? row : Shown(row, true)) + "\n");
    }
    return;
  }
  FlushPending();
}

bool StreamBackend::Fill() {
  if (eof_) return false;
  if (inputPos_ > 0 && inputPos_ == input_.size()) {
    input_.clear();
    inputPos_ = 0;
  }
  char buffer[kReadChunk];
  while (true) {
    ssize_t n = ::read(in_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    input_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
}

std::optional<Key> StreamBackend::ReadKey() {
  while (true) {
    if (inputPos_ >= input_.size() && !Fill()) return std::nullopt;
    auto r = KeyDecoder::Decode(std::string_view(input_).substr(inputPos_), !eof_);
    if (r.status == KeyDecoder::Status::incomplete) {
      if (!Fill()) continue;  // decoded again as final input
      continue;
    }
    inputPos_ += r.consumed;
    if (r.status == KeyDecoder::Status::skipped) continue;
    // A key given on a line of its own: the line end belongs to it.
    if (r.key != CharKey(keyEnter)) {
      if (inputPos_ >= input_.size()) Fill();
      if (inputPos_ < input_.size()) {
        if (input_[inputPos_] == kLineFeed) {
          ++inputPos_;
        } else if (input_[inputPos_] == kCarriageReturn) {
          ++inputPos_;
          if (inputPos_ >= input_.size()) Fill();
          if (inputPos_ < input_.size() && input_[inputPos_] == kLineFeed) ++inputPos_;
        }
      }
    }
    return r.key;
  }
}

std::optional<std::string> StreamBackend::ReadLine(std::size_t capacity) {
  std::string raw;
  bool any = false;
  while (true) {
    if (inputPos_ >= input_.size() && !Fill()) break;
    any = true;
    std::size_t end = input_.find(kLineFeed, inputPos_);
    std::size_t stop = end == std::string::npos ? input_.size() : end;
    if (raw.size() < kMaxLineBytes) raw.append(input_, inputPos_, std::min(stop - inputPos_, kMaxLineBytes - raw.size()));
    if (end != std::string::npos) {
      inputPos_ = end + 1;
      break;
    }
    inputPos_ = input_.size();
  }
  if (!any) return std::nullopt;
  if (!raw.empty() && raw.back() == kCarriageReturn) raw.pop_back();
  std::string line = cp437::FromUtf8(raw);
  if (line.size() > capacity) line.resize(capacity);
  // The typed line is shown as DOS echoes it, after the prompt.
  FlushPending();
  if (!inputEchoed_) Write((output_ == StreamOutput::bytes ? line : Shown(line, false)) + "\n");
  atLineStart_ = true;
  line_.clear();
  column_ = 0;
  printed_ = 0;
  return line;
}

void StreamBackend::Shutdown() {
  // An unfinished last line is still shown.
  FlushPending();
}

}  // namespace tol::console
