// Fault injection: tests make a chosen platform call fail, to show that every operation reports
// the failure and leaves the user's files as they were.
//
// The test program runs on an Env (platform/env.h) that wraps the system's and is installed
// before any test starts (fault.cpp). Every call of that Env counts as one call: a test arms a
// fault with FailAt(n), and the n-th call from then on fails as if the operating system had
// refused it (LastError() is kInjected) and does nothing. Counting only calls of one kind, and
// failing every call from the n-th on (a disk that stays full), are options.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tzk::platform::fault {

enum class Op {
  kAny,  // as a filter: count calls of every kind
  kList,
  kFileId,
  kCreateDirectory,
  kRemove,
  kMove,
  kMoveReplace,
  kOpen,
  kRead,
  kWrite,
  kSeek,
  kSize,
  kSync,
  kClose,
  kGetPermissions,
  kSetPermissions,
  kOpenDirectory,  // a directory held open (dir.h)
  kExamine,        // what stands at a name inside a held directory
  kProcess,        // whether a process still runs (dir.h)
  kTruncate,       // an open file cut or lengthened
  kLock,           // an open file's lock taken
};
const char* OpName(Op op);

// Whether a call of kind `op` that fails may be the move of a new file over the file it replaces:
// kMoveReplace, and on Windows, where a file held open moves aside first for the new one to take
// its path, kMove too.
bool MovesIntoPlace(Op op);

// For the life of the object, a move over a file that stands (MoveReplace) fails with kInUse,
// touching nothing, after it is counted as a call: as on a system that cannot replace a file
// that is open (Windows without renames of POSIX semantics), every file taken to be open.
// Reset leaves it armed.
class ScopedMovesOverFilesRefused {
 public:
  ScopedMovesOverFilesRefused();
  ~ScopedMovesOverFilesRefused();
  ScopedMovesOverFilesRefused(const ScopedMovesOverFilesRefused&) = delete;
  ScopedMovesOverFilesRefused& operator=(const ScopedMovesOverFilesRefused&) = delete;
};

// Arms a fault at the n-th call (counting from 1) of kind `op`. With `sticky`, that call and
// every later one of the kind fail. Also restarts the call count.
void FailAt(std::uint64_t n, Op op = Op::kAny, bool sticky = false);
// Arms a fault at the first call of kind `op` about `path`, as PathsAsked below names it: paths
// are compared in their lexically normal form with "/" for a separator. That call fails and no
// other; calls are counted as by FailAt(0, op).
void FailOn(Op op, const std::string& path);
// Beside what FailAt or FailOn armed: every call of kind `op` (about `path`, when one is given)
// fails from now on, uncounted, until Reset. For the few cases that need two failures at once.
void FailAlways(Op op, const std::string& path = std::string());
// Disarms everything and restarts the call count.
void Reset();
// Calls counted since the last FailAt or Reset (of the kind armed, kAny when disarmed).
std::uint64_t Calls();
// Whether the armed fault has fired.
bool Fired();
// The kind of the first call that failed, kAny when none did.
Op FiredOp();

// Arms a fault for the life of a scope.
class ScopedFault {
 public:
  explicit ScopedFault(std::uint64_t n, Op op = Op::kAny, bool sticky = false) {
    FailAt(n, op, sticky);
  }
  ~ScopedFault() { Reset(); }
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;
};

// The path every call of kind `op` was about, in order, for the life of the object: the path
// given, or for a call inside a held directory that directory's path joined with the name (the
// directory's own path for a listing). Calls on open files name no path and are not recorded.
class PathsAsked {
 public:
  explicit PathsAsked(Op op);
  ~PathsAsked();
  PathsAsked(const PathsAsked&) = delete;
  PathsAsked& operator=(const PathsAsked&) = delete;
  // In their lexically normal form with "/" for a separator.
  std::vector<std::string> paths() const;
  // How many of them were `path` (compared in the same form).
  std::size_t Count(const std::string& path) const;
};

// Which call failed in one run of a sweep.
struct FaultPoint {
  std::uint64_t call = 0;  // the first call that failed, counting from 1
  Op op = Op::kAny;        // its kind
  bool sticky = false;     // whether every call after it failed too
};

struct SweepOptions {
  bool sticky = false;  // every call from the one armed on fails, not that one alone
  // Run before each run of the action, with no fault armed: what the action needs that is not
  // the action's own doing (files in place, a package object opened).
  std::function<void()> prepare;
};

// Runs `action` with a fault armed at its call 1, 2, 3, ... (of any kind), until a run fires
// none, and after each run in which the fault fired calls `check`, disarmed, with the call that
// failed. What `action` and `check` report carries the call and its kind. Returns the number of
// runs in which the fault fired, the fault points of the action; the run that fired none is the
// last, and what it left is there to be checked after. Stops early when `action` or `check`
// meets a fatal failure.
std::uint64_t SweepFaults(const std::function<void()>& action,
                          const std::function<void(const FaultPoint&)>& check,
                          const SweepOptions& options = SweepOptions());

}  // namespace tzk::platform::fault
