// Back end for pipes: console text goes out as the bytes the program wrote, a window that
// waits for an answer is printed as its text lines, keys and lines come from the input
// stream.
//
// Output forms: on a pipe or a file the bytes as written (code page 437, control
// characters included, a line end as LF); on a terminal without cursor addressing
// (TERM=dumb) the screen line as it shows: carriage return and backspace act on the line
// before it is printed, BEL is dropped, characters go out as UTF-8.
//
// Input rules: KeyWaiting is always false (nothing is typed ahead in a pipe, so every
// input byte answers a question); ReadKey takes the next key (escape sequences decoded
// like a terminal's, '\n' is Enter) and also the line end right behind it, so "r\n"
// answers one prompt; ReadLine takes one input line ("\r\n" or "\n").
#pragma once

#include <string>

#include "platform/console/backend.h"

namespace tol::console {

enum class StreamOutput {
  bytes,     // as written
  rendered,  // as the screen line shows, in UTF-8
};

class StreamBackend : public Backend {
 public:
  // The output form follows the output: rendered on a terminal (in UTF-8, or in ASCII
  // stand-ins when the locale is not UTF-8), bytes otherwise.
  StreamBackend(int inputFd, int outputFd, bool colourDisplay = true);
  StreamBackend(int inputFd, int outputFd, StreamOutput output, bool colourDisplay = true);
  ~StreamBackend() override;

  void Present(const ScreenView& view) override;
  bool KeyWaiting() override { return false; }
  std::optional<Key> ReadKey() override;
  bool TakesWholeLines() const override { return true; }
  std::optional<std::string> ReadLine(std::size_t capacity) override;
  void ConsoleText(std::string_view bytes) override;
  bool ColourDisplay() const override { return colour_; }
  void Shutdown() override;

 private:
  bool Fill();            // reads more input; false at the end
  void FlushPending();    // prints the unfinished line as it stands
  void EndPendingLine();  // starts a fresh output line if one is unfinished
  void Write(std::string_view bytes);
  void Render(std::string_view bytes);

  int in_;
  int out_;
  bool colour_;
  StreamOutput output_;
  bool asciiGlyphs_ = false;  // rendered for a terminal whose locale is not UTF-8
  std::string Shown(std::string_view bytes, bool glyphsForControls);
  std::string input_;
  std::size_t inputPos_ = 0;
  bool eof_ = false;
  std::string line_;        // rendered: current output line (code page 437); bytes: not yet written
  std::size_t column_ = 0;  // where the next character goes in line_
  std::size_t printed_ = 0; // rendered: bytes of line_ already written out
  bool atLineStart_ = true; // bytes: the last byte written was a line end (or none yet)
  std::uint64_t shownVersion_ = 0;
  bool inputEchoed_ = false;  // input is a terminal that echoes typed lines itself
};

}  // namespace tol::console
