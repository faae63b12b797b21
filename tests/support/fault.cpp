// The test program's Env: the system's, with every call counted and failed as the plan says.
#include "tests/support/fault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "platform/env.h"

namespace tzk::platform::fault {

namespace {

// What is armed and how far it has got. A non-empty path selects the rule of FailOn and at is then
// not looked at; otherwise at and sticky decide. FailAt, FailOn and Reset replace the whole
// struct, so no count or fired mark carries over from one plan to the next.
struct Plan {
  std::uint64_t at = 0;  // 0: disarmed
  Op op = Op::kAny;
  bool sticky = false;
  // Calls that passed the op filter, the failing one included. They are counted even while at is
  // 0, which lets a test count without making anything fail.
  std::uint64_t calls = 0;
  Op fired = Op::kAny;
  bool has_fired = false;
  std::string path;  // FailOn's, in Normal form; empty for FailAt
};

// `path` in one form whichever way it was composed: "out//sub/" and "out\\sub" (on Windows)
// are "out/sub".
std::string Normal(const std::string& path) {
  // Works on the text alone: links are not followed and a relative path does not match its
  // absolute form. lexically_normal turns "out//sub/" into "out/sub/", keeping the last slash,
  // which the loop then strips; a lone "/" stays, and an empty path stays empty.
  std::string normal = std::filesystem::path(path).lexically_normal().generic_string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

// Reads of one package may run on several threads at once, and every call counts.
std::mutex planLock;
// This and the variables below it are read and written with planLock held.
Plan plan;
// What FailAlways armed.
std::vector<std::pair<Op, std::string>> always;
// Whether a ScopedMovesOverFilesRefused lives.
bool refuseMovesOverFiles = false;
// What PathsAsked records, while one lives.
bool recording = false;
Op recorded = Op::kAny;
// One list for the whole program, so one PathsAsked can be in use at a time.
std::vector<std::string> asked;

// Counts a call of kind `op` about `path` (empty for an open file): true when it must fail,
// with LastError() saying so.
bool Fails(Op op, const std::string& path = std::string()) {
  // Held for the whole decision, so two threads cannot take the same call number. It is let go on
  // return, before the wrapper calls the system. The mutex is not recursive: nothing called from
  // here may take it again.
  const std::lock_guard<std::mutex> hold(planLock);
  // Recorded before any rule is tried, so a call that is made to fail is in the list as well.
  if (recording && op == recorded) asked.push_back(Normal(path));
  // These rules return before the count goes up, so a call they fail takes no number in the plan
  // and does not mark it as fired. Kinds are compared exactly here; kAny is no wildcard as it is
  // in the plan.
  for (const auto& rule : always) {
    if (rule.first == op && (rule.second.empty() || rule.second == Normal(path))) {
      SetLastError(Error::kInjected);
      return true;
    }
  }
  // A call of another kind leaves the count alone: after FailAt(2, Op::kRead), the calls open,
  // read, write, read fail at the last one, which is the second read.
  if (plan.op != Op::kAny && plan.op != op) return false;
  ++plan.calls;
  // With a path, the first match fails and has_fired lets later ones through. Without one, at = 3
  // fails call 3 alone, or calls 3, 4, 5 and so on when sticky; at = 0 fails none.
  const bool fail = !plan.path.empty() ? !plan.has_fired && Normal(path) == plan.path
                                       : plan.at != 0 && (plan.sticky ? plan.calls >= plan.at
                                                                      : plan.calls == plan.at);
  if (fail) {
    // A sticky plan of kAny may go on to fail calls of other kinds; the kind kept is that of the
    // first.
    if (!plan.has_fired) plan.fired = op;
    plan.has_fired = true;
    SetLastError(Error::kInjected);
  }
  return fail;
}

// The path by which a call inside a held directory is recorded and matched, so FailOn can name
// such a file as it would any other.
std::string In(const DirHandle& dir, const std::string& name) { return JoinPath(dir.path, name); }

// Takes planLock itself, so it may be called only after Fails has returned.
bool RefusesMovesOverFiles() {
  const std::lock_guard<std::mutex> hold(planLock);
  return refuseMovesOverFiles;
}

// Forwards to the wrapped Env. In most methods Fails comes first and && stops there when it
// returns true, so an injected failure never reaches the system and changes nothing on disk. A new
// method that can fail needs the same order, and a path where it has one, or FailOn cannot find
// it.
class FaultEnv final : public Env {
 public:
  explicit FaultEnv(Env& base) : base_(base) {}

  bool ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) override {
    return !Fails(Op::kList, dir) && base_.ListDirectory(dir, entries);
  }
  bool GetFileId(const std::string& path, FileId* id) override {
    return !Fails(Op::kFileId, path) && base_.GetFileId(path, id);
  }
  bool GetPermissions(const std::string& path, Permissions* permissions) override {
    return !Fails(Op::kGetPermissions, path) && base_.GetPermissions(path, permissions);
  }
  // Shares kFileId with GetFileId, so a plan for that kind meets whichever of the two comes first.
  bool LookAt(const std::string& path, PathInfo* info) override {
    return !Fails(Op::kFileId, path) && base_.LookAt(path, info);
  }
  bool CreateDirectory(const std::string& path) override {
    return !Fails(Op::kCreateDirectory, path) && base_.CreateDirectory(path);
  }
  bool RemoveFile(const std::string& path) override {
    return !Fails(Op::kRemove, path) && base_.RemoveFile(path);
  }
  // Known by the path it moves from; a plan on the destination does not match.
  bool MoveNoReplace(const std::string& from, const std::string& to) override {
    return !Fails(Op::kMove, from) && base_.MoveNoReplace(from, to);
  }
  bool MoveReplace(const std::string& from, const std::string& to) override {
    if (Fails(Op::kMoveReplace, from)) return false;
    // The look goes straight to the wrapped Env, so it takes no call number and cannot itself be
    // made to fail. Anything standing at the destination, a directory too, refuses the move; if
    // the look fails, the move is tried as usual.
    PathInfo at;
    if (RefusesMovesOverFiles() && base_.LookAt(to, &at) && at.kind != PathKind::kMissing) {
      SetLastError(Error::kInUse);
      return false;
    }
    return base_.MoveReplace(from, to);
  }
  bool SyncDirectoryOf(const std::string& path) override {
    return !Fails(Op::kSync, path) && base_.SyncDirectoryOf(path);
  }
  bool ProcessEnded(std::uint64_t pid) override {
    return !Fails(Op::kProcess) && base_.ProcessEnded(pid);
  }

  bool Open(const std::string& path, File::Mode mode, std::uint32_t createBits,
            FileHandle* file) override {
    return !Fails(Op::kOpen, path) && base_.Open(path, mode, createBits, file);
  }
  // There is no path to give, so "-" serves: FailOn(Op::kOpen, "-") fails this call and no open of
  // a file by another name.
  bool OpenStandardOutput(FileHandle* file) override {
    return !Fails(Op::kOpen, "-") && base_.OpenStandardOutput(file);
  }
  bool Read(const FileHandle& file, void* buffer, std::size_t size) override {
    return !Fails(Op::kRead) && base_.Read(file, buffer, size);
  }
  bool ReadAt(const FileHandle& file, std::int64_t offset, void* buffer, std::size_t size,
              std::size_t* got) override {
    return !Fails(Op::kRead) && base_.ReadAt(file, offset, buffer, size, got);
  }
  bool Write(const FileHandle& file, const void* data, std::size_t size) override {
    return !Fails(Op::kWrite) && base_.Write(file, data, size);
  }
  // A question about what the system can do, with no failure to report. It is not counted, so
  // asking it does not shift the numbers of later calls.
  bool CopiesBetweenFiles() const override { return base_.CopiesBetweenFiles(); }
  // Reads one file and writes the other: counted as a read, then a write.
  CopyResult CopyFrom(const FileHandle& from, std::int64_t fromOffset, const FileHandle& to,
                      std::size_t size, std::size_t* copied) override {
    *copied = 0;
    // One copy takes two numbers: if the read is call 5, the write is call 6, and a sweep fails
    // each in its own run. A failed read returns before the write is counted. Either way nothing
    // was copied, and the caller's count is already zero.
    if (Fails(Op::kRead)) return CopyResult::kReadFailed;
    if (Fails(Op::kWrite)) return CopyResult::kWriteFailed;
    return base_.CopyFrom(from, fromOffset, to, size, copied);
  }
  bool Seek(const FileHandle& file, std::int64_t position) override {
    return !Fails(Op::kSeek) && base_.Seek(file, position);
  }
  bool Size(const FileHandle& file, std::int64_t* size) override {
    return !Fails(Op::kSize) && base_.Size(file, size);
  }
  bool Id(const FileHandle& file, FileId* id) override {
    return !Fails(Op::kFileId) && base_.Id(file, id);
  }
  // Counted as kSize, so a plan armed for sizes meets this call too.
  bool LinkCount(const FileHandle& file, std::uint64_t* links) override {
    return !Fails(Op::kSize) && base_.LinkCount(file, links);
  }
  // Counted as a move, but known by the name the file is given, since an open file brings no path
  // of its own.
  bool LinkAs(const FileHandle& file, const std::string& path) override {
    return !Fails(Op::kMove, path) && base_.LinkAs(file, path);
  }
  bool GetPermissions(const FileHandle& file, Permissions* permissions) override {
    return !Fails(Op::kGetPermissions) && base_.GetPermissions(file, permissions);
  }
  bool SetPermissions(const FileHandle& file, const Permissions& permissions) override {
    return !Fails(Op::kSetPermissions) && base_.SetPermissions(file, permissions);
  }
  bool IsReadOnly(const FileHandle& file, const std::string& path, bool* readOnly) override {
    return !Fails(Op::kGetPermissions) && base_.IsReadOnly(file, path, readOnly);
  }
  bool Sync(const FileHandle& file) override { return !Fails(Op::kSync) && base_.Sync(file); }
  bool Truncate(const FileHandle& file, std::int64_t size) override {
    return !Fails(Op::kTruncate) && base_.Truncate(file, size);
  }
  bool TryLock(const FileHandle& file, bool* taken) override {
    return !Fails(Op::kLock) && base_.TryLock(file, taken);
  }
  // A close that fails still lets go of the handle, as the system's does.
  bool Close(const FileHandle& file) override {
    if (!Fails(Op::kClose)) return base_.Close(file);
    base_.Release(file);
    return false;
  }
  // Returns nothing, so it could not report a failure; it is neither counted nor failed.
  void Release(const FileHandle& file) override { base_.Release(file); }

  bool OpenDirectory(const std::string& path, DirHandle* dir) override {
    return !Fails(Op::kOpenDirectory, path) && base_.OpenDirectory(path, dir);
  }
  bool CreateDirectoryIn(const DirHandle& parent, const std::string& name, bool* made) override {
    return !Fails(Op::kCreateDirectory, In(parent, name)) &&
           base_.CreateDirectoryIn(parent, name, made);
  }
  bool OpenDirectoryIn(const DirHandle& parent, const std::string& name, DirHandle* dir) override {
    return !Fails(Op::kOpenDirectory, In(parent, name)) && base_.OpenDirectoryIn(parent, name, dir);
  }
  void CloseDirectory(const DirHandle& dir) override { base_.CloseDirectory(dir); }
  bool CreateFileIn(const DirHandle& dir, const std::string& name, std::uint32_t createBits,
                    FileHandle* file) override {
    return !Fails(Op::kOpen, In(dir, name)) && base_.CreateFileIn(dir, name, createBits, file);
  }
  bool MakesUnnamedFiles() const override { return base_.MakesUnnamedFiles(); }
  // The file has no name yet, so the call goes by the path of its directory.
  bool CreateUnnamedIn(const DirHandle& dir, std::uint32_t createBits, FileHandle* file) override {
    return !Fails(Op::kOpen, dir.path) && base_.CreateUnnamedIn(dir, createBits, file);
  }
  // Closing a second handle, to learn of a held-back write error, is a close.
  bool CheckWrites(const FileHandle& file) override {
    return !Fails(Op::kClose) && base_.CheckWrites(file);
  }
  bool NameIn(const DirHandle& dir, const FileHandle& file, const std::string& name) override {
    return !Fails(Op::kMove, In(dir, name)) && base_.NameIn(dir, file, name);
  }
  bool Examine(const DirHandle& dir, const std::string& name, Node* node) override {
    return !Fails(Op::kExamine, In(dir, name)) && base_.Examine(dir, name, node);
  }
  bool MoveReplaceIn(const DirHandle& dir, const std::string& from,
                     const std::string& to) override {
    return !Fails(Op::kMoveReplace, In(dir, from)) && base_.MoveReplaceIn(dir, from, to);
  }
  bool MoveNoReplaceIn(const DirHandle& dir, const std::string& from,
                       const std::string& to) override {
    return !Fails(Op::kMove, In(dir, from)) && base_.MoveNoReplaceIn(dir, from, to);
  }
  bool RemoveIn(const DirHandle& dir, const std::string& name) override {
    return !Fails(Op::kRemove, In(dir, name)) && base_.RemoveIn(dir, name);
  }
  bool ListIn(const DirHandle& dir, std::vector<std::string>* names) override {
    return !Fails(Op::kList, dir.path) && base_.ListIn(dir, names);
  }

  bool ListEntriesIn(const DirHandle& dir, std::vector<DirEntry>* entries) override {
    return !Fails(Op::kList, dir.path) && base_.ListEntriesIn(dir, entries);
  }
  bool OpenListedIn(const DirHandle& parent, const std::string& name, DirHandle* dir) override {
    return !Fails(Op::kOpenDirectory, In(parent, name)) && base_.OpenListedIn(parent, name, dir);
  }
  bool OpenFileIn(const DirHandle& dir, const std::string& name, FileHandle* file) override {
    return !Fails(Op::kOpen, In(dir, name)) && base_.OpenFileIn(dir, name, file);
  }
  bool DirectoryId(const DirHandle& dir, FileId* id) override {
    return !Fails(Op::kFileId, dir.path) && base_.DirectoryId(dir, id);
  }
  // Following a link looks at what stands at each name on the way.
  bool FollowIn(const DirHandle& dir, const std::string& name, FollowedLink* link) override {
    return !Fails(Op::kExamine, In(dir, name)) && base_.FollowIn(dir, name, link);
  }

 private:
  Env& base_;
};

// Installed before main, so that every call of every test is counted; never removed, as files
// may still close while the program exits.
struct Installer {
  // The object stands below the lock, the plan and the lists in this file, so they are constructed
  // before the first call can come through the new Env.
  Installer() { UseEnv(new FaultEnv(Env::Default())); }
} installer;

}  // namespace

bool MovesIntoPlace(Op op) {
#ifdef _WIN32
  if (op == Op::kMove) return true;
#endif
  return op == Op::kMoveReplace;
}

// The switch has no default, so a compiler that warns of unhandled enumerators points out a kind
// added to Op and not named here.
const char* OpName(Op op) {
  switch (op) {
    case Op::kAny:
      return "any";
    case Op::kList:
      return "list";
    case Op::kFileId:
      return "file-id";
    case Op::kCreateDirectory:
      return "create-directory";
    case Op::kRemove:
      return "remove";
    case Op::kMove:
      return "move";
    case Op::kMoveReplace:
      return "move-replace";
    case Op::kOpen:
      return "open";
    case Op::kRead:
      return "read";
    case Op::kWrite:
      return "write";
    case Op::kSeek:
      return "seek";
    case Op::kSize:
      return "size";
    case Op::kSync:
      return "sync";
    case Op::kClose:
      return "close";
    case Op::kGetPermissions:
      return "get-permissions";
    case Op::kSetPermissions:
      return "set-permissions";
    case Op::kOpenDirectory:
      return "open-directory";
    case Op::kExamine:
      return "examine";
    case Op::kProcess:
      return "process";
    case Op::kTruncate:
      return "truncate";
    case Op::kLock:
      return "lock";
  }
  return "?";
}

ScopedMovesOverFilesRefused::ScopedMovesOverFilesRefused() {
  const std::lock_guard<std::mutex> hold(planLock);
  // A flag and not a count: with two objects alive, the first one destroyed would end the refusal
  // for both.
  refuseMovesOverFiles = true;
}
ScopedMovesOverFilesRefused::~ScopedMovesOverFilesRefused() {
  const std::lock_guard<std::mutex> hold(planLock);
  refuseMovesOverFiles = false;
}

void FailAt(std::uint64_t n, Op op, bool sticky) {
  const std::lock_guard<std::mutex> hold(planLock);
  // Clears the path of an earlier FailOn, which would otherwise take precedence over n. The rules
  // of FailAlways stay in force.
  plan = Plan{};
  plan.at = n;
  plan.op = op;
  plan.sticky = sticky;
}
void FailOn(Op op, const std::string& path) {
  const std::lock_guard<std::mutex> hold(planLock);
  // Leaves at as 0, since the path alone decides. With kAny, the first call of whatever kind about
  // the path fails.
  plan = Plan{};
  plan.op = op;
  plan.path = Normal(path);
}
void FailAlways(Op op, const std::string& path) {
  const std::lock_guard<std::mutex> hold(planLock);
  // An empty path is kept as the mark for every path, calls on open files included. Rules add up,
  // and the plan with its count is left as it was.
  always.emplace_back(op, path.empty() ? path : Normal(path));
}
void Reset() {
  const std::lock_guard<std::mutex> hold(planLock);
  // Recording and the refusal of moves over files are not touched; they end with their own
  // objects.
  plan = Plan{};
  always.clear();
}
std::uint64_t Calls() {
  const std::lock_guard<std::mutex> hold(planLock);
  return plan.calls;
}
bool Fired() {
  const std::lock_guard<std::mutex> hold(planLock);
  // Speaks of the plan alone: failures from FailAlways or from a refused move do not show here.
  return plan.has_fired;
}
Op FiredOp() {
  const std::lock_guard<std::mutex> hold(planLock);
  return plan.fired;
}

PathsAsked::PathsAsked(Op op) {
  const std::lock_guard<std::mutex> hold(planLock);
  recording = true;
  recorded = op;
  asked.clear();
}
PathsAsked::~PathsAsked() {
  const std::lock_guard<std::mutex> hold(planLock);
  recording = false;
  asked.clear();
}
std::vector<std::string> PathsAsked::paths() const {
  const std::lock_guard<std::mutex> hold(planLock);
  // A copy made under the lock, so calls that come later do not change what the test holds.
  return asked;
}
std::size_t PathsAsked::Count(const std::string& path) const {
  const std::lock_guard<std::mutex> hold(planLock);
  return static_cast<std::size_t>(std::count(asked.begin(), asked.end(), Normal(path)));
}

std::uint64_t SweepFaults(const std::function<void()>& action,
                          const std::function<void(const FaultPoint&)>& check,
                          const SweepOptions& options) {
  // An action of three calls runs four times: n = 1, 2 and 3 fire, n = 4 does not, and 3 is
  // returned. The action must make its calls anew each time, so whatever it uses up belongs in
  // prepare.
  for (std::uint64_t n = 1;; ++n) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    if (options.prepare) options.prepare();
    // A fatal assertion leaves only the function it stands in, here the callback, so the loop has
    // to ask after each one. This run had no fault armed yet and is not counted.
    if (::testing::Test::HasFatalFailure()) return n - 1;
    FaultPoint point{n, Op::kAny, options.sticky};
    {
      // Armed after prepare, whose calls would otherwise take the first numbers. Leaving the block
      // calls Reset, which also drops the rules of FailAlways: one that is wanted in every run has
      // to be armed in prepare.
      const ScopedFault fault(n, Op::kAny, options.sticky);
      action();
      // Asked inside the block, as is the kind below, because the Reset at its end wipes both.
      if (!Fired()) return n - 1;
      point.op = FiredOp();
    }
    if (::testing::Test::HasFatalFailure()) return n;
    SCOPED_TRACE(OpName(point.op));
    // Runs with the fault disarmed, so it can read files and open packages through the same Env
    // without meeting a failure.
    check(point);
    if (::testing::Test::HasFatalFailure()) return n;
  }
}

}  // namespace tzk::platform::fault
