// JSON text from raw bytes: valid UTF-8 kept, anything else one character per byte.
#include "platform/json.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/utf16.h"

namespace tzk::platform {

namespace {

// Turns raw bytes into JSON strings and appends them, with numbers, booleans and brackets, to one
// growing text. JsonString checks the whole input with IsUtf8 first and falls back to ByteString
// when that fails. In JsonWriter, values, keys and opening brackets pass through BeforeValue,
// which places commas from a stack of flags, one per open container. Callers must pair each Begin
// with its End, and follow each Key with one value.
constexpr char kHex[] = "0123456789ABCDEF";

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
  std::uint32_t character = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    if (!NextUtf8Character(bytes, &at, &character)) return false;
  }
  return true;
}

std::string JsonString(std::string_view bytes) {
  if (!IsUtf8(bytes)) return ByteString(bytes);
  std::string out = "\"";
  out.reserve(bytes.size() + 2);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t start = at;
    std::uint32_t character = 0;
    NextUtf8Character(bytes, &at, &character);  // valid throughout, as IsUtf8 found
    if (character == '"' || character == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(character));
    } else if (character < 0x20 || (character >= 0x7F && character <= 0x9F)) {
      AppendEscape("\\u00", static_cast<unsigned char>(character), &out);
    } else {
      out.append(bytes.substr(start, at - start));
    }
  }
  out.push_back('"');
  return out;
}

// A key takes the comma for its pair, so the value after it only clears afterKey_. At the top
// level the stack is empty and no comma is written.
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
  BeforeValue();
  text_.push_back(bracket);
  // Pushed after BeforeValue, which marks the parent's flag and not this one.
  holdsAny_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::Close(char bracket) {
  text_.push_back(bracket);
  // Needs an open container: popping an empty vector is undefined.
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
