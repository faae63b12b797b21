// Every message of the lip component. Each carries the lip file's path through its one "%s".
#pragma once

namespace tzk::lip {

// Reading.
constexpr const char* kErrorOpeningFile = "LIP: Error opening file: %s\n";
constexpr const char* kErrorReadingFile = "LIP: Error reading file: %s\n";
constexpr const char* kUnexpectedLine = "LIP: Warning: unexpected line data in file: %s\n";
constexpr const char* kPlainTextTooLong =
    "LIP: Plain text does not fit in the 10240-byte buffer, in file: %s\n";
constexpr const char* kSpeakerNameTooLong =
    "LIP: Speaker name does not fit in the 10240-byte buffer, in file: %s\n";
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
constexpr const char* kErrorOpeningForRewrite =
    "LIP: Error opening the lip file or its temp copy, lip file not changed: %s\n";
constexpr const char* kErrorReadingTemp =
    "LIP: Error reading lip temp file, lip file not changed: %s\n";
constexpr const char* kErrorWritingLip = "LIP: Error writing lip file, lip file not changed: %s\n";
constexpr const char* kNoteLeft =
    "Lip warning: Could not delete liptmp.lip.note, tzk recover removes it: %s\n";
constexpr const char* kCannotDeleteTemp =
    "LIP: Could not delete liptmp.lip, lip file not changed: %s\n";
constexpr const char* kOriginalLeftAsTemp =
    "LIP: Could not move the lip file back, its original is whole as liptmp.lip in the working "
    "directory: %s\n";

// Recovering after an interrupted rewrite.
constexpr const char* kNothingToRecover =
    "LIP: Nothing to recover, there is no liptmp.lip in the working directory: %s\n";
constexpr const char* kRecoverSameFile = "LIP: Error: the lip file is liptmp.lip itself: %s\n";
constexpr const char* kBothStand =
    "LIP: The lip file and liptmp.lip both stand, nothing was changed: %s\n";
constexpr const char* kCannotMoveBack = "LIP: Could not move liptmp.lip back to: %s\n";

// Values that cannot be written: each field is one line of the file, and a value holding a line
// break would split it. (A null value is refused with the same line.)
constexpr const char* kTextHasLineBreak =
    "LIP: Text holds a line break or is missing, lip file not changed: %s\n";
constexpr const char* kNameHasLineBreak =
    "LIP: Speaker name holds a line break or is missing, lip file not changed: %s\n";

// Warnings of SetText; the operation goes on.
constexpr const char* kBadPhrase =
    "Lip warning: Unreadable PHRASE unicode line left unchanged in: %s\n";
constexpr const char* kNoPlainText = "Lip warning: No plain text block found in: %s\n";
constexpr const char* kNoUnicode = "Lip warning: No unicode text block found in: %s\n";

}  // namespace tzk::lip
