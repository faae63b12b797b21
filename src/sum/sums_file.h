// The lines of a sums file, as sha256sum writes and checks them: "DIGEST  NAME", and for a name
// holding a "\", a line feed or a carriage return, a "\" first and the name with each of those
// as "\\", "\n" and "\r".
#pragma once

#include <tzk/sum.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tzk::sum {

// The line of `digest` for a resource named `name`, its line end included.
std::string SumsLine(const Digest& digest, std::string_view name);

// Why a line of a sums file is not one.
enum class LineFault {
  kCrLf,     // it ends in a carriage return before its line feed
  kNotHex,   // its digest holds a byte that is no hex digit, or it has none
  kLength,   // its digest is neither 64 hex digits (SHA-256) nor 32 (XXH3-128)
  kNoName,   // no "  " or " *" after the digest, or no name after them
  kEscape,   // a "\" of an escaped name is followed by neither "\", "n" nor "r"
  kTooLong,  // longer than any line of a resource's name (kMostLine)
};

// A line checked: the digest and the name it gives.
struct SumsEntry {
  Digest digest;
  std::string name;
};

// The longest line a resource's name makes: a "\", 64 digits, two spaces, a name of 65,536
// bytes each of them escaped, and its line end.
constexpr std::size_t kMostLine = 1 + 64 + 2 + 2 * 65536 + 1;

// The line `line`, without its line feed, checked: its entry, or why it is none.
struct ParsedLine {
  bool ok = false;
  LineFault fault = LineFault::kNotHex;
  SumsEntry entry;
};
ParsedLine ParseSumsLine(std::string_view line);

// Reads the sums file at `path` front to back, a line at a time, calling `take` with the number
// of each line (from 1) and what it holds; no line is kept longer than kMostLine, whatever the
// file holds: a longer one is kTooLong, skipped to its end unread. A last line without a line
// feed counts. Fails, with Subject::kNone and `path`, with
//   kOpenError (kNotFound)   the file cannot be opened
//   kReadError (kCancelled)  it cannot be read
//   kNoMemory                the buffer of a line could not be had
Result<void> ReadSumsFile(const std::filesystem::path& path,
                          const std::function<void(std::int64_t line, const ParsedLine&)>& take);

}  // namespace tzk::sum
