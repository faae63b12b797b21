// What the commands of tzk share: the package opened, and what tzk says of an Error besides the
// library's line (the system's reason, the hint at tzk recover).
#include "driver/commands.h"

#include <tzk/platform/cancel.h>
#include <tzk/platform/output.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/recovery.h"
#include "driver/progress.h"
#include "faces/lines.h"
#include "format/names.h"
#include "platform/fs.h"
#include "platform/rewrite.h"
#include "read/package_state.h"

namespace tzk::cli {

namespace {

// Where a note in the working directory names the file: the first %s is the temporary name.
constexpr const char* kRecoverHint =
    "tzk: an interrupted rewrite left the original of %s as %s in the working directory; if no "
    "other run is going, run: tzk recover %s\n";
// Where nothing stands at the file's path but the original an interrupted rewrite moved aside.
constexpr const char* kOldHint =
    "tzk: an interrupted rewrite left the original of %s beside it as %s; run: tzk recover %s\n";
constexpr const char* kNoMatch = "tzk: no resource matches: %s\n";

bool IsAccessDenied(int systemCode) {
#ifdef _WIN32
  return systemCode == 5;  // ERROR_ACCESS_DENIED
#else
  return systemCode == EACCES;
#endif
}

// The hint that goes with a system's reason where it is certain, for want of the right to change
// a directory: a rewrite through a temporary name in the working directory could not move `file`
// aside to it (the working directory, or the one `file` is in); a new file written beside its
// path (a rewrite in place, or a target) could not be created there.
std::string ReasonHint(const Error& error, const std::string& file) {
  if (error.step != ErrorCode::kOpenError || !IsAccessDenied(error.systemCode)) return "";
  if (error.subject == Subject::kTarget && !error.path.empty()) {
    return " (the directory " + error.path + " is in is not writable)";
  }
  const bool temporary = error.subject == Subject::kTemporary &&
                         (error.path == kPackageTemp || error.path == kLipTemp);
  if (file.empty() || !temporary) return "";
  if (std::none_of(file.begin(), file.end(), names::IsSeparator)) {
    return " (the working directory is not writable)";
  }
  return " (the working directory, or the one " + file + " is in, is not writable)";
}

const char* TempNameFor(const std::string& file) {
  return IsLipPath(file) ? kLipTemp : kPackageTemp;
}

// Whether `error` is a system call that failed, whose reason the library's line leaves out. Of
// the others, the line says all there is (a link on the way: the system's "too many levels of
// links" is only how it was found).
bool FailedCall(const Error& error) {
  switch (error.code) {
    case ErrorCode::kNotFound:
    case ErrorCode::kOpenError:
    case ErrorCode::kReadError:
    case ErrorCode::kWriteError:
    case ErrorCode::kNotRemoved:
    case ErrorCode::kMoveBackFailed:
    case ErrorCode::kOther:
      return !error.systemText.empty();
    default:
      return false;
  }
}

Manners manners;

}  // namespace

void SetManners(const Manners& chosen) { manners = chosen; }

const Manners& CurrentManners() { return manners; }

int StatusOf(bool ok) { return ok ? kSucceeded : kFailed; }

// A lip file is known by its extension, in any case: it decides which temporary file is meant.
bool IsLipPath(const std::string& path) {
  return path.size() >= 4 && names::FoldedForCase(path.substr(path.size() - 4)) == ".LIP";
}

// The hint at tzk recover for the file a note in the working directory names.
void SayRecoverHint(const std::string& file) {
  const std::string shown = platform::Escaped(file);
  SayOwn(kRecoverHint, shown.c_str(), TempNameFor(file), shown.c_str());
}

bool StoppedBySignal(const Error& error) {
  return error.code == ErrorCode::kCancelled && platform::StopSignal() != 0;
}

void SayReason(const Error& error, const std::string& file) {
  if (!FailedCall(error)) return;
  const std::string hint = ReasonHint(error, file);
  if (error.path.empty()) {
    SayOwn("tzk: %s%s\n", error.systemText.c_str(), hint.c_str());
  } else {
    SayOwn("tzk: %s: %s%s\n", platform::Escaped(error.path).c_str(), error.systemText.c_str(),
           hint.c_str());
  }
}

void TellLipFailure(lines::LipOperation operation, const Error& error, const std::string& shown) {
  if (!lines::SayLipFailure(operation, error, shown)) SayOwn("tzk: %s\n", Describe(error).c_str());
}

void TellLipWarning(lines::LipOperation operation, const Error& warning, const std::string& shown) {
  if (!lines::SayLipWarning(operation, warning, shown)) {
    SayOwn("tzk: %s\n", Describe(warning).c_str());
  }
}

void SayRewrite(const Error& error, const std::string& package) {
  if (StoppedBySignal(error)) return;
  lines::SayRewrite(error);
  SayReason(error, package);
}

// The tools rewrite beside the file, but a rewrite of the package object's, cut short, leaves the
// original as "tmp.tzk" (or "liptmp.lip") in the working directory with a note of which file it
// is: where that note names `file`, the way back is told. So it is where a rewrite cut short
// between its two moves (Windows) left nothing at the path but the original beside it.
void HintAtRecover(const std::string& file) {
  platform::RewriteNote note;
  if (platform::ReadRewriteNote(TempNameFor(file), &note) && platform::SameFile(note.path, file)) {
    SayRecoverHint(file);
    return;
  }
  std::uint32_t owner = 0;
  std::string old;
  if (platform::OwnerFor(file, &owner) && platform::FindAbandonedOld(file, owner, &old)) {
    const std::string shown = platform::Escaped(file);
    SayOwn(kOldHint, shown.c_str(), platform::Escaped(old).c_str(), shown.c_str());
  }
}

std::string ForShell(const std::string& text) {
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_-./:=+,@%", c) != nullptr;
  });
  if (plain) return text;
#ifdef _WIN32
  return "\"" + text + "\"";
#else
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
#endif
}

std::optional<int> ParseOffset(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::size_t begin = hex ? 2 : 0;
  if (text.size() == begin) return std::nullopt;
  std::int64_t value = 0;
  for (std::size_t i = begin; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + digit;
    if (value > INT32_MAX) return std::nullopt;
  }
  return static_cast<int>(value);
}

// A name or text may hold a line break, a terminal's escape or a zero byte.
void PrintBytes(const std::string& bytes, bool raw) {
  const std::string shown = raw ? bytes : platform::Escaped(bytes);
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  std::fputc('\n', stdout);
}

void PrintJson(const std::string& document) {
  std::fwrite(document.data(), 1, document.size(), stdout);
  std::fputc('\n', stdout);
}

std::optional<Package> OpenPackage(const std::string& path) {
  Result<Package> opened = PackageAccess::OpenAt(path);
  if (!opened) {
    if (!StoppedBySignal(opened.error())) {
      lines::SayOpen(opened.error());
      SayReason(opened.error());
      HintAtRecover(path);
    }
    return std::nullopt;
  }
  return std::move(opened.value());
}

void SayNoMatch(const std::vector<std::string>& patterns) {
  std::string joined;
  for (const std::string& pattern : patterns) joined += (joined.empty() ? "" : ", ") + pattern;
  SayOwn(kNoMatch, joined.c_str());
}

}  // namespace tzk::cli
