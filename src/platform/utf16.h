// Text as UTF-16 code units, for the fields of a file format that keeps its text in UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tzk::platform {

// `text`, in the encoding this system's narrow strings are in, as UTF-16 code units (a
// character above U+FFFF as its surrogate pair) into `units`. On Windows that is the system
// (ANSI) code page: the one the arguments of a process are converted to (ProcessArguments) and
// every path of this library is in. Elsewhere it is UTF-8, read as Utf8ToUtf16 does. False when
// `text` is not valid in that encoding; `units` is then empty.
bool ToUtf16(std::string_view text, std::u16string* units);

// The character of the encoding ToUtf16 reads that starts at `text[*at]` (one byte or several
// of a code page on Windows, strict UTF-8 elsewhere, or where the code page is UTF-8), `*at`
// stepped past it; false for a byte that starts none, `*at` left as it was.
bool NextNarrowCharacter(std::string_view text, std::size_t* at, std::uint32_t* character);

// `text` read as strict UTF-8 into `units`: false, `units` empty, for any byte sequence that is
// not the shortest form of one character in U+0000..U+10FFFF outside the surrogates.
bool Utf8ToUtf16(std::string_view text, std::u16string* units);

// The character of strict UTF-8 that starts at `text[*at]`, `*at` stepped past it; false for a
// byte sequence that is not one, `*at` left as it was.
bool NextUtf8Character(std::string_view text, std::size_t* at, std::uint32_t* character);

}  // namespace tzk::platform
