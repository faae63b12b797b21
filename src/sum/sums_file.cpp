/*
 * Turns digests and names into the lines of a sums file and back, and reads whole files of them.
 * ReadSumsFile gathers buffered pieces into one line up to its line feed, then hands its callback
 * the line's number with what ParseSumsLine made of it. A bad line is reported through the
 * callback and reading goes on, while a failed open, read or allocation ends it with an error.
 * SumsLine and Unescape have to agree on the escapes, or a written name would not read back the
 * same.
 */
#include "sum/sums_file.h"

#include <new>
#include <string>

#include "common/error_from.h"
#include "platform/buffered.h"
#include "platform/fs.h"

namespace tzk::sum {

namespace {

bool NeedsEscape(std::string_view name) {
  return name.find_first_of("\\\n\r") != std::string_view::npos;
}

// The name of an escaped line back as it was; false for a "\" before anything else.
bool Unescape(std::string_view text, std::string* name) {
  name->clear();
  name->reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      name->push_back(text[i]);
      continue;
    }
    // Steps onto the character after the "\", which the loop then passes as well: "\\n" is a
    // backslash and an "n", not a line feed. A "\" at the very end has nothing to escape.
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\':
        name->push_back('\\');
        break;
      case 'n':
        name->push_back('\n');
        break;
      case 'r':
        name->push_back('\r');
        break;
      default:
        return false;
    }
  }
  return true;
}

ParsedLine Fault(LineFault fault) {
  ParsedLine parsed;
  parsed.fault = fault;
  return parsed;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string SumsLine(const Digest& digest, std::string_view name) {
  std::string line;
  const bool escaped = NeedsEscape(name);
  // Room for the longest case, every byte of an escaped name doubled, so that the line is
  // allocated once.
  line.reserve(1 + digest.size * 2 + 2 + name.size() * (escaped ? 2 : 1) + 1);
  if (escaped) line.push_back('\\');
  line += ToHex(digest);
  line += "  ";
  if (!escaped) {
    line += name;
  } else {
    for (const char c : name) {
      if (c == '\\') {
        line += "\\\\";
      } else if (c == '\n') {
        line += "\\n";
      } else if (c == '\r') {
        line += "\\r";
      } else {
        line.push_back(c);
      }
    }
  }
  line.push_back('\n');
  return line;
}

ParsedLine ParseSumsLine(std::string_view line) {
  // A carriage return is never the end of a name sha256sum writes, which escapes it: here it
  // can only be a line end from another system, and taking it as part of the name, or dropping
  // it, would each check another resource than the one meant half the time.
  if (!line.empty() && line.back() == '\r') return Fault(LineFault::kCrLf);
  // The leading "\" only changes how the name is read; the digest after it has the same form
  // either way.
  const bool escaped = !line.empty() && line.front() == '\\';
  if (escaped) line.remove_prefix(1);
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] != ' ') {
    if (!IsHexDigit(line[digits])) return Fault(LineFault::kNotHex);
    ++digits;
  }
  if (digits == 0) return Fault(LineFault::kNotHex);
  const std::optional<Digest> digest = FromHex(line.substr(0, digits));
  if (!digest) return Fault(LineFault::kLength);
  const std::string_view rest = line.substr(digits);
  // Three bytes are the two separators and at least one of the name. A third space already belongs
  // to the name.
  if (rest.size() < 3 || rest[0] != ' ' || (rest[1] != ' ' && rest[1] != '*')) {
    return Fault(LineFault::kNoName);
  }
  const std::string_view name = rest.substr(2);
  ParsedLine parsed;
  if (escaped) {
    if (!Unescape(name, &parsed.entry.name)) return Fault(LineFault::kEscape);
  } else {
    parsed.entry.name.assign(name);
  }
  parsed.entry.digest = *digest;
  parsed.ok = true;
  return parsed;
}

Result<void> ReadSumsFile(
    const std::filesystem::path& path,
    const std::function<void(std::int64_t line, const ParsedLine&)>& take) try {
  const std::string shown = path.string();
  platform::File file;
  if (!file.Open(shown, platform::File::Mode::kRead)) {
    return ErrorFrom(ErrorCode::kOpenError, Subject::kNone, shown);
  }
  std::int64_t size = 0;
  if (!file.Size(&size)) return ErrorFrom(ErrorCode::kReadError, Subject::kNone, shown);
  platform::BufferedReader reader(file, 0, size, 256 << 10);
  std::string line;
  line.reserve(kMostLine);
  bool tooLong = false;
  std::int64_t number = 0;
  const auto finish = [&] {
    ++number;
    take(number, tooLong ? Fault(LineFault::kTooLong) : ParseSumsLine(line));
    line.clear();
    tooLong = false;
  };
  while (true) {
    if (!reader.Fill()) return ErrorFrom(ErrorCode::kReadError, Subject::kNone, shown);
    if (reader.available() == 0) break;
    const std::string_view bytes(reader.data(), reader.available());
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    // What the line holds past kMostLine is passed over, never kept.
    if (!tooLong && piece.size() <= kMostLine - line.size()) {
      line.append(piece);
    } else {
      tooLong = true;
    }
    // No line feed in the buffer: the line goes on in the next fill, and `line` keeps what came so
    // far.
    if (end == std::string_view::npos) {
      reader.Consume(bytes.size());
      continue;
    }
    reader.Consume(end + 1);
    finish();
  }
  // A file that ends in a line feed leaves nothing here and gets no extra empty line. `tooLong` is
  // asked as well, because `line` is empty when the first piece was already over the limit.
  if (!line.empty() || tooLong) finish();
  return {};
} catch (const std::bad_alloc&) {
  // Memory that runs out inside `take` ends up here as well, and stops the reading.
  return NoMemory(Subject::kNone, path.string());
}

}  // namespace tzk::sum
