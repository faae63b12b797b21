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

// `text` with each control byte (a line break, a terminal's escape, a zero byte) written as
// \xNN, as messages show the names and texts of files.
std::string Escaped(std::string_view text);
// Whether `text` holds a byte Escaped would write as \xNN; eight bytes at a time, for listings
// of a million names.
bool HasControlByte(std::string_view text);

}  // namespace tzk::platform
