// JSON documents for scripts: strings made from raw bytes, and a writer that keeps the commas
// and the nesting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tzk::platform {

// `bytes` as a JSON string, quotes included. Valid UTF-8 is written as it is, but for `"` and
// `\`, each after a backslash, and the control characters (U+0000 to U+001F, U+007F to U+009F),
// each written as \u00XX.
// Each byte that belongs to no valid UTF-8 sequence (strictly: no overlong form, no surrogate
// U+D800 to U+DFFF, nothing above U+10FFFF) is written as the lone low surrogate \uDCXX, XX being
// the byte. Valid UTF-8 never gives U+DC80 to U+DCFF, so a reader gets every name's bytes back as
// they were (in Python: .encode("utf-8", "surrogateescape")).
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
