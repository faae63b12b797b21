// ToUtf16 on Windows: from the system (ANSI) code page, as the system itself converts it.
#include "platform/utf16.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <limits>

namespace tzk::platform {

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
