// Every line of the lip faces, and the one table that says which Error each stands for.
#include "lip/messages.h"

#include <tzk/platform/output.h>

#include <cstring>
#include <iterator>

namespace tzk::lip {

namespace {

// Reading.
constexpr const char* kErrorOpeningFile = "LIP: Error opening file: %s\n";
constexpr const char* kErrorReadingFile = "LIP: Error reading file: %s\n";
constexpr const char* kUnexpectedLine = "LIP: Warning: unexpected line data in file: %s\n";
constexpr const char* kPlainTextTooLong =
    "LIP: Plain text does not fit in the 10240-byte buffer, in file: %s\n";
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
constexpr const char* kErrorOpeningTemp = "LIP: Error opening  lip temp file: %s\n";
constexpr const char* kErrorOpeningLip = "LIP: Error opening  lip file: %s\n";
constexpr const char* kErrorReadingTemp =
    "LIP: Error reading lip temp file, lip file not changed: %s\n";
constexpr const char* kErrorWritingLip = "LIP: Error writing lip file, lip file not changed: %s\n";
constexpr const char* kNoMemoryToWrite = "LIP: Not enough memory, lip file not changed: %s\n";
constexpr const char* kCannotDeleteTemp =
    "LIP: Could not delete liptmp.lip, lip file not changed: %s\n";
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
constexpr const char* kNoPlainText = "Lip warning: No plain text block found in: %s\n";
constexpr const char* kNoUnicode = "Lip warning: No unicode text block found in: %s\n";

// Recovering after an interrupted rewrite.
constexpr const char* kNothingToRecover =
    "LIP: Nothing to recover, there is no liptmp.lip in the working directory: %s\n";
constexpr const char* kRecoverSameFile = "LIP: Error: the lip file is liptmp.lip itself: %s\n";
constexpr const char* kBothStand =
    "LIP: The lip file and liptmp.lip both stand, nothing was changed: %s\n";
constexpr const char* kCannotMoveBack = "LIP: Could not move liptmp.lip back to: %s\n";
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
constexpr const char* kLipChanged =
    "LIP: Another file took the lip file's place meanwhile, lip file not changed: %s\n";
constexpr const char* kNotFlushed =
    "Lip warning: The lip file was written, but its directory could not be flushed: %s\n";
// Where the old file moved aside for the new one (Windows, the file held open elsewhere): the
// line names the old file where it is.
constexpr const char* kKeptAside =
    "LIP: Could not move the lip file back, it is kept whole as: %s\n";
constexpr const char* kOldLeft =
    "Lip warning: The lip file was written, but its old copy could not be deleted: %s\n";

constexpr unsigned kReaders = static_cast<unsigned>(Operation::kReadPlainText) |
                              static_cast<unsigned>(Operation::kReadSpeakerName);
constexpr unsigned kWriters =
    static_cast<unsigned>(Operation::kSetText) | static_cast<unsigned>(Operation::kSetSpeakerName);
constexpr unsigned Only(Operation operation) { return static_cast<unsigned>(operation); }

struct Line {
  bool warning;
  unsigned operations;  // the Operations it is printed for
  ErrorCode code;
  Subject subject;
  const char* name;  // the Error's name, where it tells two lines apart
  const char* message;
};

// Which line each Error and warning of the lip core prints, for each face operation.
constexpr Line kLines[] = {
    {false, kReaders, ErrorCode::kOpenError, Subject::kLipFile, nullptr, kErrorOpeningFile},
    {false, kReaders, ErrorCode::kNotFound, Subject::kLipFile, nullptr, kErrorOpeningFile},
    {false, kReaders, ErrorCode::kReadError, Subject::kLipFile, nullptr, kErrorReadingFile},
    {false, Only(Operation::kReadPlainText), ErrorCode::kMalformed, Subject::kLipFile, nullptr,
     kUnexpectedLine},
    {false, Only(Operation::kReadPlainText), ErrorCode::kTooLong, Subject::kLipFile, nullptr,
     kPlainTextTooLong},
    {false, Only(Operation::kReadSpeakerName), ErrorCode::kTooLong, Subject::kLipFile, nullptr,
     kSpeakerNameTooLong},
    {false, kReaders, ErrorCode::kNoMemory, Subject::kLipFile, nullptr, kNoMemoryToRead},
    {true, kReaders, ErrorCode::kInTheWay, Subject::kTemporary, nullptr, kRewriteCutShort},

    {false, Only(Operation::kSetText), ErrorCode::kLineBreak, Subject::kLipFile, nullptr,
     kTextHasLineBreak},
    {false, Only(Operation::kSetSpeakerName), ErrorCode::kLineBreak, Subject::kLipFile, nullptr,
     kNameHasLineBreak},
    {false, Only(Operation::kSetText), ErrorCode::kTooLong, Subject::kLipFile, nullptr,
     kTextTooLong},
    {false, Only(Operation::kSetSpeakerName), ErrorCode::kTooLong, Subject::kLipFile, nullptr,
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
    {true, Only(Operation::kSetText), ErrorCode::kMalformed, Subject::kLipFile, nullptr,
     kBadPhrase},
    {true, Only(Operation::kSetText), ErrorCode::kNotFound, Subject::kLipFile, kPlainTextKey,
     kNoPlainText},
    {true, Only(Operation::kSetText), ErrorCode::kNotFound, Subject::kLipFile, kPhraseKey,
     kNoUnicode},

    {false, Only(Operation::kRecover), ErrorCode::kOpenError, Subject::kLipFile, nullptr,
     kErrorOpeningFile},
    {false, Only(Operation::kRecover), ErrorCode::kNothingToDo, Subject::kTemporary, nullptr,
     kNothingToRecover},
    {false, Only(Operation::kRecover), ErrorCode::kSameFile, Subject::kLipFile, nullptr,
     kRecoverSameFile},
    {false, Only(Operation::kRecover), ErrorCode::kBothWhole, Subject::kLipFile, nullptr,
     kBothStand},
    {false, Only(Operation::kRecover), ErrorCode::kMoveBackFailed, Subject::kTemporary, nullptr,
     kCannotMoveBack},
    {false, Only(Operation::kRecover), ErrorCode::kNotOwned, Subject::kTemporary, nullptr,
     kNotOwned},
    {false, Only(Operation::kRecover), ErrorCode::kNotOwned, Subject::kNote, nullptr, kNotOwned},
    {false, Only(Operation::kRecover), ErrorCode::kNotRegular, Subject::kTemporary, nullptr,
     kNotPlain},
    {false, Only(Operation::kRecover), ErrorCode::kNotRegular, Subject::kNote, nullptr, kNotPlain},
    {false, Only(Operation::kRecover), ErrorCode::kChanged, Subject::kTemporary, nullptr,
     kOtherFile},
    {false, Only(Operation::kRecover), ErrorCode::kNotThisFile, Subject::kNote, nullptr, kOtherLip},
    {false, Only(Operation::kRecover), ErrorCode::kOpenError, Subject::kTemporary, nullptr,
     kErrorOpeningFile},
    {false, Only(Operation::kRecover), ErrorCode::kOpenError, Subject::kNote, nullptr,
     kErrorOpeningFile},
};

void PrintLine(bool warning, Operation operation, const Error& error, const std::string& path) {
  // A call that cancelling cut short is told of as the failure of its step.
  const ErrorCode code = error.code == ErrorCode::kCancelled ? error.step : error.code;
  for (const Line& line : kLines) {
    if (line.warning == warning && (line.operations & Only(operation)) != 0 && line.code == code &&
        line.subject == error.subject && (line.name == nullptr || error.name == line.name)) {
      // The old file moved aside for the new one is named where it is kept.
      const bool aside = line.message == kKeptAside || line.message == kOldLeft;
      platform::Print(line.message, aside ? platform::Escaped(error.path).c_str() : path.c_str());
      return;
    }
  }
}

}  // namespace

void PrintFailure(Operation operation, const Error& error, const std::string& path) {
  PrintLine(false, operation, error, path);
}

void PrintWarning(Operation operation, const Error& warning, const std::string& path) {
  PrintLine(true, operation, warning, path);
}

}  // namespace tzk::lip
