// Errors as values: what every operation of the library returns instead of printing.
//
//   tzk::Result<tzk::Package> opened = tzk::Package::Open("game.tzk");
//   if (!opened) std::fprintf(stderr, "%s\n", tzk::Describe(opened.error()).c_str());
//
// Memory: an operation that returns a Result and cannot have the memory it needs fails with
// kNoMemory, once everything it had begun is undone as after any other failure (a rewrite
// rolled back, a staged file deleted).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tzk {

// Why an operation failed, or what a warning is about.
enum class ErrorCode {
  kNotFound,        // a file, a directory on its path, or a resource does not exist
  kExists,          // something already stands where a new file or resource was to go
  kNotAPackage,     // the trailer or directory does not fit the file, or it is marked unusable
  kUnsafeName,      // a name that would leave the destination or name a device
  kOpenError,       // a file could not be opened or created, for a reason other than kNotFound
  kReadError,       // a file could not be read
  kWriteError,      // a file could not be written, or not made durable
  kInTheWay,        // a temporary file of another run stands where this one's must go
  kChanged,         // the package at the path is no longer the one that was opened; to recover,
                    // the temporary copy is not the file its note describes
  kCancelled,       // cancelling was asked for (<tzk/platform/cancel.h>, or a progress callback)
  kOutOfRange,      // data lies outside the file, or the entry is not this package's
  kOverlap,         // data shares bytes with another resource's
  kTooLarge,        // the package would grow past its 2 GiB limit, or a file does not fit in one
  kSameFile,        // one file would be both read and written
  kReadOnly,        // the file is marked as not to be changed
  kLink,            // a directory on the way is a link; for a build, a link that leads out of
                    // the tree and belongs to another user (a warning: it is left out)
  kNotRegular,      // not a regular file: a FIFO, socket or device; to recover, a temporary
                    // copy or note that is a link or has more than one name
  kInexactName,     // a name with no exact form in the system code page (Windows)
  kNoFile,          // the package was built, not opened: there is no file to read from
  kNotWhole,        // a file that should be a whole package, or a lip file, is not
  kBothWhole,       // recovery: both the file and its temporary copy are whole
  kNothingToDo,     // recovery: there is no temporary copy
  kMoveBackFailed,  // a file could not be put back; `path` is where it is kept whole
  kNotRemoved,      // a temporary file or note could not be deleted (a warning: the work is done)
  kOverwrites,      // extraction writes over a file it wrote before (a warning)
  kCaseOnly,        // a name differs from an earlier one only in case (a note of verify)
  kUnusable,        // verify: whole, but marked as not to be used (Open refuses it: kNotAPackage)
  kTooLong,         // a lip value does not fit in the readers' buffer, or a name is longer
                    // than a package holds (65,536 bytes)
  kLineBreak,       // a lip value holds a line break, or is missing
  kMalformed,       // a lip file's structure is not as expected (a warning, or an error)
  kNotPortable,     // a name that extraction takes here but refuses on the other family of
                    // systems: on Windows, one holding ":" or naming a device (a warning of build)
  kBackslash,       // a name holding "\", which extraction takes as a separator (a build warning)
  kDuplicateName,   // a name held by an earlier resource too (a note of verify)
  kFull,            // the package has reached its 2 GiB limit: a build leaves out each file that
                    // does not fit in what is left (a warning); a patch that would pass it is a
                    // full rewrite instead (a warning)
  kDeadBytes,       // bytes of the package that nothing uses (a note of verify, Error::bytes the
                    // total); a patch that would leave more of them than live data is a full
                    // rewrite instead (a warning)
  kLocked,          // another run holds the package's lock: it is being patched
  kNoMemory,        // memory for the operation could not be had; nothing was changed
  kNotOwned,        // recovery: another user owns the temporary copy or its note, or others may
                    // write it; nothing was changed
  kNotThisFile,     // recovery: the note says the temporary copy holds another file (`name`);
                    // nothing was changed
  kOther,
};

// Which file an Error's `path` names, where an operation handles several.
enum class Subject {
  kNone,
  kPackage,          // the package the operation works on
  kTarget,           // the package written to another path
  kBackup,           // a backup package
  kResourceFile,     // a file packed, or a replacement read
  kSourceDirectory,  // the directory a build packs
  kDirectory,        // a directory below it, or below an extraction's destination
  kDestination,      // a file extraction writes
  kTemporary,        // the copy a rewrite aside keeps ("tmp.tzk", "liptmp.lip")
  kNote,             // the note kept beside that copy
  kLipFile,          // the lip file an operation works on
};

struct Error {
  ErrorCode code = ErrorCode::kOther;
  // The step that failed, as the operation named it: kOpenError, kReadError, kWriteError and so
  // on. It is `code` itself unless the system's reason made `code` more precise (kNotFound for an
  // open or read of something missing, kCancelled for a call that cancelling cut short).
  ErrorCode step = ErrorCode::kOther;
  Subject subject = Subject::kNone;
  std::string path;  // the file it concerns
  std::string name;  // the resource, where there is one
  // What the system said, where it said anything (errno or GetLastError, and its text).
  int systemCode = 0;
  std::string systemText;
  std::int64_t bytes = 0;  // kDeadBytes: how many
};

// A value, or the Error that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT: implicit on purpose
  Result(Error error) : state_(std::move(error)) {}  // NOLINT: implicit on purpose
  explicit operator bool() const { return state_.index() == 0; }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// Success, or the Error that kept it from happening.
template <>
class [[nodiscard]] Result<void> {
 public:
  // Written out rather than defaulted: `return {}` then only marks the optional empty, where a
  // defaulted one has it zero the room of a whole Error first, which a rewrite pays once a step
  // of every entry.
  Result() {}                                        // NOLINT(modernize-use-equals-default)
  Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit on purpose
  explicit operator bool() const { return !error_.has_value(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

// `error` in words, on one line and without a line end, as the tools would say it: what went
// wrong, then the file it concerns, the resource or field where there is one, and what the
// system said in brackets:
//   "cannot open: the package game.tzk (No such file or directory)"
//   "no such resource: the package game.tzk, resource sounds/door.wav"
// Names and paths are shown as messages show them, each display control as \xNN.
std::string Describe(const Error& error);

// The name scripts match `code` by, as the tools' JSON documents give it: the enumerator's name
// in lower case, its words joined with "-" ("not-found", "read-error", "dead-bytes").
const char* CodeName(ErrorCode code);

}  // namespace tzk
