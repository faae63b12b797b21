#include "platform/rewrite.h"

#include <cstdio>
#include <cstring>

namespace tzk::platform {

namespace {

constexpr const char* kNoteHeader = "tzk rewrite note 1\n";

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xf]);
  }
  return hex;
}

bool FromHex(const std::string& hex, std::string* bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes->clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    if (std::sscanf(hex.c_str() + i, "%2x", &value) != 1) return false;
    bytes->push_back(static_cast<char>(value));
  }
  return true;
}

std::string FileLine(const char* key, const FileId& id, std::int64_t size) {
  return std::string(key) + " " + std::to_string(id.volume) + " " + std::to_string(id.index) + " " +
         std::to_string(size) + "\n";
}

bool ParseFileLine(const std::string& line, const char* key, FileId* id, std::int64_t* size) {
  unsigned long long volume = 0, index = 0;
  long long bytes = 0;
  char word[16] = {};
  if (std::sscanf(line.c_str(), "%15s %llu %llu %lld", word, &volume, &index, &bytes) != 4 ||
      std::strcmp(word, key) != 0 || bytes < 0) {
    return false;
  }
  *id = FileId{volume, index};
  *size = bytes;
  return true;
}

// The size of the regular file at `path`, or -1.
std::int64_t SizeAt(const std::string& path) {
  File file;
  std::int64_t size = -1;
  if (!file.Open(path, File::Mode::kRead) || !file.Size(&size)) return -1;
  return size;
}

}  // namespace

std::string NoteNameFor(const std::string& tempPath) { return tempPath + ".note"; }

bool ReadRewriteNote(const std::string& tempPath, RewriteNote* note) {
  File file;
  std::int64_t size = 0;
  if (!file.Open(NoteNameFor(tempPath), File::Mode::kRead) || !file.Size(&size)) return false;
  if (size <= 0 || size > (1 << 16)) return false;
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!file.Read(&text[0], text.size())) return false;
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (lines.size() < 3 || lines[0] + "\n" != kNoteHeader || lines[1].rfind("path ", 0) != 0 ||
      !FromHex(lines[1].substr(5), &note->path) ||
      !ParseFileLine(lines[2], "original", &note->original, &note->originalSize)) {
    return false;
  }
  note->done = lines.size() >= 4 && ParseFileLine(lines[3], "done", &note->made, &note->madeSize);
  return true;
}

NoteRecovery RecoverByNote(const std::string& path, const std::string& tempPath) {
  const std::string noteName = NoteNameFor(tempPath);
  PathInfo temp, noteAt;
  if (!LookAt(tempPath, &temp) || !LookAt(noteName, &noteAt)) return NoteRecovery::kMoveFailed;
  if (noteAt.kind == PathKind::kMissing) return NoteRecovery::kNoNote;
  // Without the copy, a note (even one cut short as it was written) describes nothing left: the
  // rewrite had not moved the file yet, or had finished all but removing the note.
  if (temp.kind == PathKind::kMissing) {
    return RemoveFile(noteName) ? NoteRecovery::kStaleNote : NoteRecovery::kMoveFailed;
  }
  RewriteNote note;
  if (!ReadRewriteNote(tempPath, &note) || !SameFile(note.path, path)) return NoteRecovery::kNoNote;
  // The copy is the original: the same file where the move aside was a rename, of the same size
  // where it was a copy to another file system.
  if (temp.kind != PathKind::kRegular ||
      (temp.id != note.original && SizeAt(tempPath) != note.originalSize)) {
    return NoteRecovery::kNoNote;
  }
  PathInfo at;
  if (!LookAt(path, &at)) return NoteRecovery::kMoveFailed;
  if (note.done) {
    // Finished all but the clearing up: the new file is the one to keep, if it is still there.
    if (at.kind != PathKind::kRegular || at.id != note.made || SizeAt(path) != note.madeSize) {
      return NoteRecovery::kNoNote;
    }
    return RemoveFile(tempPath) && RemoveFile(noteName) ? NoteRecovery::kKeptNew
                                                        : NoteRecovery::kMoveFailed;
  }
  // Not finished: what stands at the path is its partial output, if anything.
  const bool back =
      at.kind == PathKind::kMissing ? MoveNoReplace(tempPath, path) : MoveReplace(tempPath, path);
  if (!back) return NoteRecovery::kMoveFailed;
  RemoveFile(noteName);  // left over, it would only ask for another recover
  return NoteRecovery::kPutBack;
}

Rewrite::~Rewrite() { RollBack(); }

Rewrite::BeginResult Rewrite::Begin(const std::string& path, const std::string& tempPath,
                                    const Check& check) {
  RollBack();
  tempLeft_ = false;
  abandoned_ = false;
  flushed_ = false;
  madeTarget_ = false;
  path_ = path;
  tempPath_ = tempPath;
  // The move below refuses to replace anything, but on some systems a move of a file onto
  // itself succeeds, and the rewrite would then truncate the only copy.
  PathInfo temp;
  if (!LookAt(tempPath_, &temp)) return BeginResult::kCannotMoveAside;
  if (temp.kind != PathKind::kMissing) return BeginResult::kTempInTheWay;
  // Held before anything moves: whatever is done at the path from now on, the bytes, the
  // permissions and the identity the caller checks are those of this file.
  Permissions old;
  if (!source_.Open(path_, File::Mode::kRead)) return BeginResult::kCannotMoveAside;
  bool readOnly = false;
  if (!source_.GetPermissions(&old) || !source_.IsReadOnly(path_, &readOnly)) {
    source_.Close();
    return BeginResult::kCannotOpenSource;
  }
  // Marked to be kept as it is: a rewrite in place would replace it all the same.
  if (readOnly) {
    source_.Close();
    return BeginResult::kReadOnly;
  }
  if (check && !check(source_)) {
    source_.Close();
    return BeginResult::kRefused;
  }
  // The note comes first, on stable storage, before the file leaves its path; another run's
  // note in the way is another run's rewrite.
  FileId original;
  std::int64_t originalSize = 0;
  if (!source_.Id(&original) || !source_.Size(&originalSize)) {
    source_.Close();
    return BeginResult::kCannotOpenSource;
  }
  if (!note_.Open(NoteNameFor(tempPath_), File::Mode::kCreateNew, 0600)) {
    source_.Close();
    return LastError() == Error::kExists ? BeginResult::kTempInTheWay
                                         : BeginResult::kCannotMoveAside;
  }
  noted_ = true;
  const std::string note = std::string(kNoteHeader) + "path " + Hex(path_) + "\n" +
                           FileLine("original", original, originalSize);
  if (!note_.Write(note.data(), note.size()) || !note_.Sync()) {
    source_.Close();
    DropNote();
    return BeginResult::kCannotMoveAside;
  }
  if (!MoveNoReplace(path_, tempPath_)) {
    const bool inTheWay = LastError() == Error::kExists;
    source_.Close();
    DropNote();
    return inTheWay ? BeginResult::kTempInTheWay : BeginResult::kCannotMoveAside;
  }
  movedAside_ = true;
  if (OpenLike(target_, path_, File::Mode::kCreateNew, old)) {
    if (target_.Id(&made_)) {
      madeTarget_ = true;
      return BeginResult::kOk;
    }
    // Created a moment ago and empty, but no longer to be told apart from another file: it goes.
    target_.Close();
    RemoveFile(path_);
  }
  return RollBack() ? BeginResult::kCannotOpenTarget : BeginResult::kRollBackFailed;
}

bool Rewrite::Flush() {
  if (!movedAside_) return false;
  if (flushed_) return true;
  if (!target_.Size(&madeSize_) || !target_.Sync() || !target_.Close()) return false;
  flushed_ = true;
  return true;
}

Rewrite::CommitResult Rewrite::Commit() {
  if (!Flush()) return CommitResult::kWriteFailed;
  // From here on the new file is the one to keep, and the note says so for whatever cuts the run
  // short. A note that cannot say so fails nothing: the caller may have put other files in place
  // by now, and a recover that goes by the note puts the original back, which loses nothing.
  const std::string done = FileLine("done", made_, madeSize_);
  // Once written, the line is what a recover reads, synced or not.
  markedDone_ = note_.Write(done.data(), done.size());
  if (markedDone_) note_.Sync();
  note_.Close();
  source_.Close();  // only read from: nothing of the new file depends on it
  movedAside_ = false;
  flushed_ = false;
  if (!RemoveFile(tempPath_)) {
    tempLeft_ = true;
    // A note that does not mark the new file would have the next recover put the copy back over
    // it, undoing behind the caller's back a rewrite it has reported, and the other files it may
    // have put in place since. Without a note, recovering leaves both files to the user.
    if (!markedDone_ && RemoveFile(NoteNameFor(tempPath_))) noted_ = false;
    return CommitResult::kTempNotRemoved;
  }
  noted_ = false;
  return RemoveFile(NoteNameFor(tempPath_)) ? CommitResult::kOk : CommitResult::kNoteNotRemoved;
}

void Rewrite::DropNote() {
  note_.Close();
  if (noted_ && RemoveFile(NoteNameFor(tempPath_))) noted_ = false;
}

bool Rewrite::Undo() {
  if (!tempLeft_) return true;
  if (!MoveBack()) return false;
  tempLeft_ = false;
  DropNote();
  return true;
}

bool Rewrite::MoveBack() {
  PathInfo at;
  if (!LookAt(path_, &at)) return false;
  if (at.kind == PathKind::kMissing) return MoveNoReplace(tempPath_, path_);
  // This rewrite's own output is replaced; anything else that stands at the path now was put
  // there by someone else, and the copy stays whole under the temporary name instead.
  if (madeTarget_ && at.kind == PathKind::kRegular && at.id == made_) {
    return MoveReplace(tempPath_, path_);
  }
  SetLastError(Error::kExists);
  return false;
}

bool Rewrite::RollBack() {
  source_.Close();
  target_.Close();
  if (abandoned_) return false;
  if (!movedAside_) return true;
  movedAside_ = false;
  flushed_ = false;
  // A move that failed once may well succeed the next time; something else at the path will
  // still be there.
  if (MoveBack() || (LastError() != Error::kExists && MoveBack())) {
    DropNote();
    return true;
  }
  // Given up: the copy stays whole under the temporary name, which is what the caller reports;
  // nothing moves it later behind the caller's back.
  abandoned_ = true;
  return false;
}

}  // namespace tzk::platform
