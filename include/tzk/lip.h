// Lip files: their text fields read and rewritten, in a file, in memory, or as a resource of a
// package. Nothing here needs the package's headers: a package's resource is made a Source by
// the SourceOf below, which the caller's own includes make whole.
//
// A lip file (".lip") is read and rewritten as raw bytes, line by line, in any mix of "\r\n",
// "\n" and "\r" line ends; only the fields set are written anew, every other byte passes
// through. The lines a rewrite writes, the plain-text line and the speaker line, end in "\r\n"
// whatever the line they replace ended in, at the end of the file too. A rewrite writes the new
// file under a staged name beside the file (as a package's rewrite in place does), open to its
// owner alone and then given the file's owner, group and mode, and moves it over the file once
// it is whole and on stable storage; any failure leaves the old file as it was. (OstraneLip
// keeps its own way: the file moved aside as "liptmp.lip" in the working directory, a note
// "liptmp.lip.note" beside it, the new file written at the path.)
//
// A field the file does not have is an answer, not an Error: a reader gives no value, a rewrite
// false, and the file stays as it was. An Error of these operations names the step that failed,
// by its code and Subject, and each operation may fail with
//   kCancelled   a cancel request (<tzk/platform/cancel.h>) made the step running fail, the step
//                as `step`
//   kInexactName a path with no exact form in the system code page (Windows)
//   kNoMemory    memory that cannot be had, the file as it was (Subject::kLipFile)
// besides what each says below.
#pragma once

#include <tzk/contents.h>
#include <tzk/error.h>
#include <tzk/progress.h>
#include <tzk/recovered.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tzk::lip {

// The longest value the readers return by default: the tools read into a buffer of 10240
// bytes, terminator included.
inline constexpr std::size_t kDefaultMaxValue = 10239;

struct ReadOptions {
  std::size_t maxLength = kDefaultMaxValue;  // a longer value fails with kTooLong
  //   kInTheWay  "liptmp.lip" stands in the working directory, left by a rewrite cut short; the
  //              file is read all the same, but may be a partial new one (Subject::kTemporary)
  WarningCallback warning;
};

// The plain text of the file's last plain-text block (a line holding "PLAINTEXT", a line
// holding "{", then the text line), up to its line end and without trailing spaces; no value
// when the file has no block with a text line. On a failure once the file is open, `partial`,
// when given, receives what earlier blocks gave (empty when none did); it is left alone when the
// file could not be opened. Fails, with Subject::kLipFile, with
//   kNotFound    nothing stands at the path
//   kOpenError   the file cannot be opened
//   kReadError   it cannot be read
//   kMalformed   a "PLAINTEXT" line is not followed by a "{" line
//   kTooLong     the value is longer than `maxLength`
Result<std::optional<std::string>> ReadPlainText(const std::filesystem::path& file,
                                                 const ReadOptions& options = {},
                                                 std::optional<std::string>* partial = nullptr);
// The value of the first line holding "speaker_name ": what follows the line's first space, up
// to its line end, trailing spaces kept; no value when there is no such line. Fails as
// ReadPlainText does but for kMalformed; `partial` then receives an empty string.
Result<std::optional<std::string>> ReadSpeakerName(const std::filesystem::path& file,
                                                   const ReadOptions& options = {},
                                                   std::optional<std::string>* partial = nullptr);

struct WriteOptions {
  // The longest value the readers must give back: a longer one fails with kTooLong, for SetText
  // once the trailing spaces ReadPlainText drops are left out.
  std::size_t maxLength = kDefaultMaxValue;
  // What a rewrite that succeeded left undone, with Subject::kLipFile:
  //   kWriteError  the directory could not be flushed after the move
  //   kNotRemoved  Windows: the old file, moved aside for the new one, could not be deleted
  //                (`path` the name it is under)
  // then SetText's own, in file order:
  //   kMalformed   a "PHRASE unicode" line it cannot parse, left unchanged (one each)
  //   kNotFound    `name` kPlainTextKey: the file has a phrase but no plain-text block;
  //                `name` kPhraseKey: a block but no phrase
  WarningCallback warning;
};

inline constexpr const char* kPlainTextKey = "PLAINTEXT";
inline constexpr const char* kPhraseKey = "PHRASE unicode";

// A rewrite fails, the lip file left as it was, with Subject::kLipFile and
//   kLineBreak       the value holds a CR or LF and would split its line
//   kTooLong         the value is longer than `maxLength` allows: the readers could not give it
//                    back
//   kReadOnly        the file is marked as not to be changed
//   kNotFound        nothing stands at the path
//   kOpenError       the file could not be opened, or the new file not be created beside it
//   kReadError       the file could not be read
//   kWriteError      the new file could not be written
//   kChanged         another file took the path meanwhile
//   kMoveBackFailed  Windows, where a lip file that another program holds open moves aside for
//                    the new one as a package does: it could not go back (`path` the name the
//                    old file is whole under)

// Writes `text` as the text line of every plain-text block, its bytes as given followed by
// "\r\n", and as the phrase of every "PHRASE unicode" line in UTF-16LE, the count being its size
// in bytes. The phrase is converted from the encoding narrow strings are in: the system (ANSI)
// code page on Windows, UTF-8 elsewhere (a character above U+FFFF as a surrogate pair); text
// that is not valid in it has each byte widened on its own (the same bytes, for ASCII). True
// when the file was rewritten, false when it has neither a plain-text block nor a phrase and
// stays as it was.
Result<bool> SetText(const std::filesystem::path& file, std::string_view text,
                     const WriteOptions& options = {});
// Replaces the first "speaker_name " line with "speaker_name ", `name` and "\r\n". True when the
// file was rewritten, false when it has no such line and stays as it was.
Result<bool> SetSpeakerName(const std::filesystem::path& file, std::string_view name,
                            const WriteOptions& options = {});

// Finishes what a rewrite of `file` cut short left: the staged files beside it, and
// "liptmp.lip" with its note in the working directory, trusted as the Recover of packages
// trusts "tmp.tzk" (but for the check of a whole package). With a note that describes the two
// files as they stand, keeps the new file when the rewrite had made it durable and puts the
// original back otherwise. Without one, moves "liptmp.lip" back only when nothing, or an empty
// file, stands at `file`: a lip file has no structure that would tell a partial one from a whole
// one. Fails, changing nothing, with
//   kNothingToDo     no "liptmp.lip" nor note, and no staged file (Subject::kTemporary)
//   kSameFile        the lip file is "liptmp.lip" itself
//   kBothWhole       both the lip file and "liptmp.lip" stand
//   kNotOwned        another user owns "liptmp.lip" or its note, or others may write it
//   kNotRegular      "liptmp.lip" or its note is a link or has more than one name
//   kChanged         the note describes another file than "liptmp.lip"
//   kNotThisFile     the note names another lip file, `name`
//   kOpenError       the files could not be looked at (Subject::kLipFile, or the copy or note)
//   kMoveBackFailed  "liptmp.lip" could not go back, and is still whole (Subject::kTemporary)
Result<Recovered> Recover(const std::filesystem::path& file);

// ---- Lip files in memory, or in a package -----------------------------------------------

// A lip file's bytes wherever they are, for the operations below: `size` bytes, of which `read`
// puts up to `length` from `offset`, which is below `size`, into `buffer` and says how many, at
// least one. An Error it returns ends the operation with that Error. `name` stands for the file
// in the Errors and warnings about what it holds, as their `path` (Subject::kLipFile).
struct Source {
  std::int64_t size = 0;
  std::function<Result<std::size_t>(std::int64_t offset, char* buffer, std::size_t length)> read;
  std::string name;
};

// `bytes` in memory, which must outlive the Source and whatever is made of it.
Source SourceOf(std::string_view bytes, std::string name);

// The resource `entry`, one of `package`'s entries (not a copy of one), read through
// Package::ReadAt (<tzk/package.h>) and named by the resource's name. The Package must outlive
// the Source and whatever is made of it, and describe the same package until then: Contents made
// of it are read from it while ReplaceWith writes them. A template only so that this header needs
// none of the package's: it takes what has a ReadAt as Package has.
template <typename PackageType, typename EntryType,
          typename = decltype(std::declval<const PackageType&>().ReadAt(
              std::declval<const EntryType&>(), std::uint64_t{0}, static_cast<void*>(nullptr),
              std::size_t{0}))>
Source SourceOf(const PackageType& package, const EntryType& entry) {
  Source source;
  source.size = entry.size;
  source.name = entry.name.str();
  source.read = [&package, &entry](std::int64_t offset, char* buffer, std::size_t length) {
    return package.ReadAt(entry, static_cast<std::uint64_t>(offset), buffer, length);
  };
  return source;
}

// As the readers above, of `source`; there is no working directory to look in.
Result<std::optional<std::string>> ReadPlainText(const Source& source,
                                                 const ReadOptions& options = {},
                                                 std::optional<std::string>* partial = nullptr);
Result<std::optional<std::string>> ReadSpeakerName(const Source& source,
                                                   const ReadOptions& options = {},
                                                   std::optional<std::string>* partial = nullptr);

// What SetText and SetSpeakerName would make of `source`, as the Contents of a resource for
// ReplaceWith: `source` is read through once now, which counts the bytes and tells SetText's
// warnings, and once more when the Contents are written. No value where those give false.
// Fails, before the Contents are made, with
//   kLineBreak, kTooLong  as SetText and SetSpeakerName do before touching a file
//   kNoMemory             the memory to read `source` through could not be had
//   the Error of `source`
// and the Contents, when written, with the Error of `source`, or kNoMemory.
Result<std::optional<Contents>> WithText(const Source& source, std::string_view text,
                                         const WriteOptions& options = {});
Result<std::optional<Contents>> WithSpeakerName(const Source& source, std::string_view name,
                                                const WriteOptions& options = {});

}  // namespace tzk::lip
