// ToUtf16 on POSIX systems, whose narrow strings are taken as UTF-8.
#include "platform/utf16.h"

namespace tzk::platform {

bool ToUtf16(std::string_view text, std::u16string* units) { return Utf8ToUtf16(text, units); }

}  // namespace tzk::platform
