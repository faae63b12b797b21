// Fault injection: tests make a chosen platform operation fail, to show that every operation
// reports the failure and leaves the user's files as they were.
//
// Every operation of fs.h counts as one call. A test arms a fault with FailAt(n): the n-th call
// from then on fails as if the operating system had refused it (LastError() is kInjected) and
// does nothing. Counting only calls of one kind, and failing every call from the n-th on (a
// disk that stays full), are options.
#pragma once

#include <cstdint>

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
};
const char* OpName(Op op);

// Arms a fault at the n-th call (counting from 1) of kind `op`. With `sticky`, that call and
// every later one of the kind fail. Also restarts the call count.
void FailAt(std::uint64_t n, Op op = Op::kAny, bool sticky = false);
// Disarms and restarts the call count.
void Reset();
// Calls counted since the last FailAt or Reset (of the kind armed, kAny when disarmed).
std::uint64_t Calls();
// Whether the armed fault has fired.
bool Fired();
// The kind of the first call that failed, kAny when none did.
Op FiredOp();

// Called by the implementations at the start of every operation: true when it must fail.
bool ShouldFail(Op op);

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

}  // namespace tzk::platform::fault
