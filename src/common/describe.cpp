// An Error in words: what went wrong, the file it concerns, and what the system said, on one line
// as the tools say their own lines (the reason first, then the path).
#include <tzk/error.h>
#include <tzk/platform/output.h>

#include <string>

namespace tzk {

namespace {

// What went wrong, by the code; a few depend on what else the Error says.
std::string Reason(const Error& error) {
  // There is no default, so a compiler that checks switches over enumerations can point at a code
  // without a case. Each case returns except kOther, which leaves the switch for the general word
  // at the end.
  switch (error.code) {
    case ErrorCode::kNotFound:
      // Only a package Error that also carries a name is about a resource inside it. With an empty
      // name the package itself was not found, and any other subject gets the plain words too.
      return !error.name.empty() && error.subject == Subject::kPackage ? "no such resource"
                                                                       : "not found";
    case ErrorCode::kExists:
      return "already there";
    case ErrorCode::kNotAPackage:
      return "not a valid or usable package";
    case ErrorCode::kUnsafeName:
      return "unsafe resource name";
    case ErrorCode::kOpenError:
      return "cannot open";
    case ErrorCode::kReadError:
      return "cannot read";
    case ErrorCode::kWriteError:
      return "cannot write";
    case ErrorCode::kInTheWay:
      return "a temporary file of another run is in the way";
    case ErrorCode::kChanged:
      return "no longer the file that was opened";
    case ErrorCode::kCancelled:
      // The step says what was under way when the cancel came. Every branch returns, the default
      // among them, so control can't run on into the next code's case.
      switch (error.step) {
        case ErrorCode::kOpenError:
          return "cancelled while opening";
        case ErrorCode::kReadError:
          return "cancelled while reading";
        case ErrorCode::kWriteError:
          return "cancelled while writing";
        default:
          return "cancelled";
      }
    case ErrorCode::kOutOfRange:
      return "data lies outside the file";
    case ErrorCode::kOverlap:
      return "data overlaps another resource's";
    case ErrorCode::kTooLarge:
      return "too large for a package (2 GiB)";
    case ErrorCode::kSameFile:
      return "would be both read and written";
    case ErrorCode::kReadOnly:
      return "read-only";
    case ErrorCode::kLink:
      return "a link that is not followed";
    case ErrorCode::kNotRegular:
      return "not a regular file";
    case ErrorCode::kInexactName:
      return "no exact form in the system code page";
    case ErrorCode::kNoFile:
      return "built, not opened: no file to read from";
    case ErrorCode::kNotWhole:
      return "not whole";
    case ErrorCode::kBothWhole:
      return "both it and its temporary copy are whole";
    case ErrorCode::kNothingToDo:
      return "nothing to recover, not found";
    case ErrorCode::kMoveBackFailed:
      // The sentence is finished by what Describe appends: for a temporary copy at p it ends "it
      // is kept whole as: the temporary copy p". Without a subject or a path it would break off.
      return "could not be put back, it is kept whole as";
    case ErrorCode::kNotRemoved:
      return "could not be deleted";
    case ErrorCode::kOverwrites:
      return "writes over a file this extraction wrote before";
    case ErrorCode::kCaseOnly:
      return "name differs from another only in case";
    case ErrorCode::kUnusable:
      return "marked as not to be used";
    case ErrorCode::kTooLong:
      // One code serves two limits: for a lip file it is the value that is too long, for every
      // other subject the name.
      return error.subject == Subject::kLipFile ? "value too long to be read back"
                                                : "name too long for a package";
    case ErrorCode::kLineBreak:
      return "value holds a line break, or is missing";
    case ErrorCode::kMalformed:
      return "unexpected line data";
    case ErrorCode::kNotPortable:
      return "name not extracted alike on Windows and POSIX systems";
    case ErrorCode::kBackslash:
      return "name holds a backslash, extracted as a directory separator";
    case ErrorCode::kDuplicateName:
      return "name held by an earlier resource too";
    case ErrorCode::kFull:
      return "does not fit in what is left of the package (2 GiB)";
    case ErrorCode::kDeadBytes:
      // The count comes from the Error's bytes, and only exactly 1 takes the singular: 1 gives "1
      // dead byte", 12 gives "12 dead bytes".
      return std::to_string(error.bytes) + (error.bytes == 1 ? " dead byte" : " dead bytes");
    case ErrorCode::kLocked:
      return "another run is patching it";
    case ErrorCode::kNoMemory:
      return "not enough memory";
    case ErrorCode::kNotOwned:
      return "another user owns it, or may write it";
    case ErrorCode::kNotThisFile:
      // Goes together with NameWords, which puts "which holds" before the name for this code, so
      // that the line ends by naming the file the note speaks of.
      return "the note says the copy holds another file";
    case ErrorCode::kOther:
      break;
  }
  // Reached by kOther and by a value that has no case above.
  return "failed";
}

// The file an Error's `path` is, in words.
const char* SubjectWords(Subject subject) {
  switch (subject) {
    case Subject::kPackage:
      return "the package";
    case Subject::kTarget:
      return "the target package";
    case Subject::kBackup:
      return "the backup";
    case Subject::kResourceFile:
      return "the resource file";
    case Subject::kSourceDirectory:
      return "the source directory";
    case Subject::kDirectory:
      return "the directory";
    case Subject::kDestination:
      return "the destination file";
    case Subject::kTemporary:
      return "the temporary copy";
    case Subject::kNote:
      return "the note";
    case Subject::kLipFile:
      return "the lip file";
    case Subject::kNone:
      break;
  }
  // Describe tests for this empty text to leave out the subject and the space after it.
  return "";
}

// What `name` is to the Error: a resource of the package, a field of a lip file, or the file the
// note says the copy holds.
const char* NameWords(const Error& error) {
  // Tested before the subject, so that this code has its own wording whatever subject the Error
  // carries.
  if (error.code == ErrorCode::kNotThisFile) return "which holds";
  return error.subject == Subject::kLipFile ? "field" : "resource";
}

}  // namespace

// Joins up to four parts, leaving out those the Error doesn't fill: reason, file, name, system
// text. kOverlap on the package at p with the name n gives "data overlaps another resource's: the
// package p, resource n". With no subject, path, name or system text the reason stands alone. The
// Error's own strings go through platform::Escaped; the fixed words are added as they are.
std::string Describe(const Error& error) {
  std::string line = Reason(error);
  std::string file = SubjectWords(error.subject);
  if (!error.path.empty()) {
    // A subject without a path is still told, as in "not enough memory: the package"; a path
    // without a subject stands alone, with no space before it.
    if (!file.empty()) file += ' ';
    file += platform::Escaped(error.path);
  }
  if (!file.empty()) line += ": " + file;
  if (!error.name.empty()) {
    // The first part after the reason takes the colon, a later one the comma: with neither subject
    // nor path, kUnsafeName for n reads "unsafe resource name: resource n". The std::string is
    // needed because two C strings can't be joined with +.
    line += std::string(file.empty() ? ": " : ", ") + NameWords(error) + ' ' +
            platform::Escaped(error.name);
  }
  if (!error.systemText.empty()) line += " (" + platform::Escaped(error.systemText) + ")";
  return line;
}

// The code's fixed word: the enumerator without its k, in lower case with hyphens. It depends on
// the code alone, where Reason also looks at the subject, name, step and bytes. The result is a
// string literal, valid for the whole run and not to be freed. A new ErrorCode needs a case both
// here and in Reason, or it comes out as "other" and "failed".
const char* CodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::kNotFound:
      return "not-found";
    case ErrorCode::kExists:
      return "exists";
    case ErrorCode::kNotAPackage:
      return "not-a-package";
    case ErrorCode::kUnsafeName:
      return "unsafe-name";
    case ErrorCode::kOpenError:
      return "open-error";
    case ErrorCode::kReadError:
      return "read-error";
    case ErrorCode::kWriteError:
      return "write-error";
    case ErrorCode::kInTheWay:
      return "in-the-way";
    case ErrorCode::kChanged:
      return "changed";
    case ErrorCode::kCancelled:
      // The same word whatever step was cut short; only Reason tells the steps apart.
      return "cancelled";
    case ErrorCode::kOutOfRange:
      return "out-of-range";
    case ErrorCode::kOverlap:
      return "overlap";
    case ErrorCode::kTooLarge:
      return "too-large";
    case ErrorCode::kSameFile:
      return "same-file";
    case ErrorCode::kReadOnly:
      return "read-only";
    case ErrorCode::kLink:
      return "link";
    case ErrorCode::kNotRegular:
      return "not-regular";
    case ErrorCode::kInexactName:
      return "inexact-name";
    case ErrorCode::kNoFile:
      return "no-file";
    case ErrorCode::kNotWhole:
      return "not-whole";
    case ErrorCode::kBothWhole:
      return "both-whole";
    case ErrorCode::kNothingToDo:
      return "nothing-to-do";
    case ErrorCode::kMoveBackFailed:
      return "move-back-failed";
    case ErrorCode::kNotRemoved:
      return "not-removed";
    case ErrorCode::kOverwrites:
      return "overwrites";
    case ErrorCode::kCaseOnly:
      return "case-only";
    case ErrorCode::kUnusable:
      return "unusable";
    case ErrorCode::kTooLong:
      return "too-long";
    case ErrorCode::kLineBreak:
      return "line-break";
    case ErrorCode::kMalformed:
      return "malformed";
    case ErrorCode::kNotPortable:
      return "not-portable";
    case ErrorCode::kBackslash:
      return "backslash";
    case ErrorCode::kDuplicateName:
      return "duplicate-name";
    case ErrorCode::kFull:
      return "full";
    case ErrorCode::kDeadBytes:
      // Without the count, which only Reason gives.
      return "dead-bytes";
    case ErrorCode::kLocked:
      return "locked";
    case ErrorCode::kNoMemory:
      return "no-memory";
    case ErrorCode::kNotOwned:
      return "not-owned";
    case ErrorCode::kNotThisFile:
      return "not-this-file";
    case ErrorCode::kOther:
      break;
  }
  // Shared by kOther and any value without a case, so the result is never null.
  return "other";
}

}  // namespace tzk
