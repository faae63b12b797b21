// Checking a package file beyond what Open refuses.
//
// Open loads any directory that fits inside its file. A package can still be damaged or hostile
// in ways that only show later: an entry whose data runs into the directory, two entries sharing
// bytes (a rewrite would then duplicate them), records that stop short of the trailer (a file
// cut and patched, or a trailer that happens to fit), a name that extraction refuses. Dead bytes
// (tzk.h, Verify) are a note.
#pragma once

#include <tzk/tzk.h>

#include <cstddef>
#include <string>
#include <vector>

namespace tzk::platform {
class File;  // platform/fs.h, which is not installed
}  // namespace tzk::platform

namespace tzk::verify {

// tzk::Verify, for a path as the tools take it.
std::vector<tzk::Problem> Problems(const std::string& packagePath,
                                   const VerifyOptions& options = {});
// The same for the package open in `file`, as `packagePath`; `file` stays open, its position
// anywhere.
std::vector<tzk::Problem> Problems(platform::File& file, const std::string& packagePath,
                                   const VerifyOptions& options = {});
// True when none of `problems` says the file is unreadable or not a whole package.
bool IsWhole(const std::vector<tzk::Problem>& problems);

// A problem with the line VerifyPackage says for it.
struct Problem {
  enum class Kind {
    kUnreadable,   // the file cannot be opened or read: nothing else is known
    kNotWhole,     // the trailer, the directory or an entry's data does not fit the file
    kUnusable,     // whole, but marked as not to be used
    kOverlap,      // an entry's data shares bytes with an entry before it in the data area
    kUnsafeName,   // extraction would refuse the name
    kNotPortable,  // extraction on the other family of systems would refuse the name (asked for)
    kCaseOnly,     // a note, not a problem: the name differs from an earlier one only in the case
                   // of its letters, and on Windows both would be extracted to one file
    kDuplicate,    // a note, not a problem: an earlier entry has the same name; lookups find
                   // that one, and extracting both writes this one over it
    kDeadBytes,    // a note, not a problem: bytes that nothing uses, left by patches
  };
  Kind kind;
  const char* message;  // a format with one "%s", ending in "\n"
  std::string subject;  // the path or the resource name the message names
};

// Every problem of the package at `packagePath` (see Problems), with the line that tells it.
// Prints nothing.
std::vector<Problem> Check(const std::string& packagePath);

// True when none of `problems` says the file is unreadable or not a whole package: every byte
// its directory describes is there.
bool IsWhole(const std::vector<Problem>& problems);

// Checks the package and prints one line per problem and per note; returns how many problems
// there were, notes not counted.
std::size_t VerifyPackage(const char* packagePath);

}  // namespace tzk::verify
