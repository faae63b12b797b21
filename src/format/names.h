// Resource names as paths below a destination directory.
//
// A name comes from a package file, which anyone may have written, so it is checked before any
// part of it reaches the file system: it must name a file strictly below the destination. "/" and
// "\" both separate components, on every platform, so that a package behaves the same wherever
// it is extracted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tzk::names {

// What a name must avoid besides "." and ".." components. On POSIX systems ":" is a character
// like any other. Windows takes ":" for a drive prefix or a stream, refuses < > " | ? * and the
// control bytes 1-31 in a name, opens some names as devices and silently drops trailing dots and
// spaces, so that a component would name another file there. Extraction, `verify --portable`
// and the build's warnings all ask IsSafe, so that what they say of a name is the same.
enum class Rules {
  kPosix,
  kWindows,
};

#ifdef _WIN32
constexpr Rules kNativeRules = Rules::kWindows;
constexpr Rules kOtherRules = Rules::kPosix;  // the rules of the other family of systems
#else
constexpr Rules kNativeRules = Rules::kPosix;
constexpr Rules kOtherRules = Rules::kWindows;
#endif

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Calls `visit` with each component of `name`, in order (runs of separators count as one), for
// as long as it returns true; true when every call did.
template <typename Visit>
bool ForEachComponent(std::string_view name, Visit visit) {
  std::size_t pos = 0;
  while (pos < name.size()) {
    if (IsSeparator(name[pos])) {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (!visit(name.substr(pos, end - pos))) return false;
    pos = end;
  }
  return true;
}

// The components of `name`, in order; runs of separators count as one.
std::vector<std::string_view> Components(std::string_view name);

// Whether `name` spells its path otherwise than its components joined by "/": with a "\\"
// between them, a run of separators, or one at an end.
inline bool SpeltOtherwise(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!IsSeparator(name[i])) continue;
    if (name[i] != '/' || i == 0 || i + 1 == name.size() || IsSeparator(name[i + 1])) return true;
  }
  return false;
}

// The path `name` is extracted to, and served at: its components joined by "/".
inline std::string PathOf(std::string_view name) {
  std::string path;
  ForEachComponent(name, [&path](std::string_view component) {
    if (!path.empty()) path += '/';
    path.append(component);
    return true;
  });
  return path;
}

// The part of `name` after its last separator of either kind.
std::string_view LastComponent(std::string_view name);

// True when `name` can be extracted below a destination without leaving it and without naming
// a device: not empty, no leading or trailing separator, no NUL byte (the file system would see
// only the part before it), no component "." or "..", and under Windows rules none of
// < > : " | ? * (":" for drive prefixes and streams) nor a byte 1-31, no device name and no
// component ending in "." or " ". What is safe under Windows rules is safe under POSIX rules.
bool IsSafe(std::string_view name, Rules rules = kNativeRules);

// True when `name` holds a "\", which extraction takes as a separator on every system: a file
// "back\slash.txt" of a POSIX tree comes out as "back/slash.txt".
bool HoldsBackslash(std::string_view name);

// `base` and every component of `name` joined with the platform's separator.
std::string JoinBelow(const std::string& base, std::string_view name);

// A name or path as a file system that ignores case compares it: the ASCII letters in upper
// case, and every separator a "/".
std::string FoldedForCase(std::string_view name);

}  // namespace tzk::names
