// JSON text from raw bytes: valid UTF-8 kept, anything else one character per byte.
#include "platform/json.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tzk::platform {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Past the end counts as no continuation, so a sequence cut off by the end of the text is found
// invalid without an out-of-range read.
bool Continues(std::string_view bytes, std::size_t at) {
  return at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80;
}

// How many bytes the valid UTF-8 sequence at `at` takes, 0 when none begins there. The second
// byte's range is what rules out overlong forms, surrogates and code points above U+10FFFF.
std::size_t SequenceLength(std::string_view bytes, std::size_t at) {
  // Not bounds-checked: `at` must be below bytes.size(), as both loops that call this ensure.
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // 0x80 to 0xBF can't lead, and 0xC0 and 0xC1 could only begin overlong forms of ASCII, so
  // two-byte leads start at 0xC2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 80 to E0 9F would encode less than U+0800, which fits in two bytes; ED A0 is where the
    // surrogates begin (U+D800).
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // F0 8F and below would encode less than U+10000; F4 90 would be U+110000, past the last code
    // point.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + 1 >= bytes.size()) return 0;
  const auto second = static_cast<unsigned char>(bytes[at + 1]);
  if (second < low || second > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!Continues(bytes, at + i)) return 0;
  }
  return length;
}

void AppendEscape(const char* prefix, unsigned char byte, std::string* out) {
  out->append(prefix);
  out->push_back(kHex[byte >> 4]);
  out->push_back(kHex[byte & 0xF]);
}

// Each byte as the character U+00XX.
std::string ByteString(std::string_view bytes) {
  std::string out = "\"";
  out.reserve(bytes.size() + 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20 || byte >= 0x7F) {
      AppendEscape("\\u00", byte, &out);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t length = SequenceLength(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string JsonString(std::string_view bytes) {
  // A single invalid byte switches the whole string to one character per byte, its valid sequences
  // included.
  if (!IsUtf8(bytes)) return ByteString(bytes);
  std::string out = "\"";
  out.reserve(bytes.size() + 2);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    // Never 0 here, since the whole text passed IsUtf8; the loop therefore always advances.
    const std::size_t length = SequenceLength(bytes, at);
    if (byte == '"' || byte == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(byte));
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendEscape("\\u00", byte, &out);
    } else if (byte == 0xC2 && static_cast<unsigned char>(bytes[at + 1]) <= 0x9F) {
      AppendEscape("\\u00", static_cast<unsigned char>(bytes[at + 1]), &out);  // U+0080 to U+009F
    } else {
      out.append(bytes.substr(at, length));
    }
    at += length;
  }
  out.push_back('"');
  return out;
}

// Writes the comma due before a key or value. In {"a":1,"b":2}, "a" finds the object empty, 1
// follows its key and clears afterKey_, and "b" gets the comma. At the top level nothing is
// written.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!holdsAny_.empty()) {
    if (holdsAny_.back()) text_.push_back(',');
    holdsAny_.back() = true;
  }
}

JsonWriter& JsonWriter::Open(char bracket) {
  // Must run before the push, so that the comma and the mark go to the enclosing container, not
  // the new one.
  BeforeValue();
  text_.push_back(bracket);
  holdsAny_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::Close(char bracket) {
  text_.push_back(bracket);
  // Needs a container still open: pop_back on an empty vector is undefined. Whether the bracket
  // matches the opening one isn't checked.
  holdsAny_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginObject() { return Open('{'); }
JsonWriter& JsonWriter::EndObject() { return Close('}'); }
JsonWriter& JsonWriter::BeginArray() { return Open('['); }
JsonWriter& JsonWriter::EndArray() { return Close(']'); }

JsonWriter& JsonWriter::Key(std::string_view name) {
  BeforeValue();
  text_.append(JsonString(name));
  text_.push_back(':');
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view bytes) {
  BeforeValue();
  text_.append(JsonString(bytes));
  return *this;
}

JsonWriter& JsonWriter::Field(std::string_view key, std::string_view bytes) {
  Key(key).String(bytes);
  // Bytes E9 and valid UTF-8 for U+00E9 read back as the same character; the extra pair tells them
  // apart.
  if (!IsUtf8(bytes)) Key(std::string(key) + "_is_bytes").Bool(true);
  return *this;
}

JsonWriter& JsonWriter::Number(std::int64_t value) {
  BeforeValue();
  text_.append(std::to_string(value));
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  text_.append(value ? "true" : "false");
  return *this;
}

}  // namespace tzk::platform
