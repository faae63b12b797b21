// The UTF-8 reading of ToUtf16, the same on every system.
#include "platform/utf16.h"

#include <cstdint>

namespace tzk::platform {

// The second byte's range rules out overlong forms, the surrogates (ED A0..BF) and
// everything above U+10FFFF (F4 90.. and F5..FF) at once; the later bytes are 80..BF.
bool NextUtf8Character(std::string_view text, std::size_t* at, std::uint32_t* character) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(*at);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) {
    *character = lead;
    ++*at;
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    *character = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    *character = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    *character = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return false;
  }
  if (text.size() - *at < length) return false;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(*at + i);
    if (next < low || next > high) return false;
    low = 0x80;
    high = 0xBF;
    *character = (*character << 6) | (next & 0x3Fu);
  }
  *at += length;
  return true;
}

bool Utf8ToUtf16(std::string_view text, std::u16string* units) {
  units->clear();
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t character = 0;
    if (!NextUtf8Character(text, &at, &character)) {
      units->clear();
      return false;
    }
    if (character < 0x10000) {
      units->push_back(static_cast<char16_t>(character));
    } else {
      character -= 0x10000;
      units->push_back(static_cast<char16_t>(0xD800 + (character >> 10)));
      units->push_back(static_cast<char16_t>(0xDC00 + (character & 0x3FF)));
    }
  }
  return true;
}

}  // namespace tzk::platform
