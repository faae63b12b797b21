#include "platform/rewrite.h"

#include <tzk/platform/cancel.h>

#include <cstdio>
#include <cstring>

#include "platform/dir.h"

namespace tzk::platform {

namespace {

constexpr const char* kNoteHeader = "tzk rewrite note 1\n";
// A note is a few short lines; anything longer is not one.
constexpr std::int64_t kMostNoteBytes = 1 << 16;
// Bits that let anyone but the owner at a file.
constexpr std::uint32_t kOthersBits = 077;
constexpr std::uint32_t kOthersWrite = 022;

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

std::string ModeLine(const Permissions& mode) {
  return "mode " + std::to_string(mode.bits) + " " + std::to_string(mode.owner) + " " +
         std::to_string(mode.group) + "\n";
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

bool ParseModeLine(const std::string& line, Permissions* mode) {
  unsigned long bits = 0, owner = 0, group = 0;
  char word[16] = {};
  if (std::sscanf(line.c_str(), "%15s %lu %lu %lu", word, &bits, &owner, &group) != 4 ||
      std::strcmp(word, "mode") != 0 || bits > 07777) {
    return false;
  }
  *mode = Permissions{static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(owner),
                      static_cast<std::uint32_t>(group)};
  return true;
}

// The size of the regular file at `path`, or -1.
std::int64_t SizeAt(const std::string& path) {
  File file;
  std::int64_t size = -1;
  if (!file.Open(path, File::Mode::kReadHere) || !file.Size(&size)) return -1;
  return size;
}

// The directory `path` is in, as a path that names it (never "": the working directory is ".").
std::string ParentOf(const std::string& path) {
  std::string dir, leaf;
  if (!SplitAtLastSeparator(path, &dir, &leaf)) return ".";
#ifdef _WIN32
  // "C:\x" is in "C:\", not in "C:", which is the current directory of drive C.
  if (dir.size() == 2 && dir[1] == ':') return path.substr(0, 3);
#endif
  return dir.empty() ? path.substr(0, 1) : dir;
}

// Whether two paths are one name in one directory (not two names of one file).
bool SamePlace(const std::string& a, const std::string& b) {
  std::string leafA = a, leafB = b, unused;
  SplitAtLastSeparator(a, &unused, &leafA);
  SplitAtLastSeparator(b, &unused, &leafB);
  FileId dirA, dirB;
  return leafA == leafB && GetFileId(ParentOf(a), &dirA) && GetFileId(ParentOf(b), &dirB) &&
         dirA == dirB;
}

// Whether the regular file at `path` is still the one of `id`, and then removes it.
bool RemoveIfStill(const std::string& path, const FileId& id) {
  PathInfo at;
  if (!LookAt(path, &at)) return false;
  if (at.kind == PathKind::kMissing) return true;
  return at.kind == PathKind::kRegular && at.id == id && RemoveFile(path);
}

// The name the file moves aside under, beside it, where the new file cannot be moved over it
// while it is open: `path`.oldNNNN-XXXXXXXX, NNNN the process's number and XXXXXXXX random. Not
// the form of a staged name: a run cut short there leaves the old file whole under it, and
// nothing that clears staged files away ever takes it for one.
std::string OldNameFor(const std::string& path) {
  return path + ".old" + std::to_string(ProcessId()) + "-" + RandomSuffix();
}

#ifdef _WIN32
// Windows, before Windows 10 deletes with POSIX semantics, keeps the name of a deleted file that
// is still open until its last handle closes, and nothing can be created under it meanwhile.
constexpr bool kDeletedOpenFilesKeepTheirNames = true;
#else
constexpr bool kDeletedOpenFilesKeepTheirNames = false;
#endif

// Deletes the file at `path`, which this frame holds open, so that a new file can be created
// there at once: where a deleted file that is open keeps its name, it is first moved aside
// under a name of its own beside it (OldNameFor), where it may linger until it is closed. A
// file that moved there but could not be deleted stays whole under that name.
bool ClearPathOfHeld(const std::string& path) {
  if (!kDeletedOpenFilesKeepTheirNames) return RemoveFile(path);
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::string old = OldNameFor(path);
    if (MoveNoReplace(path, old)) {
      RemoveFile(old);
      return true;
    }
    if (LastError() != Error::kExists) return false;
  }
  return false;
}

// Puts the file open in `file` at `path`, over whatever stands there, so that what lands there is
// that very file and not whatever its other name leads to by now: given a second name beside
// the path that then moves over it, or, where it cannot be named, copied from the handle to a
// file beside the path, created open to its owner alone and given `like`, that then moves over
// it. `*linked` says which: a file that was named is still reachable under its other name.
bool PlaceOpened(File& file, const std::string& path, const Permissions& like, bool* linked) {
  *linked = false;
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::string staged = StagedNameFor(path);
    if (file.LinkAs(staged)) {
      *linked = true;
      if (MoveReplace(staged, path)) return true;
      const Error why = LastError();
      const int code = LastSystemCode();
      RemoveFile(staged);  // a second name of the file, nothing more
      SetLastSystemError(why, code);
      return false;
    }
    if (LastError() == Error::kExists) continue;
    // A copy made to put the file back after a failure, a cancelled run's included, is made
    // whole.
    const FinishingRollBack finishing;
    File out;
    if (!OpenLike(out, staged, File::Mode::kCreateNew, like)) {
      if (LastError() == Error::kExists) continue;
      return false;
    }
    std::int64_t size = 0;
    const bool copied = file.Size(&size) && CopyRange(file, 0, size, out) == CopyResult::kOk &&
                        out.Sync() && out.Close() && MoveReplace(staged, path);
    if (copied) return true;
    const Error why = LastError();
    const int code = LastSystemCode();
    out.Close();
    RemoveFile(staged);
    SetLastSystemError(why, code);
    return false;
  }
  return false;
}

}  // namespace

std::string NoteNameFor(const std::string& tempPath) { return tempPath + ".note"; }

bool ReadRewriteNote(File& file, RewriteNote* note) {
  std::int64_t size = 0;
  if (!file.Size(&size) || size <= 0 || size > kMostNoteBytes || !file.Seek(0)) return false;
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!file.Read(&text[0], text.size())) return false;
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  *note = RewriteNote{};
  if (lines.size() < 3 || lines[0] + "\n" != kNoteHeader || lines[1].rfind("path ", 0) != 0 ||
      !FromHex(lines[1].substr(5), &note->path) ||
      !ParseFileLine(lines[2], "original", &note->original, &note->originalSize)) {
    return false;
  }
  // The lines after it, each once, in the order the rewrite wrote them.
  for (std::size_t i = 3; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (!note->hasMode && ParseModeLine(line, &note->mode)) {
      note->hasMode = true;
    } else if (!note->copied && ParseFileLine(line, "copy", &note->copy, &note->copySize)) {
      note->copied = true;
    } else if (!note->done && ParseFileLine(line, "done", &note->made, &note->madeSize)) {
      note->done = true;
    }
  }
  return true;
}

bool ReadRewriteNote(const std::string& tempPath, RewriteNote* note) {
  File file;
  return file.Open(NoteNameFor(tempPath), File::Mode::kReadHere) && ReadRewriteNote(file, note);
}

bool OwnerFor(const std::string& path, std::uint32_t* owner) {
  const std::uint32_t me = ProcessUser();
  if (me != 0) {
    *owner = me;
    return true;
  }
  PathInfo at;
  if (!LookAt(path, &at)) return false;
  if (at.kind == PathKind::kRegular) {
    *owner = at.permissions.owner;
    return true;
  }
  // Nothing stands there: whoever owns the directory decides what goes in it. A link or
  // anything else there names no owner of a package.
  if (at.kind != PathKind::kMissing) return false;
  Permissions dir;
  if (!GetPermissions(ParentOf(path), &dir)) return false;
  *owner = dir.owner;
  return true;
}

int RemoveAbandonedStaged(const std::string& path, std::uint32_t owner) {
  std::string leaf = path;
  std::string unused;
  SplitAtLastSeparator(path, &unused, &leaf);
  Dir dir;
  std::vector<std::string> names;
  // A directory that cannot be listed holds nothing that is known of: what is left there stays.
  if (!dir.Open(ParentOf(path)) || !dir.List(&names)) return 0;
  int removed = 0;
  for (const std::string& name : names) {
    std::string target;
    std::uint64_t pid = 0;
    if (!ParseStagedName(name, &target, &pid) || target != leaf || pid == ProcessId()) continue;
    Node node;
    if (!dir.Examine(name, &node) || node.kind != NodeKind::kFile ||
        node.permissions.owner != owner || !ProcessEnded(pid)) {
      continue;
    }
    if (dir.Remove(name)) ++removed;
  }
  return removed;
}

bool FindAbandonedOld(const std::string& path, std::uint32_t owner, std::string* old) {
  PathInfo at;
  if (!LookAt(path, &at) || at.kind != PathKind::kMissing) return false;
  std::string leaf = path;
  std::string unused;
  SplitAtLastSeparator(path, &unused, &leaf);
  Dir dir;
  std::vector<std::string> names;
  if (!dir.Open(ParentOf(path)) || !dir.List(&names)) return false;
  std::string found;
  for (const std::string& name : names) {
    std::string target;
    std::uint64_t pid = 0;
    if (!ParseLeftName(name, ".old", &target, &pid) || target != leaf || pid == ProcessId()) {
      continue;
    }
    Node node;
    if (!dir.Examine(name, &node) || node.kind != NodeKind::kFile ||
        node.permissions.owner != owner || !ProcessEnded(pid)) {
      continue;
    }
    if (!found.empty()) return false;  // which of them was the file is not known
    found = name;
  }
  if (found.empty()) return false;
  *old = path.substr(0, path.size() - leaf.size()) + found;
  return true;
}

bool PutBackAbandonedOld(const std::string& path, std::uint32_t owner, std::string* from) {
  std::string old;
  // Over nothing: whatever took the path meanwhile is not replaced.
  if (!FindAbandonedOld(path, owner, &old) || !MoveNoReplace(old, path)) return false;
  *from = old;
  SyncDirectoryOf(path);
  return true;
}

// The frame.

Rewrite::~Rewrite() { RollBack(); }

void Rewrite::Reset() {
  beside_ = false;
  path_.clear();
  tempPath_.clear();
  staged_.clear();
  oldPath_.clear();
  old_ = Permissions{};
  original_ = FileId{};
  originalSize_ = 0;
  copy_ = FileId{};
  private_ = false;
  noted_ = false;
  made_ = FileId{};
  madeSize_ = 0;
  madeTarget_ = false;
  movedAside_ = false;
  tempLeft_ = false;
  markedDone_ = false;
  flushed_ = false;
  abandoned_ = false;
  changed_ = false;
}

Rewrite::BeginResult Rewrite::HoldSource(const Check& check) {
  if (!source_.Open(path_, File::Mode::kRead)) return BeginResult::kCannotMoveAside;
  bool readOnly = false;
  if (!source_.GetPermissions(&old_) || !source_.IsReadOnly(path_, &readOnly) ||
      !source_.Id(&original_) || !source_.Size(&originalSize_)) {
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
  return BeginResult::kOk;
}

Rewrite::BeginResult Rewrite::BeginBeside(const std::string& path, const Check& check) {
  RollBack();
  Reset();
  beside_ = true;
  path_ = path;
  const BeginResult held = HoldSource(check);
  if (held != BeginResult::kOk) return held;
  std::uint32_t owner = 0;
  if (OwnerFor(path_, &owner)) RemoveAbandonedStaged(path_, owner);
  for (int attempt = 0; attempt < 10; ++attempt) {
    staged_ = StagedNameFor(path_);
    // Open to its owner alone from the moment it exists, then given the file's owner, group and
    // mode before a byte is written: nobody who could not read the file reads the new one.
    if (OpenLike(target_, staged_, File::Mode::kCreateNew, old_)) {
      if (target_.Id(&made_)) {
        madeTarget_ = true;
        movedAside_ = true;
        return BeginResult::kOk;
      }
      target_.Close();
      RemoveFile(staged_);
      break;
    }
    if (LastError() != Error::kExists) break;
  }
  const Error why = LastError();
  const int code = LastSystemCode();
  source_.Close();
  SetLastSystemError(why, code);
  return BeginResult::kCannotOpenTarget;
}

Rewrite::BeginResult Rewrite::Begin(const std::string& path, const std::string& tempPath,
                                    const Check& check) {
  RollBack();
  Reset();
  path_ = path;
  tempPath_ = tempPath;
  // The move below refuses to replace anything, but on some systems a move of a file onto
  // itself succeeds, and the rewrite would then truncate the only copy.
  PathInfo temp;
  if (!LookAt(tempPath_, &temp)) return BeginResult::kCannotMoveAside;
  if (temp.kind != PathKind::kMissing) return BeginResult::kTempInTheWay;
  // Held before anything moves: whatever is done at the path from now on, the bytes, the
  // permissions and the identity the caller checks are those of this file.
  const BeginResult held = HoldSource(check);
  if (held != BeginResult::kOk) return held;
  // The note comes first, on stable storage, before the file leaves its path; another run's
  // note in the way is another run's rewrite.
  if (!note_.Open(NoteNameFor(tempPath_), File::Mode::kCreateNew, 0600)) {
    source_.Close();
    return LastError() == Error::kExists ? BeginResult::kTempInTheWay
                                         : BeginResult::kCannotMoveAside;
  }
  noted_ = true;
  if (!Note(std::string(kNoteHeader) + "path " + Hex(path_) + "\n" +
            FileLine("original", original_, originalSize_) + ModeLine(old_))) {
    source_.Close();
    DropNote();
    return BeginResult::kCannotMoveAside;
  }
  // The temporary name may be where others can look: the file goes there open to its owner
  // alone, and gets its mode back only once it is at its path again.
  if ((old_.bits & kOthersBits) != 0) {
    if (!source_.SetPermissions(Permissions{old_.bits & 0700, old_.owner, old_.group})) {
      source_.Close();
      DropNote();
      return BeginResult::kCannotOpenSource;
    }
    private_ = true;
  }
  FileId tempDir;
  const bool sameVolume =
      GetFileId(ParentOf(tempPath_), &tempDir) && tempDir.volume == original_.volume;
  const BeginResult aside = sameVolume ? MoveAside() : CopyAside();
  if (aside != BeginResult::kOk) {
    if (private_) source_.SetPermissions(old_);  // the file never left its path
    source_.Close();
    DropNote();
    return aside;
  }
  movedAside_ = true;
  if (OpenLike(target_, path_, File::Mode::kCreateNew, old_)) {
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

Rewrite::BeginResult Rewrite::MoveAside() {
  if (!MoveNoReplace(path_, tempPath_)) {
    return LastError() == Error::kExists ? BeginResult::kTempInTheWay
                                         : BeginResult::kCannotMoveAside;
  }
  copy_ = original_;
  // A move that turned out to cross file systems made a copy: the note says which file it is.
  PathInfo moved;
  if (LookAt(tempPath_, &moved) && moved.kind == PathKind::kRegular && moved.id != original_) {
    copy_ = moved.id;
    Note(FileLine("copy", copy_, originalSize_));
  }
  return BeginResult::kOk;
}

Rewrite::BeginResult Rewrite::CopyAside() {
  File copy;
  if (!copy.Open(tempPath_, File::Mode::kCreateNew, 0600)) {
    return LastError() == Error::kExists ? BeginResult::kTempInTheWay
                                         : BeginResult::kCannotMoveAside;
  }
  FileId id;
  // The note names the copy before a byte of it is written; the original leaves its path only
  // once the copy is whole and durable, and only while the path still names it.
  PathInfo at;
  const bool made = copy.Id(&id) && Note(FileLine("copy", id, originalSize_)) &&
                    CopyRange(source_, 0, originalSize_, copy) == CopyResult::kOk && copy.Sync() &&
                    copy.Close() && LookAt(path_, &at) && at.kind == PathKind::kRegular &&
                    at.id == original_ && ClearPathOfHeld(path_);
  if (made) {
    copy_ = id;
    return BeginResult::kOk;
  }
  const Error why = LastError();
  const int code = LastSystemCode();
  copy.Close();
  RemoveIfStill(tempPath_, id);
  SetLastSystemError(why, code);
  return BeginResult::kCannotMoveAside;
}

bool Rewrite::Note(const std::string& line) {
  return note_.Write(line.data(), line.size()) && note_.Sync();
}

bool Rewrite::Flush() {
  if (!movedAside_) return false;
  if (flushed_) return true;
  if (!target_.Size(&madeSize_) || !target_.Sync() || !target_.Close()) return false;
  if (beside_) {
    // Offsets read from one file are good for that file only: the path must still name it, as
    // it was, when the new file takes its place. Checked here, before the caller puts its other
    // files in place, so that the move over the file is all that is left to fail after them.
    PathInfo at;
    std::int64_t size = -1;
    if (!LookAt(path_, &at)) return false;
    if (at.kind != PathKind::kRegular || at.id != original_ || !source_.Size(&size) ||
        size != originalSize_) {
      changed_ = true;
      return false;
    }
  }
  flushed_ = true;
  return true;
}

Rewrite::CommitResult Rewrite::CommitBeside() {
  if (!Flush()) return changed_ ? CommitResult::kChanged : CommitResult::kWriteFailed;
  // Checked by the flush, the old file is read no more. Closed, it does not keep a system that
  // cannot replace an open file from moving the new one over it, unless others hold it too.
  source_.Close();
  const bool moved = MoveReplace(staged_, path_);
  if (!moved && (LastError() != Error::kInUse || !MoveInPastOld())) {
    return CommitResult::kWriteFailed;
  }
  movedAside_ = false;
  flushed_ = false;
  // Where the system keeps the name of a deleted file until its last handle closes, the old
  // file's goes once the last of those who still read it closes it.
  if (!moved && !RemoveIfStill(oldPath_, original_)) return CommitResult::kOldNotRemoved;
  return SyncDirectoryOf(path_) ? CommitResult::kOk : CommitResult::kNotFlushed;
}

bool Rewrite::MoveInPastOld() {
  const Error refused = LastError();
  const int refusedCode = LastSystemCode();
  bool aside = false;
  for (int attempt = 0; attempt < 10 && !aside; ++attempt) {
    oldPath_ = OldNameFor(path_);
    aside = MoveNoReplace(path_, oldPath_);
    if (!aside && LastError() != Error::kExists) break;
  }
  if (!aside) {
    oldPath_.clear();
    SetLastSystemError(refused, refusedCode);  // the reason the new file is not in place
    return false;
  }
  // The one rename this stands for would have replaced whatever took the path meanwhile.
  if (MoveReplace(staged_, path_)) return true;
  const Error why = LastError();
  const int code = LastSystemCode();
  // Back where it was, over nothing: something else that took the path is not replaced, and
  // the old file then stays whole beside it (keptPath).
  if (!MoveNoReplace(oldPath_, path_) &&
      (LastError() == Error::kExists || !MoveNoReplace(oldPath_, path_))) {
    abandoned_ = true;
  } else {
    oldPath_.clear();
  }
  SetLastSystemError(why, code);
  return false;
}

Rewrite::CommitResult Rewrite::Commit() {
  if (beside_) return CommitBeside();
  if (!Flush()) return CommitResult::kWriteFailed;
  // From here on the new file is the one to keep, and the note says so for whatever cuts the run
  // short. A note that cannot say so fails nothing: the caller may have put other files in place
  // by now, and a recover that goes by the note puts the original back, which loses nothing.
  const std::string done = FileLine("done", made_, madeSize_);
  // Once written, the line is what a recover reads, synced or not.
  markedDone_ = note_.Write(done.data(), done.size());
  if (markedDone_) note_.Sync();
  note_.Close();
  movedAside_ = false;
  flushed_ = false;
  if (!RemoveIfStill(tempPath_, copy_)) {
    tempLeft_ = true;  // the original stays held, for Undo
    // A note that does not mark the new file would have the next recover put the copy back over
    // it, undoing behind the caller's back a rewrite it has reported, and the other files it may
    // have put in place since. Without a note, recovering leaves both files to the user.
    if (!markedDone_ && RemoveFile(NoteNameFor(tempPath_))) noted_ = false;
    return CommitResult::kTempNotRemoved;
  }
  source_.Close();  // only read from: nothing of the new file depends on it
  noted_ = false;
  return RemoveFile(NoteNameFor(tempPath_)) ? CommitResult::kOk : CommitResult::kNoteNotRemoved;
}

void Rewrite::DropNote() {
  note_.Close();
  if (noted_ && RemoveFile(NoteNameFor(tempPath_))) noted_ = false;
}

bool Rewrite::Undo() {
  if (!tempLeft_) return true;
  if (!PutBack()) return false;
  tempLeft_ = false;
  source_.Close();
  DropNote();
  return true;
}

bool Rewrite::PutBack() {
  PathInfo at;
  if (!LookAt(path_, &at)) return false;
  // This rewrite's own output is replaced; anything else that stands at the path now was put
  // there by someone else, and the copy stays whole under the temporary name instead.
  const bool ours = madeTarget_ && at.kind == PathKind::kRegular && at.id == made_;
  if (at.kind != PathKind::kMissing && !ours) {
    SetLastError(Error::kExists);
    return false;
  }
  // The held original itself goes back, whatever now has the temporary name, unless a try before
  // let it go already (PutCopyBackInFreedRoom).
  bool linked = false;
  const bool placed = source_.IsOpen() && PlaceOpened(source_, path_, old_, &linked);
  if (!placed && !PutCopyBackInFreedRoom(ours)) return false;
  const bool tempGone = RemoveIfStill(tempPath_, copy_);
  // Its own mode again, once no name of it is left where others may look (a copy made beside
  // the path has it already). Should that fail, it stays open to its owner alone, which exposes
  // nothing; the file itself is back whole.
  if (private_ && linked && tempGone && !source_.SetPermissions(old_)) return true;
  return true;
}

// With the copy on another file system, the original was deleted from its path while held open:
// it still takes its room on its disk, and so does the new file, so that a new file that filled
// the disk leaves no room to put the original back by a copy beside the path. The copy under the
// temporary name is whole and durable (made so before the original left its path): the held
// original and this rewrite's own new file are let go, and the copy goes back in the room they
// freed. Should that fail too, the copy stays whole under the temporary name. Not for an Undo:
// the new file it would let go is a committed one, which stays when the undo fails.
bool Rewrite::PutCopyBackInFreedRoom(bool ours) {
  if (tempLeft_) return false;
  const Error why = LastError();
  const int code = LastSystemCode();
  File copy;
  FileId id;
  bool linked = false;
  const bool placed = copy_ != original_ && copy.Open(tempPath_, File::Mode::kReadHere) &&
                      copy.Id(&id) && id == copy_ && source_.Close() &&
                      (!ours || RemoveIfStill(path_, made_)) &&
                      PlaceOpened(copy, path_, old_, &linked);
  if (!placed) SetLastSystemError(why, code);  // the first reason the original is not back
  return placed;
}

bool Rewrite::RollBack() {
  target_.Close();
  if (beside_) {
    if (movedAside_) RemoveIfStill(staged_, made_);
    movedAside_ = false;
    flushed_ = false;
    source_.Close();
    // The old file could not be put back after it was moved aside: it stays whole there, the
    // one file kept, as the caller reports.
    return !abandoned_;
  }
  if (abandoned_) {
    source_.Close();
    return false;
  }
  if (!movedAside_) {
    if (!tempLeft_) source_.Close();
    return true;
  }
  movedAside_ = false;
  flushed_ = false;
  // A move that failed once may well succeed the next time; something else at the path will
  // still be there.
  if (PutBack() || (LastError() != Error::kExists && PutBack())) {
    // Closed first: where the system keeps the name of a deleted file until its last handle
    // closes, the copy's name goes with this one.
    source_.Close();
    // The note stays while the copy does: a recover then puts the same bytes back once more.
    PathInfo temp;
    if (LookAt(tempPath_, &temp) && temp.kind == PathKind::kMissing) DropNote();
    note_.Close();
    return true;
  }
  // Given up: the copy stays whole under the temporary name, which is what the caller reports;
  // nothing moves it later behind the caller's back.
  abandoned_ = true;
  note_.Close();
  source_.Close();
  return false;
}

// Recovering.

namespace {

// Whom a recover trusts: this process's user, and root also the user OwnerFor names.
struct Trust {
  std::uint32_t me = 0;
  bool hasOwner = false;
  std::uint32_t owner = 0;
  bool Trusts(std::uint32_t uid) const {
    return uid == me || (me == 0 && hasOwner && uid == owner);
  }
};

// Opens what a rewrite left at `name` without following a link there, and checks it: a regular
// file with one name, owned by a user `trust` trusts, that no one else may write. kPutBack when
// it is fit to act on.
Recovery OpenTrusted(const std::string& name, const Trust& trust, File* file) {
  if (!file->Open(name, File::Mode::kReadHere)) {
    const Error why = LastError();
    const int code = LastSystemCode();
    if (why == Error::kLink) return Recovery::kNotPlain;
    if (why == Error::kNotFound) return Recovery::kNoCopy;
    PathInfo at;
    if (LookAt(name, &at) && at.kind != PathKind::kRegular) return Recovery::kNotPlain;
    SetLastSystemError(why, code);  // the open's reason, for the caller's line
    return Recovery::kCannotLook;
  }
  std::uint64_t links = 0;
  Permissions permissions;
  if (!file->LinkCount(&links) || !file->GetPermissions(&permissions)) return Recovery::kCannotLook;
  if (links != 1) return Recovery::kNotPlain;
  if (!trust.Trusts(permissions.owner) || (permissions.bits & kOthersWrite) != 0) {
    return Recovery::kNotOwned;
  }
  return Recovery::kPutBack;
}

// Puts the checked `copy` (identity `copyId`) at `path`, with `mode` when given, and removes it
// from `tempPath` while it is still there.
Recovery PutCopyBack(File& copy, const FileId& copyId, const std::string& tempPath,
                     const std::string& path, const Permissions* mode) {
  Permissions own;
  if (!copy.GetPermissions(&own)) return Recovery::kCannotLook;
  bool linked = false;
  if (!PlaceOpened(copy, path, mode != nullptr ? *mode : own, &linked))
    return Recovery::kMoveFailed;
  // The move is done whatever the flush says; a power cut now may bring back what stood there.
  SyncDirectoryOf(path);
  const bool tempGone = RemoveIfStill(tempPath, copyId);
  // A file given one more name is open to others as it was under the temporary name until no
  // name of it is left there.
  if (linked && tempGone && mode != nullptr) copy.SetPermissions(*mode);
  return tempGone ? Recovery::kPutBack : Recovery::kMoveFailed;
}

}  // namespace

RecoverReport RecoverAside(const std::string& path, const std::string& tempPath,
                           const RecoverRules& rules) {
  RecoverReport report;
  const auto finish = [&report](Recovery result, const std::string& culprit) {
    report.result = result;
    report.culprit = culprit;
    return report;
  };
  const std::string noteName = NoteNameFor(tempPath);
  PathInfo temp, noteAt;
  if (!LookAt(tempPath, &temp)) return finish(Recovery::kCannotLook, tempPath);
  if (!LookAt(noteName, &noteAt)) return finish(Recovery::kCannotLook, noteName);
  if (temp.kind == PathKind::kMissing && noteAt.kind == PathKind::kMissing) {
    return finish(Recovery::kNoCopy, tempPath);
  }
  Trust trust;
  trust.me = ProcessUser();
  trust.hasOwner = OwnerFor(path, &trust.owner);

  File note;
  RewriteNote said;
  bool noted = false;
  if (noteAt.kind != PathKind::kMissing) {
    const Recovery fit = OpenTrusted(noteName, trust, &note);
    if (fit != Recovery::kPutBack) return finish(fit, noteName);
    noted = ReadRewriteNote(note, &said);
    note.Close();
    // Without the copy, a note (even one cut short as it was written) describes nothing left:
    // the rewrite had not moved the file yet, or had finished all but removing the note.
    if (temp.kind == PathKind::kMissing) {
      return finish(RemoveFile(noteName) ? Recovery::kStaleNote : Recovery::kMoveFailed, noteName);
    }
    if (noted && !SameFile(said.path, path)) {
      report.note = said;
      return finish(Recovery::kOtherPath, noteName);
    }
    // A copy that is the file at the path by a second name: the original went back, given that
    // name (Rewrite::PutBack), and only its old name here could not be removed.
    PathInfo at;
    if (noted && LookAt(path, &at) && at.kind == PathKind::kRegular &&
        temp.kind == PathKind::kRegular && at.id == temp.id && !SamePlace(path, tempPath)) {
      const bool cleared = RemoveIfStill(tempPath, temp.id) && RemoveFile(noteName);
      return finish(cleared ? Recovery::kStaleNote : Recovery::kMoveFailed, tempPath);
    }
  }
  if (SameFile(path, tempPath)) return finish(Recovery::kSameFile, path);

  File copy;
  const Recovery fit = OpenTrusted(tempPath, trust, &copy);
  if (fit != Recovery::kPutBack) return finish(fit, tempPath);
  FileId copyId;
  std::int64_t copySize = 0;
  if (!copy.Id(&copyId) || !copy.Size(&copySize)) return finish(Recovery::kCannotLook, tempPath);
  if (noted && (copyId != (said.copied ? said.copy : said.original) ||
                copySize != (said.copied ? said.copySize : said.originalSize))) {
    return finish(Recovery::kOtherFile, tempPath);
  }
  if (rules.copyIsWhole && !rules.copyIsWhole(copy)) return finish(Recovery::kNotWhole, tempPath);
  PathInfo at;
  if (!LookAt(path, &at)) return finish(Recovery::kCannotLook, path);
  const Permissions* mode = noted && said.hasMode ? &said.mode : nullptr;
  const auto putBack = [&] {
    const Recovery done = PutCopyBack(copy, copyId, tempPath, path, mode);
    if (done == Recovery::kPutBack && noted) RemoveFile(noteName);  // it would only ask again
    return finish(done, tempPath);
  };
  if (noted) {
    // A copy to another file system cut short: the original never left its path.
    if (at.kind == PathKind::kRegular && at.id == said.original) {
      const bool cleared = RemoveIfStill(tempPath, copyId) && RemoveFile(noteName);
      return finish(cleared ? Recovery::kStaleNote : Recovery::kMoveFailed, tempPath);
    }
    if (!said.done) return putBack();
    // Finished all but the clearing up: the new file is the one to keep, if it is still there.
    if (at.kind == PathKind::kRegular && at.id == said.made && SizeAt(path) == said.madeSize) {
      const bool cleared = RemoveIfStill(tempPath, copyId) && RemoveFile(noteName);
      return finish(cleared ? Recovery::kKeptNew : Recovery::kMoveFailed, tempPath);
    }
  }
  // Without a note that describes the files as they stand, what stands at the path decides.
  switch (rules.standing ? rules.standing(path) : Standing::kUnknown) {
    case Standing::kMissing:
    case Standing::kReplaceable:
      return putBack();
    case Standing::kWhole:
      return finish(Recovery::kBothWhole, path);
    case Standing::kUnknown:
      break;
  }
  return finish(Recovery::kUnknown, path);
}

}  // namespace tzk::platform
