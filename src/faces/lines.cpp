// Every line the package object and the lip object print, and the tzk tool with them for the
// core's Errors: the one place their words are kept. Each Error has its line here, found by the
// step that failed and the file it concerns.
#include "faces/lines.h"

#include <tzk/lip.h>
#include <tzk/package/verify.h>
#include <tzk/platform/output.h>

#include <string>

namespace tzk::lines {

namespace {

using platform::Print;

// ---- Lines more than one package operation says

constexpr const char* kCannotOpen = "TZK: Error opening file: %s\n";
// Shared by opening and verifying, where it is the fallback for codes without a line of their own.
constexpr const char* kCannotRead = "TZK: Error reading file: %s\n";
// Verifying prints it for two codes, kNotAPackage and kUnusable; the Report's Kind, not the text,
// tells them apart.
constexpr const char* kInvalidPackage = "TZK: Warning: Not a valid or usable tzk file: %s\n";
// Takes the resource's name, not a path, in both tables that use it (extracting and rewriting).
constexpr const char* kDataOutside = "TZK: Resource data lies outside the package file: %s\n";
// Used by the rewriting table and by recovering::Tell, both for kSameFile.
constexpr const char* kBothReadAndWritten = "TZK: Error: file would be both read and written: %s\n";
// Memory for the operation could not be had; a rewrite then leaves every file as it was.
constexpr const char* kNoMemory = "TZK: Not enough memory: %s\n";
// Promises that nothing was changed, so it may be said only of a rewrite that left its files as
// they were; kNoMemory makes no such promise.
constexpr const char* kNoMemoryForRewrite = "TZK: Not enough memory, nothing was changed: %s\n";
// Another file has taken the package's path since its directory was read (another run rewrote
// it, or it was built anew): the offsets in memory do not describe it.
constexpr const char* kPackageChanged =
    "TZK: The package file is no longer the one that was opened: %s\n";

// ---- Opening

// The line of `error`, which opening a package returned.
const char* OpenLine(const Error& error) {
  // Chosen by the code alone: the subject is not looked at, and SayOpen fills in the Error's path.
  // What is returned is used as a format, so a line added here must hold exactly one %s.
  switch (error.code) {
    case ErrorCode::kOpenError:
    case ErrorCode::kNotFound:
      return kCannotOpen;
    case ErrorCode::kNotAPackage:
      return kInvalidPackage;
    case ErrorCode::kNoMemory:
      return kNoMemory;
    default:  // kReadError, or kCancelled, which only a read can be
      return kCannotRead;
  }
}

// ---- Building

namespace building {

constexpr const char* kCannotCreate = "Tzk: BuildTzk: Could not open package file: %s\n";
constexpr const char* kSourceUnreadable =
    "Tzk: BuildTzk: Error: Source directory cannot be read: %s\n";
constexpr const char* kDirectoryLeftOut =
    "Tzk: BuildTzk: Warning: Directory cannot be read, left out: %s\n";
// The fallback of WarningLine: a warning code added without a case there is told of as a resource
// file that could not be opened.
constexpr const char* kCannotOpenResource =
    "Tzk: BuildTzk: Warning: Could not open resource file: %s\n";
constexpr const char* kNotRegular = "Tzk: BuildTzk: Warning: Not a regular file, left out: %s\n";
constexpr const char* kInexactName =
    "Tzk: BuildTzk: Warning: Name has no exact form in the system code page, left out: %s\n";
constexpr const char* kForeignLink =
    "Tzk: BuildTzk: Warning: Link leads out of the source directory and belongs to another user, "
    "left out: %s\n";
constexpr const char* kTooLarge =
    "Tzk: BuildTzk: Warning: File too large for a package, left out: %s\n";
constexpr const char* kNameTooLong =
    "Tzk: BuildTzk: Warning: Name too long for a package, left out: %s\n";
constexpr const char* kFull =
    "Tzk: BuildTzk: Warning: File does not fit in what is left of the package (2 GiB), left out: "
    "%s\n";
// The %s takes a number written out as text, not a path: with 3 in leftOutWhenFull, SayBuildEnd
// ends the line in "left out: 3".
constexpr const char* kFullCount =
    "Tzk: BuildTzk: Warning: Files that did not fit in the package (2 GiB), left out: %s\n";
// Said of a file that is not left out, as is kBackslash: LeavesOut answers false for both codes.
constexpr const char* kNotPortable =
    "Tzk: BuildTzk: Warning: Name will not be extracted on Windows: %s\n";
constexpr const char* kBackslash =
    "Tzk: BuildTzk: Warning: Name holds a backslash, extracted as a directory separator: %s\n";
constexpr const char* kReadError = "Tzk: BuildTzk: Error reading resource file: %s\n";
// Hides the kNoMemory of the enclosing namespace: within `building` the bare name means this line,
// with BuildTzk's prefix.
constexpr const char* kNoMemory = "Tzk: BuildTzk: Error: Not enough memory: %s\n";
constexpr const char* kWriteError = "Tzk: BuildTzk: Error writing package file: %s\n";

const char* WarningLine(const Error& warning) {
  // Asked before the subject: a link warning about a directory would otherwise be told of as a
  // directory that cannot be read.
  if (warning.code == ErrorCode::kLink) return kForeignLink;
  // Asked before the code: a directory that fails with kOpenError would otherwise fall to the
  // default and be called a resource file.
  if (warning.subject == Subject::kDirectory) return kDirectoryLeftOut;
  switch (warning.code) {
    case ErrorCode::kNotRegular:
      return kNotRegular;
    case ErrorCode::kInexactName:
      return kInexactName;
    case ErrorCode::kTooLarge:
      return kTooLarge;
    case ErrorCode::kTooLong:
      return kNameTooLong;
    case ErrorCode::kFull:
      return kFull;
    case ErrorCode::kNotPortable:
      return kNotPortable;
    case ErrorCode::kBackslash:
      return kBackslash;
    default:  // kOpenError, or kNotFound
      return kCannotOpenResource;
  }
}

const char* ErrorLine(const Error& error) {
  // Asked before the subject: BuildTzk reports memory running out with kPackage, which would
  // otherwise be told of as a write error.
  if (error.code == ErrorCode::kNoMemory) return kNoMemory;
  // For the source directory and a resource file the code makes no further difference; for the
  // package it tells creating from writing.
  switch (error.subject) {
    case Subject::kSourceDirectory:
      return kSourceUnreadable;
    case Subject::kResourceFile:
      return kReadError;
    default:  // the package: it could not be created, or written
      // BuildTzk called without a package path makes a kOpenError of kPackage, so it ends here
      // with kCannotCreate and an empty path.
      return error.code == ErrorCode::kOpenError || error.code == ErrorCode::kNotFound
                 ? kCannotCreate
                 : kWriteError;
  }
}

}  // namespace building

// ---- Extracting

namespace extracting {

// Serves two rows, kOpenError and kNotFound of the package: a missing package and one that cannot
// be opened read alike.
constexpr const char* kCannotOpenPackage = "TZK: Error opening file for extraction: %s\n";

// The line of each Error, and whether it names the resource or the file.
struct Line {
  // Say compares this with the Error's code, or with its step when the code is kCancelled.
  ErrorCode code;
  // Must equal the Error's subject exactly. kNone is an ordinary value here, not the wildcard it
  // is in the rewriting table.
  Subject subject;
  const char* format;
  // True prints the resource's name, false the path of the file concerned. It has to suit the
  // text: kSameFile speaks of a file, so it takes the path.
  bool byName;
};
// Each pair of code and subject stands here once, so the order of the rows does not matter. A
// destination that cannot be opened needs no row: the fallback of Say is its line.
const Line kLines[] = {
    {ErrorCode::kUnsafeName, Subject::kNone, "TZK: Unsafe resource name, not extracted: %s\n",
     true},
    {ErrorCode::kNoFile, Subject::kPackage,
     "TZK: Package was built, not opened: no file to extract from: %s\n", true},
    {ErrorCode::kOutOfRange, Subject::kPackage, kDataOutside, true},
    {ErrorCode::kLink, Subject::kDirectory,
     "TZK: A directory on the way is a link, not extracted: %s\n", true},
    {ErrorCode::kSameFile, Subject::kDestination,
     "TZK: Extraction destination is the package file itself: %s\n", false},
    {ErrorCode::kChanged, Subject::kPackage, kPackageChanged, false},
    {ErrorCode::kOpenError, Subject::kPackage, kCannotOpenPackage, false},
    {ErrorCode::kNotFound, Subject::kPackage, kCannotOpenPackage, false},
    {ErrorCode::kReadError, Subject::kPackage, "TZK: Error reading file for extraction: %s\n",
     false},
    {ErrorCode::kWriteError, Subject::kDestination,
     "TZK: Error writing extraction destination file: %s\n", false},
    {ErrorCode::kOverwrites, Subject::kDestination,
     "TZK: Warning: Writes over a file this extraction wrote before: %s\n", false},
    {ErrorCode::kNoMemory, Subject::kPackage, "TZK: Not enough memory, not extracted: %s\n", true},
};
// Every other failure is one of opening the destination (kOpenError, kNotFound, kNotRegular).
constexpr const char* kCannotOpenDestination =
    "TZK: Error opening extraction destination file: %s\n";

// Prints one line for whatever Error it gets: the row that fits both code and subject, or the
// fallback for the destination.
void Say(const Error& error) {
  // A call that cancelling cut short is told of as the failure of its step.
  const ErrorCode code = error.code == ErrorCode::kCancelled ? error.step : error.code;
  for (const Line& line : kLines) {
    if (line.code == code && line.subject == error.subject) {
      Print(line.format, platform::Escaped(line.byName ? error.name : error.path).c_str());
      return;
    }
  }
  // Example: when Writer::ByHandle cannot open the directory, it may fail with kOpenError and
  // kDestination. The table's kOpenError row asks for kPackage, no other row fits, and the line
  // printed is this one, with the destination's path.
  Print(kCannotOpenDestination, error.path.c_str());
}

}  // namespace extracting

// ---- Replacing and restoring

namespace rewriting {

// What a line names: the file, the resource, or the resource where there is one.
enum class Names { kPath, kName, kNameOrPath };

// One row of the table: LineFor picks it by the first two fields, and SayRewrite fills the format
// with what `names` selects.
struct Line {
  // Compared with the Error's step, not its code, so an Error whose code and step differ is told
  // of as the step that failed.
  ErrorCode step;
  Subject subject;  // kNone: whichever
  const char* format;
  // Must suit the text: kOutOfRange speaks of a resource and takes its name, while kNoFile takes
  // the name or, where the Error has none, the path.
  Names names;
};

// Every line the rewrites print, by the step that failed and the file it concerns.
constexpr Line kLines[] = {
    {ErrorCode::kSameFile, Subject::kNone, kBothReadAndWritten, Names::kPath},
    {ErrorCode::kNoFile, Subject::kNone,
     "TZK: Package was built, not opened: no file to rewrite: %s\n", Names::kNameOrPath},
    {ErrorCode::kChanged, Subject::kResourceFile,
     "TZK: Resource file is no longer the one found, nothing was changed: %s\n", Names::kPath},
    {ErrorCode::kChanged, Subject::kNone, kPackageChanged, Names::kPath},
    {ErrorCode::kReadOnly, Subject::kNone,
     "TZK: The package file is read-only, nothing was changed: %s\n", Names::kPath},
    {ErrorCode::kInTheWay, Subject::kNone,
     "TZK: A temporary file from another run is in the way, nothing was changed: %s\n",
     Names::kPath},
    {ErrorCode::kMoveBackFailed, Subject::kNone,
     "TZK: Error: the package could not be moved back, it is kept whole as: %s\n", Names::kPath},
    {ErrorCode::kNotRemoved, Subject::kNone, "TZK: Warning: Could not delete temporary file: %s\n",
     Names::kPath},
    {ErrorCode::kTooLarge, Subject::kNone, "TZK: Package would grow past its 2 GiB limit: %s\n",
     Names::kPath},
    {ErrorCode::kLink, Subject::kPackage,
     "TZK: The package is a link, which an edit does not write through, nothing was changed: "
     "%s\n",
     Names::kPath},
    {ErrorCode::kLocked, Subject::kNone,
     "TZK: Another run is patching the package, nothing was changed: %s\n", Names::kPath},
    {ErrorCode::kDeadBytes, Subject::kNone,
     "TZK: Note: A patch would leave more dead bytes than live data, the package is written "
     "anew in full: %s\n",
     Names::kPath},
    {ErrorCode::kFull, Subject::kNone,
     "TZK: Note: A patch would take the package past its 2 GiB limit, it is written anew in "
     "full: %s\n",
     Names::kPath},
    {ErrorCode::kOutOfRange, Subject::kNone, kDataOutside, Names::kName},
    {ErrorCode::kNotAPackage, Subject::kNone, kInvalidPackage, Names::kPath},
    {ErrorCode::kNoMemory, Subject::kNone, kNoMemoryForRewrite, Names::kPath},
    {ErrorCode::kOpenError, Subject::kPackage, "TZK: Error opening source package file: %s\n",
     Names::kPath},
    {ErrorCode::kOpenError, Subject::kTemporary, "TZK: Error opening source package file: %s\n",
     Names::kPath},
    {ErrorCode::kOpenError, Subject::kTarget, "TZK: Error opening target package file: %s\n",
     Names::kPath},
    {ErrorCode::kOpenError, Subject::kBackup, "TZK: Error opening backup file: %s\n", Names::kPath},
    {ErrorCode::kOpenError, Subject::kResourceFile,
     "TZK: Warning: Could not find resource file: %s\n", Names::kPath},
    {ErrorCode::kReadError, Subject::kPackage, "TZK: Error reading source package file: %s\n",
     Names::kPath},
    {ErrorCode::kReadError, Subject::kTemporary, "TZK: Error reading source package file: %s\n",
     Names::kPath},
    {ErrorCode::kReadError, Subject::kBackup, "TZK: Error reading backup file: %s\n", Names::kPath},
    {ErrorCode::kReadError, Subject::kResourceFile, "TZK: Error reading resource file: %s\n",
     Names::kPath},
    {ErrorCode::kWriteError, Subject::kBackup, "TZK: Error writing backup file: %s\n",
     Names::kPath},
};
// Whatever else kept a new package from being written.
constexpr Line kNotWritten = {ErrorCode::kWriteError, Subject::kTarget,
                              "TZK: Error writing target package file: %s\n", Names::kPath};

// Returns the first row that fits, so order matters where a step has more than one row. kChanged
// of a resource file has to stand before kChanged with kNone, which would otherwise take it and
// speak of the package.
const Line& LineFor(const Error& error) {
  for (const Line& line : kLines) {
    // A row with kNone fits whatever the subject is: kTooLarge, for one, is told in the same words
    // for the package and for the target.
    if (line.step == error.step &&
        (line.subject == Subject::kNone || line.subject == error.subject)) {
      return line;
    }
  }
  // Example: kWriteError of kBackup has its own row, but kWriteError of kTarget fits none and
  // comes here. The reference returned stays valid, since this row and the table live as long as
  // the program.
  return kNotWritten;
}

}  // namespace rewriting

// ---- Verifying

namespace verifying {

// Concerns the package as a whole, so it takes the package's path and not a resource's name.
constexpr const char* kDirectoryShort =
    "TZK: Directory does not end where the trailer begins: %s\n";
// Speaks of the data area, where the shared kDataOutside, used by extracting and rewriting, speaks
// of the whole file.
constexpr const char* kOutsideDataArea = "TZK: Resource data lies outside the data area: %s\n";
constexpr const char* kOverlaps = "TZK: Resource data overlaps another resource's: %s\n";
constexpr const char* kUnsafeName = "TZK: Unsafe resource name: %s\n";
constexpr const char* kCaseOnly =
    "TZK: Note: Name differs from another only in case, one file on Windows: %s\n";
constexpr const char* kDuplicate =
    "TZK: Note: Name held by an earlier resource too, one file when extracted: %s\n";
// The %s takes a count and a path together, which Described joins into one string.
constexpr const char* kDeadBytes = "TZK: Note: Dead bytes, which tzk compact drops: %s\n";
#ifdef _WIN32
// Chosen when compiling: a Windows build speaks of POSIX systems and other builds speak of
// Windows, so the line names the kind of system the program is not running on. The line of the
// same name in `building` speaks of Windows on both.
constexpr const char* kNotPortable = "TZK: Name would not be extracted on POSIX systems: %s\n";
#else
constexpr const char* kNotPortable = "TZK: Name would not be extracted on Windows: %s\n";
#endif

// Turns a Problem into its Kind, the format of its line and the subject that fills the format.
// Problems of the package carry its path as subject, those of one resource the resource's name.
// Nothing is printed here.
verify::Report Described(const Problem& problem) {
  using Kind = verify::Report::Kind;
  // Several codes share a Kind: kNotAPackage, kNotWhole and kOutOfRange all become
  // Kind::kNotWhole, each with a different line.
  switch (problem.code) {
    case ErrorCode::kOpenError:
    case ErrorCode::kNotFound:
      return {Kind::kUnreadable, kCannotOpen, problem.path};
    case ErrorCode::kNotAPackage:
      return {Kind::kNotWhole, kInvalidPackage, problem.path};
    case ErrorCode::kUnusable:
      return {Kind::kUnusable, kInvalidPackage, problem.path};
    case ErrorCode::kNotWhole:
      return {Kind::kNotWhole, kDirectoryShort, problem.path};
    case ErrorCode::kOutOfRange:
      return {Kind::kNotWhole, kOutsideDataArea, problem.name};
    case ErrorCode::kOverlap:
      return {Kind::kOverlap, kOverlaps, problem.name};
    case ErrorCode::kUnsafeName:
      return {Kind::kUnsafeName, kUnsafeName, problem.name};
    case ErrorCode::kNotPortable:
      return {Kind::kNotPortable, kNotPortable, problem.name};
    case ErrorCode::kCaseOnly:
      return {Kind::kCaseOnly, kCaseOnly, problem.name};
    case ErrorCode::kDuplicateName:
      return {Kind::kDuplicate, kDuplicate, problem.name};
    case ErrorCode::kDeadBytes:
      // With 512 dead bytes in a.tzk, the subject is "512 in a.tzk".
      return {Kind::kDeadBytes, kDeadBytes, std::to_string(problem.bytes) + " in " + problem.path};
    case ErrorCode::kNoMemory:
      // Memory running out gets the same Kind as a failed open or read. kNoMemory is the general
      // line here, as this namespace has none of its own.
      return {Kind::kUnreadable, kNoMemory, problem.path};
    default:  // kReadError, or kCancelled, which only a read can be
      return {Kind::kUnreadable, kCannotRead, problem.path};
  }
}

}  // namespace verifying

// ---- Recovering

namespace recovering {

constexpr const char* kNoTemp = "TZK: Nothing to recover, there is no temporary file: %s\n";
constexpr const char* kTempNotWhole =
    "TZK: The temporary file is not a whole package, nothing was changed: %s\n";
constexpr const char* kBothWhole =
    "TZK: The package and tmp.tzk are both whole, nothing was changed: %s\n";
// Ends in "back to", so it needs the path the file should have gone to: Tell passes the package's
// path, not the Error's.
constexpr const char* kCannotMove = "TZK: Could not move the temporary file back to: %s\n";
// The text does not say which of the files left behind is meant; the Error's path, printed at its
// end, does. The same holds for kNotPlain.
constexpr const char* kNotOwned =
    "TZK: Another user owns, or may write, this file a rewrite left, nothing was changed: %s\n";
constexpr const char* kNotPlain =
    "TZK: This file a rewrite left is a link or has more than one name, nothing was changed: "
    "%s\n";
constexpr const char* kOtherFile =
    "TZK: The note describes another file than tmp.tzk, nothing was changed: %s\n";
// The one line here that takes the Error's name rather than a path.
constexpr const char* kOtherPackage =
    "TZK: The note says tmp.tzk holds another package, nothing was changed: %s\n";

// Says the line of today for what kept `packagePath` from being recovered.
void Tell(const Error& error, const std::string& packagePath) {
  // Chosen by the code alone, with one line for whatever comes in. The cases differ in what fills
  // the line: the Error's path, the package's path, or the Error's name.
  switch (error.code) {
    case ErrorCode::kNothingToDo:
      Print(kNoTemp, error.path.c_str());
      return;
    case ErrorCode::kNotWhole:
      Print(kTempNotWhole, error.path.c_str());
      return;
    case ErrorCode::kSameFile:
      Print(kBothReadAndWritten, error.path.c_str());
      return;
    case ErrorCode::kBothWhole:
      Print(kBothWhole, error.path.c_str());
      return;
    case ErrorCode::kMoveBackFailed:
      Print(kCannotMove, packagePath.c_str());
      return;
    case ErrorCode::kNotOwned:
      Print(kNotOwned, error.path.c_str());
      return;
    case ErrorCode::kNotRegular:
      Print(kNotPlain, error.path.c_str());
      return;
    case ErrorCode::kChanged:
      Print(kOtherFile, error.path.c_str());
      return;
    case ErrorCode::kNotThisFile:
      Print(kOtherPackage, platform::Escaped(error.name).c_str());
      return;
    case ErrorCode::kNoMemory:
      Print(kNoMemory, packagePath.c_str());
      return;
    default:  // kOpenError, or kNotFound
      Print(kCannotOpen, error.path.c_str());
      return;
  }
}

}  // namespace recovering

// ---- Lip files

namespace lip_files {

// Reading.
constexpr const char* kErrorOpeningFile = "LIP: Error opening file: %s\n";
// For both readers, of plain text and of the speaker name. A rewrite has kErrorReadingLip and
// kErrorReadingTemp instead, which add that the lip file was not changed.
constexpr const char* kErrorReadingFile = "LIP: Error reading file: %s\n";
// Worded as a warning, yet its row has `warning` false: SayLipFailure finds it and SayLipWarning
// does not. Reading plain text is the one operation it belongs to.
constexpr const char* kUnexpectedLine = "LIP: Warning: unexpected line data in file: %s\n";
// The limit is written into the text, here and in the three other lines on values that are too
// long, so a change of the buffer's size has to be made in all four.
constexpr const char* kPlainTextTooLong =
    "LIP: Plain text does not fit in the 10240-byte buffer, in file: %s\n";
// Shares code and subject with kPlainTextTooLong; the operation decides which of the two is
// printed.
constexpr const char* kSpeakerNameTooLong =
    "LIP: Speaker name does not fit in the 10240-byte buffer, in file: %s\n";
constexpr const char* kNoMemoryToRead = "LIP: Not enough memory to read file: %s\n";
// Warning of the readers, which read on: a rewrite cut short leaves the old bytes of its lip file
// as liptmp.lip in the working directory, and the file at its path may be a partial new one.
constexpr const char* kRewriteCutShort =
    "Lip warning: A lip rewrite was cut short, the original may be in liptmp.lip: %s\n";

// Rewriting.
constexpr const char* kTempInTheWay =
    "LIP: A file named liptmp.lip is in the way in the working directory, lip file not changed: "
    "%s\n";
constexpr const char* kReadOnly = "LIP: The lip file is read-only, lip file not changed: %s\n";
// Stands in two rows: the temporary file cannot be opened, or the lip file is not found.
constexpr const char* kErrorOpeningTemp = "LIP: Error opening  lip temp file: %s\n";
constexpr const char* kErrorOpeningLip = "LIP: Error opening  lip file: %s\n";
// The subject tells it from kErrorReadingLip: kTemporary here, kLipFile there, both for
// kReadError.
constexpr const char* kErrorReadingTemp =
    "LIP: Error reading lip temp file, lip file not changed: %s\n";
// A failure. The same code and subject given as a warning print kNotFlushed, which says that the
// new file was written.
constexpr const char* kErrorWritingLip = "LIP: Error writing lip file, lip file not changed: %s\n";
constexpr const char* kNoMemoryToWrite = "LIP: Not enough memory, lip file not changed: %s\n";
// A failure, with the lip file as it was. kTempLeft is the warning for the same code and subject,
// where the rewrite stands.
constexpr const char* kCannotDeleteTemp =
    "LIP: Could not delete liptmp.lip, lip file not changed: %s\n";
// For kMoveBackFailed of the temporary file during a rewrite. While recovering, the same code and
// subject print kCannotMoveBack.
constexpr const char* kOriginalLeftAsTemp =
    "LIP: Could not move the lip file back, its original is whole as liptmp.lip in the working "
    "directory: %s\n";
// Warnings of a rewrite that stands: its new file is durable at its path.
constexpr const char* kNoteLeft =
    "Lip warning: Could not delete liptmp.lip.note, tzk recover removes it: %s\n";
constexpr const char* kTempLeft =
    "Lip warning: Could not delete liptmp.lip, tzk recover removes it: %s\n";

// Values that cannot be written: each field is one line of the file, and a value holding a line
// break would split it. (A null value is refused with the same line.)
constexpr const char* kTextHasLineBreak =
    "LIP: Text holds a line break or is missing, lip file not changed: %s\n";
// kLineBreak gives this line for kSetSpeakerName and kTextHasLineBreak for kSetText.
constexpr const char* kNameHasLineBreak =
    "LIP: Speaker name holds a line break or is missing, lip file not changed: %s\n";
// Values the readers could not give back whole, which are refused in the same way.
constexpr const char* kTextTooLong =
    "LIP: Text does not fit in the 10240-byte buffer, lip file not changed: %s\n";
constexpr const char* kNameTooLong =
    "LIP: Speaker name does not fit in the 10240-byte buffer, lip file not changed: %s\n";

// Warnings of SetText; the operation goes on.
constexpr const char* kBadPhrase =
    "Lip warning: Unreadable PHRASE unicode line left unchanged in: %s\n";
// This and kNoUnicode share operation, code and subject; the key held as the Error's name decides
// between them.
constexpr const char* kNoPlainText = "Lip warning: No plain text block found in: %s\n";
constexpr const char* kNoUnicode = "Lip warning: No unicode text block found in: %s\n";

// Recovering after an interrupted rewrite.
constexpr const char* kNothingToRecover =
    "LIP: Nothing to recover, there is no liptmp.lip in the working directory: %s\n";
constexpr const char* kRecoverSameFile = "LIP: Error: the lip file is liptmp.lip itself: %s\n";
constexpr const char* kBothStand =
    "LIP: The lip file and liptmp.lip both stand, nothing was changed: %s\n";
constexpr const char* kCannotMoveBack = "LIP: Could not move liptmp.lip back to: %s\n";
// One text for two subjects, so it has two rows, kTemporary and kNote. kNotPlain is paired in the
// same way.
constexpr const char* kNotOwned =
    "LIP: Another user owns, or may write, liptmp.lip or its note, nothing was changed: %s\n";
constexpr const char* kNotPlain =
    "LIP: liptmp.lip or its note is a link or has more than one name, nothing was changed: %s\n";
constexpr const char* kOtherFile =
    "LIP: The note describes another file than liptmp.lip, nothing was changed: %s\n";
constexpr const char* kOtherLip =
    "LIP: The note says liptmp.lip holds another lip file, nothing was changed: %s\n";
// The core's rewrites, which read the lip file itself and write beside it.
constexpr const char* kErrorReadingLip = "LIP: Error reading lip file, lip file not changed: %s\n";
// What kChanged means for the writers, with kLipFile as subject. While recovering, kChanged comes
// with kTemporary and prints kOtherFile.
constexpr const char* kLipChanged =
    "LIP: Another file took the lip file's place meanwhile, lip file not changed: %s\n";
constexpr const char* kNotFlushed =
    "Lip warning: The lip file was written, but its directory could not be flushed: %s\n";
// Where the old file moved aside for the new one (Windows, the file held open elsewhere): the
// line names the old file where it is.
constexpr const char* kKeptAside =
    "LIP: Could not move the lip file back, it is kept whole as: %s\n";
// Like kKeptAside, it ends in the path of the old file, which SayLine takes from the Error and not
// from its caller.
constexpr const char* kOldLeft =
    "Lip warning: The lip file was written, but its old copy could not be deleted: %s\n";

// A set of operations held as bits, so that one row can serve both readers. SayLine tests
// membership with a bitwise and, which needs each LipOperation to have a bit of its own.
constexpr unsigned kReaders = static_cast<unsigned>(LipOperation::kReadPlainText) |
                              static_cast<unsigned>(LipOperation::kReadSpeakerName);
// kRecover is in neither set, so its rows name it through Only, even where they print a line the
// readers use too, such as kErrorOpeningFile.
constexpr unsigned kWriters = static_cast<unsigned>(LipOperation::kSetText) |
                              static_cast<unsigned>(LipOperation::kSetSpeakerName);
// Serves both sides of the test: it makes the set of one operation that a row holds, and the bit
// of the current operation that SayLine looks for.
constexpr unsigned Only(LipOperation operation) { return static_cast<unsigned>(operation); }

// A row fits when its first five fields all do; its message is then the line printed.
struct Line {
  // Part of what a row is found by: a failure and a warning may share code and subject, as
  // kWriteError of the lip file does for the writers.
  bool warning;
  unsigned operations;  // the Operations it is printed for
  ErrorCode code;
  Subject subject;
  // Null fits whatever name the Error has; the two rows for a missing text block are the ones that
  // set it.
  const char* name;  // the Error's name, where it tells two lines apart
  // For the lines on the old file, this has to be the constant itself and not a copy of its text,
  // since SayLine recognises kKeptAside and kOldLeft by address.
  const char* message;
};

// Which line each Error and warning of the lip core prints, for each face operation.
constexpr Line kLines[] = {
    {false, kReaders, ErrorCode::kOpenError, Subject::kLipFile, nullptr, kErrorOpeningFile},
    {false, kReaders, ErrorCode::kNotFound, Subject::kLipFile, nullptr, kErrorOpeningFile},
    {false, kReaders, ErrorCode::kReadError, Subject::kLipFile, nullptr, kErrorReadingFile},
    {false, Only(LipOperation::kReadPlainText), ErrorCode::kMalformed, Subject::kLipFile, nullptr,
     kUnexpectedLine},
    {false, Only(LipOperation::kReadPlainText), ErrorCode::kTooLong, Subject::kLipFile, nullptr,
     kPlainTextTooLong},
    {false, Only(LipOperation::kReadSpeakerName), ErrorCode::kTooLong, Subject::kLipFile, nullptr,
     kSpeakerNameTooLong},
    {false, kReaders, ErrorCode::kNoMemory, Subject::kLipFile, nullptr, kNoMemoryToRead},
    {true, kReaders, ErrorCode::kInTheWay, Subject::kTemporary, nullptr, kRewriteCutShort},

    {false, Only(LipOperation::kSetText), ErrorCode::kLineBreak, Subject::kLipFile, nullptr,
     kTextHasLineBreak},
    {false, Only(LipOperation::kSetSpeakerName), ErrorCode::kLineBreak, Subject::kLipFile, nullptr,
     kNameHasLineBreak},
    {false, Only(LipOperation::kSetText), ErrorCode::kTooLong, Subject::kLipFile, nullptr,
     kTextTooLong},
    {false, Only(LipOperation::kSetSpeakerName), ErrorCode::kTooLong, Subject::kLipFile, nullptr,
     kNameTooLong},
    {false, kWriters, ErrorCode::kInTheWay, Subject::kTemporary, nullptr, kTempInTheWay},
    {false, kWriters, ErrorCode::kReadOnly, Subject::kLipFile, nullptr, kReadOnly},
    // The file could not be moved aside, as when it is missing.
    {false, kWriters, ErrorCode::kNotFound, Subject::kLipFile, nullptr, kErrorOpeningTemp},
    {false, kWriters, ErrorCode::kOpenError, Subject::kTemporary, nullptr, kErrorOpeningTemp},
    {false, kWriters, ErrorCode::kOpenError, Subject::kLipFile, nullptr, kErrorOpeningLip},
    {false, kWriters, ErrorCode::kReadError, Subject::kTemporary, nullptr, kErrorReadingTemp},
    {false, kWriters, ErrorCode::kWriteError, Subject::kLipFile, nullptr, kErrorWritingLip},
    {false, kWriters, ErrorCode::kReadError, Subject::kLipFile, nullptr, kErrorReadingLip},
    {false, kWriters, ErrorCode::kChanged, Subject::kLipFile, nullptr, kLipChanged},
    {true, kWriters, ErrorCode::kWriteError, Subject::kLipFile, nullptr, kNotFlushed},
    {false, kWriters, ErrorCode::kMoveBackFailed, Subject::kLipFile, nullptr, kKeptAside},
    {true, kWriters, ErrorCode::kNotRemoved, Subject::kLipFile, nullptr, kOldLeft},
    {false, kWriters, ErrorCode::kNoMemory, Subject::kLipFile, nullptr, kNoMemoryToWrite},
    {false, kWriters, ErrorCode::kNotRemoved, Subject::kTemporary, nullptr, kCannotDeleteTemp},
    {false, kWriters, ErrorCode::kMoveBackFailed, Subject::kTemporary, nullptr,
     kOriginalLeftAsTemp},
    {true, kWriters, ErrorCode::kNotRemoved, Subject::kNote, nullptr, kNoteLeft},
    {true, kWriters, ErrorCode::kNotRemoved, Subject::kTemporary, nullptr, kTempLeft},
    {true, Only(LipOperation::kSetText), ErrorCode::kMalformed, Subject::kLipFile, nullptr,
     kBadPhrase},
    {true, Only(LipOperation::kSetText), ErrorCode::kNotFound, Subject::kLipFile,
     lip::kPlainTextKey, kNoPlainText},
    {true, Only(LipOperation::kSetText), ErrorCode::kNotFound, Subject::kLipFile, lip::kPhraseKey,
     kNoUnicode},

    {false, Only(LipOperation::kRecover), ErrorCode::kOpenError, Subject::kLipFile, nullptr,
     kErrorOpeningFile},
    {false, Only(LipOperation::kRecover), ErrorCode::kNothingToDo, Subject::kTemporary, nullptr,
     kNothingToRecover},
    {false, Only(LipOperation::kRecover), ErrorCode::kSameFile, Subject::kLipFile, nullptr,
     kRecoverSameFile},
    {false, Only(LipOperation::kRecover), ErrorCode::kBothWhole, Subject::kLipFile, nullptr,
     kBothStand},
    {false, Only(LipOperation::kRecover), ErrorCode::kMoveBackFailed, Subject::kTemporary, nullptr,
     kCannotMoveBack},
    {false, Only(LipOperation::kRecover), ErrorCode::kNotOwned, Subject::kTemporary, nullptr,
     kNotOwned},
    {false, Only(LipOperation::kRecover), ErrorCode::kNotOwned, Subject::kNote, nullptr, kNotOwned},
    {false, Only(LipOperation::kRecover), ErrorCode::kNotRegular, Subject::kTemporary, nullptr,
     kNotPlain},
    {false, Only(LipOperation::kRecover), ErrorCode::kNotRegular, Subject::kNote, nullptr,
     kNotPlain},
    {false, Only(LipOperation::kRecover), ErrorCode::kChanged, Subject::kTemporary, nullptr,
     kOtherFile},
    {false, Only(LipOperation::kRecover), ErrorCode::kNotThisFile, Subject::kNote, nullptr,
     kOtherLip},
    {false, Only(LipOperation::kRecover), ErrorCode::kOpenError, Subject::kTemporary, nullptr,
     kErrorOpeningFile},
    {false, Only(LipOperation::kRecover), ErrorCode::kOpenError, Subject::kNote, nullptr,
     kErrorOpeningFile},
};

// Prints the first row that fits and answers true, or prints nothing and answers false. Example: a
// kMalformed failure of the lip file prints kUnexpectedLine for kReadPlainText, but
// kReadSpeakerName has no such row, so there the answer is false.
bool SayLine(bool warning, LipOperation operation, const Error& error, const std::string& path) {
  // A call that cancelling cut short is told of as the failure of its step.
  const ErrorCode code = error.code == ErrorCode::kCancelled ? error.step : error.code;
  for (const Line& line : kLines) {
    // The null test on the row's name comes before the comparison because a std::string must not
    // be compared with a null pointer.
    if (line.warning == warning && (line.operations & Only(operation)) != 0 && line.code == code &&
        line.subject == error.subject && (line.name == nullptr || error.name == line.name)) {
      // The old file moved aside for the new one is named where it is kept.
      const bool aside = line.message == kKeptAside || line.message == kOldLeft;
      // Apart from the two lines on the old file, the path printed is the one the caller gave; the
      // path in the Error is not used.
      Print(line.message, aside ? platform::Escaped(error.path).c_str() : path.c_str());
      return true;
    }
  }
  // There is no fallback line here, unlike in extracting and rewriting, so a new Error of the lip
  // core stays silent until it has a row.
  return false;
}

}  // namespace lip_files

}  // namespace

// Prints a line whatever the code is, as OpenLine has a default.
void SayOpen(const Error& error) { Print(OpenLine(error), error.path.c_str()); }

// Says the line and nothing more: whether the file counts as left out is asked of LeavesOut, which
// BuildTzk calls right after.
void SayBuildWarning(const Error& warning) {
  Print(building::WarningLine(warning), warning.path.c_str());
}

// BuildTzk comes here for a null package path, for a failed build and for memory running out, and
// returns false after each.
void SayBuildFailure(const Error& error) { Print(building::ErrorLine(error), error.path.c_str()); }

void SayBuildEnd(const BuildResult& result) {
  // Silent when the number is zero, so a build that had room for its files ends without a line
  // from here.
  if (result.leftOutWhenFull > 0) {
    Print(building::kFullCount, std::to_string(result.leftOutWhenFull).c_str());
  }
}

// True for whatever code is not one of these two, so a new warning that still packs its file has
// to be added here. BuildTzk counts by this while the build runs; once it succeeds, the count in
// the result replaces that one.
bool LeavesOut(const Error& warning) {
  return warning.code != ErrorCode::kNotPortable && warning.code != ErrorCode::kBackslash;
}

// Set directly as the warning callback in SettingsFor, so it has to take a kOverwrites warning as
// well as a failure.
void SayExtract(const Error& error) { extracting::Say(error); }

void SayRewrite(const Error& error) {
  const rewriting::Line& line = rewriting::LineFor(error);
  // With kNameOrPath an empty name falls back to the path: a kNoFile Error naming x.txt prints
  // x.txt, and one without a name prints its path.
  const bool byName = line.names == rewriting::Names::kName ||
                      (line.names == rewriting::Names::kNameOrPath && !error.name.empty());
  Print(line.format, platform::Escaped(byName ? error.name : error.path).c_str());
}

// Takes the package's path besides the Error, since the lines for a failed move and for lack of
// memory name the package whatever path the Error holds.
void SayRecover(const Error& error, const std::string& packagePath) {
  recovering::Tell(error, packagePath);
}

// Gives the Kind and the parts of the line without printing. ProblemLine goes through Described
// too, so both use the same words.
verify::Report Reported(const Problem& problem) { return verifying::Described(problem); }

// Returns the line unprinted and without its line end, which SayProblem puts back.
std::string ProblemLine(const Problem& problem) {
  const verify::Report described = verifying::Described(problem);
  // Each format holds one "%s" and no other conversion, and ends in its line end.
  std::string line = described.message;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  // Filled in by replacement, not by a format call, so a percent sign in the subject stays as it
  // is. In "TZK: Unsafe resource name: %s" the marker is found at 27, and the two characters from
  // there give way to the escaped name.
  const std::size_t at = line.find("%s");
  if (at != std::string::npos) line.replace(at, 2, platform::Escaped(described.subject));
  return line;
}

// The finished line goes in as an argument, not as the format: a percent sign from a name would
// otherwise be read as a conversion.
void SayProblem(const Problem& problem) { Print("%s\n", ProblemLine(problem).c_str()); }

// The name has to come in ready to be shown: ExtractMatching escapes it first, and it is not
// escaped again here.
void SayExtracting(std::string_view shownName) {
  // Copied because a string_view need not end in a null character, which %s relies on.
  Print("Extracting: %s\n", std::string(shownName).c_str());
}

void SayUnknownName(const char* name) {
  Print("OstraneTzk: Warning: The file that needs to be replaced does not exist: %s\n", name);
}

// The same words stand in the rewriting table for kOpenError of a resource file. The two are
// separate strings, so a change to one needs the other changed too.
void SayReplacementMissing(const char* file) {
  Print("TZK: Warning: Could not find resource file: %s\n", file);
}

// The line SayOpen prints for kOpenError, for a caller that has a path but no Error.
void SayCannotOpen(const char* path) { Print(kCannotOpen, path); }

// Needs no Error, so the std::bad_alloc handlers of the object's extraction can call it with the
// path they hold and build no strings first.
void SayNoMemory(const char* path) { Print(kNoMemory, path); }

// The line SayRewrite prints for a kNoMemory step, for a caller without an Error.
void SayNoMemoryForRewrite(const char* path) { Print(kNoMemoryForRewrite, path); }

// Passes on the answer of SayLine: false means that nothing was printed for this Error.
bool SayLipFailure(LipOperation operation, const Error& error, const std::string& path) {
  return lip_files::SayLine(false, operation, error, path);
}

// Warnings have to come through here: given to SayLipFailure, a kNotRemoved of the temporary file
// would be told of as a lip file not changed, although the rewrite stands.
bool SayLipWarning(LipOperation operation, const Error& warning, const std::string& path) {
  return lip_files::SayLine(true, operation, warning, path);
}

}  // namespace tzk::lines
