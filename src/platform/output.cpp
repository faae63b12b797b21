// Printing the library's messages: one line each, to standard output or to the sink a caller set.
#include <tzk/platform/output.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/utf16.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace tzk::platform {

namespace {

std::string* output_sink = nullptr;
std::FILE* message_stream = nullptr;  // standard output

// Whether the character `c` changes how the text around it is shown rather than being shown
// itself: the C0 and C1 controls and DEL (a line break, a terminal's escape, CSI), and the
// controls of bidirectional text, which can show the characters after them in another order
// (RLO, LRI, the marks).
bool IsDisplayControl(std::uint32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
         (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// The character of the system's narrow encoding at `text[at]`, or the byte there when it
// starts none: how many bytes it takes, and whether they are written as \xNN. A byte that
// starts no character is a control of its own only from 0x80 to 0x9f (the C1 controls as
// single bytes), so that a name in another encoding still shows its letters.
struct Shown {
  std::size_t length;
  bool escaped;
};

Shown ShownAt(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) return {1, byte < 0x20 || byte == 0x7f};
  std::size_t next = at;
  std::uint32_t character = 0;
  if (NextNarrowCharacter(text, &next, &character)) {
    return {next - at, IsDisplayControl(character)};
  }
  return {1, byte <= 0x9f};
}

void AppendEscaped(std::string_view text, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  for (std::size_t at = 0; at < text.size();) {
    const Shown shown = ShownAt(text, at);
    for (const std::size_t end = at + shown.length; at < end; ++at) {
      if (shown.escaped) {
        const auto byte = static_cast<unsigned char>(text[at]);
        out->append("\\x");
        out->push_back(kHex[byte >> 4]);
        out->push_back(kHex[byte & 0xf]);
      } else {
        out->push_back(text[at]);
      }
    }
  }
}

// A message is one line: a control byte inside it (a name from a package may hold a line break,
// or a terminal's escape sequence) is written as \xNN, so that nothing a file holds can end the
// line early or pass for a message of its own. The formats end in the one "\n" kept.
void AppendOneLine(const std::string& message, std::string* out) {
  const std::size_t end =
      !message.empty() && message.back() == '\n' ? message.size() - 1 : message.size();
  AppendEscaped(std::string_view(message).substr(0, end), out);
  if (end < message.size()) out->push_back('\n');
}

}  // namespace

bool HasControlByte(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  const char* at = text.data();
  std::size_t left = text.size();
  for (; left >= 8; at += 8, left -= 8) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    // A byte from 0x80 on may be a control or part of one: the characters from here on are
    // looked at one by one. Every byte before was ASCII, so a character starts here.
    if ((word & kHighs) != 0) break;
    // A byte below 0x20 borrows into its own high bit, which ~word keeps only for bytes below
    // 0x80; a byte of 0x7f is a zero byte of word ^ 0x7f7f..., found the same way. A borrow
    // only carries on from a byte that is itself found, so neither test finds a byte that is not.
    const std::uint64_t below = (word - kOnes * 0x20) & ~word;
    const std::uint64_t del = word ^ (kOnes * 0x7f);
    if (((below | ((del - kOnes) & ~del)) & kHighs) != 0) return true;
  }
  const std::string_view rest(at, left);
  for (std::size_t i = 0; i < rest.size();) {
    const Shown shown = ShownAt(rest, i);
    if (shown.escaped) return true;
    i += shown.length;
  }
  return false;
}

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  std::string message;
  if (length > 0) {
    message.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(&message[0], message.size(), format, again);
    message.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  va_end(args);
  std::string line;
  line.reserve(message.size());
  AppendOneLine(message, &line);
  if (output_sink == nullptr) {
    std::fwrite(line.data(), 1, line.size(), MessageStream());
  } else {
    output_sink->append(line);
  }
}

void CaptureOutput(std::string* sink) { output_sink = sink; }

void SendMessagesTo(std::FILE* stream) { message_stream = stream; }

std::FILE* MessageStream() { return message_stream != nullptr ? message_stream : stdout; }

void UseBinaryStandardOutput() {
#ifdef _WIN32
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(text, &out);
  return out;
}

}  // namespace tzk::platform
