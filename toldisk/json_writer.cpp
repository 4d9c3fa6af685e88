#include "toldisk/json_writer.h"

#include <cstdio>

namespace tol::toldisk {

void JsonWriter::Separate() {
  if (needComma_) text_ += ',';
  needComma_ = false;
}

void JsonWriter::Key(std::string_view key) {
  Separate();
  text_ += '"';
  text_ += key;  // the keys are our own plain words
  text_ += "\":";
}

JsonWriter& JsonWriter::Open(char open, char close) {
  text_ += open;
  closers_ += close;
  needComma_ = false;
  return *this;
}

JsonWriter& JsonWriter::Done() {
  needComma_ = true;
  return *this;
}

JsonWriter& JsonWriter::Object() {
  Separate();
  return Open('{', '}');
}

JsonWriter& JsonWriter::Object(std::string_view key) {
  Key(key);
  return Open('{', '}');
}

JsonWriter& JsonWriter::Array(std::string_view key) {
  Key(key);
  return Open('[', ']');
}

JsonWriter& JsonWriter::End() {
  if (closers_.empty()) return *this;
  text_ += closers_.back();
  closers_.pop_back();
  return Done();
}

JsonWriter& JsonWriter::String(std::string_view key, std::string_view bytes) {
  Key(key);
  text_ += '"';
  for (const unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      text_ += '\\';
      text_ += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      text_ += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);  // a byte of the Spectrum's character set
      text_ += buf;
    }
  }
  text_ += '"';
  return Done();
}

JsonWriter& JsonWriter::Bool(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return Done();
}

}  // namespace tol::toldisk
