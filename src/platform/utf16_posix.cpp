// ToUtf16 and NextNarrowCharacter on POSIX systems, whose narrow strings are taken as UTF-8.
#include "platform/utf16.h"

namespace tzk::platform {

bool ToUtf16(std::string_view text, std::u16string* units) { return Utf8ToUtf16(text, units); }

bool NextNarrowCharacter(std::string_view text, std::size_t* at, std::uint32_t* character) {
  return NextUtf8Character(text, at, character);
}

}  // namespace tzk::platform
