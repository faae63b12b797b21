// JSON documents for scripts: strings made from raw bytes, and a writer that keeps the commas
// and the nesting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tzk::platform {

// Whether `bytes` is valid UTF-8 throughout (strictly: no overlong form, no surrogate U+D800 to
// U+DFFF, nothing above U+10FFFF).
bool IsUtf8(std::string_view bytes);

// `bytes` as a JSON string, quotes included. Valid UTF-8 is written as it is, but for `"` and
// `\`, each after a backslash, and the control characters (U+0000 to U+001F, U+007F to U+009F),
// each written as \u00XX. Bytes that are not valid UTF-8 are written one character per byte
// instead, the byte XX as U+00XX (\u00XX from 0x80 on, and for the control characters): every
// parser reads the string, and a reader told that it holds bytes (JsonWriter::Field) gets them
// back as they were (in Python: .encode("latin-1")).
std::string JsonString(std::string_view bytes);

// A JSON document, written one value at a time on one line, with no spaces.
class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // Inside an object, before each of its values.
  JsonWriter& Key(std::string_view name);
  JsonWriter& String(std::string_view bytes);
  // `key` and the string of `bytes`; when they are not valid UTF-8, also `key`_is_bytes: true,
  // which says that each character of the string is one byte.
  JsonWriter& Field(std::string_view key, std::string_view bytes);
  JsonWriter& Number(std::int64_t value);
  JsonWriter& Bool(bool value);

  const std::string& text() const { return text_; }

 private:
  void BeforeValue();
  JsonWriter& Open(char bracket);
  JsonWriter& Close(char bracket);

  std::string text_;
  std::vector<bool> holdsAny_;  // for each container open, whether a value is in it yet
  bool afterKey_ = false;
};

}  // namespace tzk::platform
