// ToUtf16 and NextNarrowCharacter on Windows: the system (ANSI) code page, as the system itself
// converts it.
#include "platform/utf16.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <cstdint>
#include <limits>

namespace tzk::platform {

namespace {

constexpr std::uint32_t kNoCharacter = 0xFFFFFFFF;  // a byte that starts no character
constexpr std::uint32_t kLeadByte = 0xFFFFFFFE;     // the first of a character of two bytes

// What each byte of the system code page is when it stands alone, learnt from the system once:
// the character it is, kLeadByte, or kNoCharacter for a byte the code page does not define.
struct CodePageBytes {
  CodePageBytes() {
    const UINT page = ::GetACP();
    utf8 = page == CP_UTF8;
    for (std::size_t byte = 0; byte < single.size(); ++byte) {
      const char narrow = static_cast<char>(byte);
      wchar_t wide = 0;
      if (!utf8 && ::IsDBCSLeadByteEx(page, static_cast<BYTE>(byte))) {
        single[byte] = kLeadByte;
      } else if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &narrow, 1, &wide, 1) == 1) {
        single[byte] = static_cast<std::uint32_t>(wide);
      } else {
        single[byte] = kNoCharacter;
      }
    }
  }
  bool utf8 = false;
  std::array<std::uint32_t, 256> single{};
};

const CodePageBytes& SystemCodePage() {
  static const CodePageBytes page;
  return page;
}

}  // namespace

bool NextNarrowCharacter(std::string_view text, std::size_t* at, std::uint32_t* character) {
  const CodePageBytes& page = SystemCodePage();
  if (page.utf8) return NextUtf8Character(text, at, character);
  const std::uint32_t single = page.single[static_cast<unsigned char>(text[*at])];
  if (single == kNoCharacter) return false;
  if (single != kLeadByte) {
    *character = single;
    ++*at;
    return true;
  }
  // A lead byte and the byte after it, when the code page makes one character of the two.
  wchar_t wide[2] = {};
  if (text.size() - *at < 2 ||
      ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data() + *at, 2, wide, 2) != 1) {
    return false;
  }
  *character = static_cast<std::uint32_t>(wide[0]);
  *at += 2;
  return true;
}

bool ToUtf16(std::string_view text, std::u16string* units) {
  units->clear();
  if (text.empty()) return true;
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  const int size = static_cast<int>(text.size());
  // Bytes the code page does not define fail the conversion rather than becoming U+FFFD.
  const int length =
      ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, &wide[0], length) !=
      length) {
    return false;
  }
  units->assign(wide.begin(), wide.end());
  return true;
}

}  // namespace tzk::platform
