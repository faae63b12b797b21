// Messages to standard output (or the stream a program chose), each one a printf-style format
// ending in "\n".
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tzk::platform {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void Print(const char* format, ...);

// While a sink is set, messages are appended to it instead of being printed; nullptr restores
// standard output. For tests, and for callers that report messages in their own way.
void CaptureOutput(std::string* sink);

// The stream messages are printed to while no sink is set: standard output unless a program
// sends them elsewhere (the tzk tool keeps standard output for data).
void SendMessagesTo(std::FILE* stream);
std::FILE* MessageStream();

// Standard output takes bytes as they are, for data such as a resource's contents: on Windows it
// is put in binary mode (text mode writes each "\n" as "\r\n"); elsewhere it already is.
void UseBinaryStandardOutput();

// `text` with each byte of a display control written as \xNN, as messages show the names and
// texts of files: a C0 control or DEL (a line break, a terminal's escape, a zero byte), a C1
// control (CSI, U+009B) and a control of bidirectional text (RLO U+202E, LRI U+2066, the marks
// U+200E, U+200F and U+061C), each of the bytes that encode it, and a byte from 0x80 to 0x9f
// that starts no character. Characters are read in the encoding of the system's names: UTF-8,
// and on Windows the system (ANSI) code page, where a byte from 0x80 to 0x9f is mostly a letter
// (NextNarrowCharacter). Every other character is written as it is: é, ā, 中.
std::string Escaped(std::string_view text);
// Whether Escaped would write any of `text` as \xNN; eight bytes at a time while they are
// ASCII, for listings of a million names.
bool HasControlByte(std::string_view text);

}  // namespace tzk::platform
