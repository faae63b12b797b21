// Checking a package file beyond what Open refuses, with the line the package object's
// library says for each problem.
//
// Open loads any directory that fits inside its file. A package can still be damaged or hostile
// in ways that only show later: an entry whose data runs into the directory, two entries sharing
// bytes (a rewrite would then duplicate them), records that stop short of the trailer (a file
// cut and patched, or a trailer that happens to fit), a name that extraction refuses. Dead bytes
// (tzk::Verify, <tzk/check.h>) are a note.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tzk::verify {

// A problem of the package (tzk::Problem, <tzk/check.h>) as VerifyPackage reports it: its kind,
// and the line it says for it.
struct Report {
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

// Every problem of the package at `packagePath` (tzk::Verify), with the line that tells it.
// Prints nothing.
std::vector<Report> Check(const std::string& packagePath);

// True when none of `reports` says the file is unreadable or not a whole package: every byte
// its directory describes is there.
bool IsWhole(const std::vector<Report>& reports);

// Checks the package and prints one line per problem and per note; returns how many problems
// there were, notes not counted.
std::size_t VerifyPackage(const char* packagePath);

}  // namespace tzk::verify
