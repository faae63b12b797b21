// Putting a package back after a rewrite in place was interrupted.
//
// The tools' and the core's rewrites in place write the new package beside the package and
// move it over the package when whole: a run cut short leaves the package as it was and a staged
// file beside it, which recover removes once its process has ended.
//
// The package object's rewrites move the package to "tmp.tzk" in the working directory, write
// the new package at its path and delete "tmp.tzk" once the new one is on stable storage. A run
// cut short between the move and the delete leaves "tmp.tzk" behind: the whole old package,
// beside a new one that may be partial, whole, or missing. Until it is dealt with, every later
// such rewrite in that directory refuses to start, as it never moves a package over an existing
// "tmp.tzk". Beside "tmp.tzk" the rewrite keeps a note of what it was doing ("tmp.tzk.note").
// With a note that describes the two files as they stand, recover needs no guess: a rewrite
// that had made its new package durable keeps it, and one that had not gets the original back.
// The working directory may be another user's: recover acts only on a copy and a note it can
// trust (platform::RecoverAside).
#pragma once

#include <tzk/tzk.h>

#include <string>

namespace tzk::platform {
struct RecoverReport;  // platform/rewrite.h, which is not installed
}  // namespace tzk::platform

namespace tzk::recover {

// tzk::Recover, for a path as the tools take it.
Result<Recovered> RecoverAt(const std::string& packagePath);

// Whether "tmp.tzk" stands in the working directory.
bool TempFileExists();

// What RecoverAside reported, as Recover tells it; `file` is the Subject of the file recovered.
Result<Recovered> FromReport(const platform::RecoverReport& report, const std::string& path,
                             Subject file);

// Moves "tmp.tzk" back to `packagePath`, once it has checked that "tmp.tzk" is a whole package
// and that nothing whole stands at `packagePath`: the package may be missing, empty, or
// partial. When both are whole there is no telling which one the user wants (the rewrite may
// have finished all but the delete, and "tmp.tzk" may belong to another package), so nothing
// is changed and both stay. False, with one line said, whenever nothing was moved.
bool RecoverPackage(const char* packagePath);

// What Recover did.
enum class Outcome {
  kNothing,        // nothing was changed, and one line says why
  kMovedBack,      // the original package is back at its path
  kKeptNew,        // the rewrite had finished: its new package stays, "tmp.tzk" is gone
  kNoteCleared,    // only the note was left, and it is gone
  kStagedRemoved,  // only staged files of killed rewrites were left, and they are gone
};
// The same as RecoverPackage, saying what was done; kNothing when RecoverPackage returns false.
Outcome Recover(const char* packagePath);

}  // namespace tzk::recover
