// JSON as toldisk prints it: one object a line, no blanks. A string's code points are
// its bytes' values: " and \ escaped, the bytes 20h-7Eh as they are, every other byte
// \u00XX. A JSON reader thus gets a TR-DOS name byte for byte (U+0080 to U+00FF for the
// bytes 80h-FFh), and the commands take those characters back as the same bytes.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace tol::toldisk {

class JsonWriter {
 public:
  // Opens an object: the top one, one in an array, or the member `key`.
  JsonWriter& Object();
  JsonWriter& Object(std::string_view key);
  // Opens the array member `key`.
  JsonWriter& Array(std::string_view key);
  // Closes what was opened last.
  JsonWriter& End();

  JsonWriter& String(std::string_view key, std::string_view bytes);
  JsonWriter& Bool(std::string_view key, bool value);
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  JsonWriter& Number(std::string_view key, T value) {
    Key(key);
    text_ += std::to_string(value);
    return Done();
  }

  // The text so far: the whole value once everything opened is closed.
  const std::string& Text() const { return text_; }

 private:
  void Separate();
  void Key(std::string_view key);
  JsonWriter& Open(char open, char close);
  JsonWriter& Done();

  std::string text_;
  std::string closers_;     // what End writes, innermost last
  bool needComma_ = false;  // a value stands before the next one at this level
};

}  // namespace tol::toldisk
