// How the steps of a rewrite (replace, restore) fail: an Error for the core to return, and the
// code it was made with, which the package object's lines go by.
#pragma once

#include <tzk/error.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace tzk::rewrite {

// A rewrite's failure: the Error the core returns. Its `code` says kCancelled or kNotFound where
// the system said so; its `step` tells which step failed (an open, a read, a write), whatever the
// system's reason was, and the package object's lines go by that.
struct Failure {
  Error error;
};

// Success, or the Failure that stopped a step.
class [[nodiscard]] Status {
 public:
  // Written out rather than defaulted: `return {}` then only marks the optional empty, where a
  // defaulted one has it zero the room of a whole Failure first, once a step of every entry.
  Status() {}                                                // NOLINT(modernize-use-equals-default)
  Status(Failure failure) : failure_(std::move(failure)) {}  // NOLINT: implicit on purpose
  bool ok() const { return !failure_.has_value(); }
  const Failure& failure() const { return *failure_; }

 private:
  std::optional<Failure> failure_;
};

// A failure of the platform's last call, about `path`.
Failure Fail(ErrorCode code, Subject subject, std::string path, std::string name = {});
// A failure no system call caused: a refusal.
Failure Refuse(ErrorCode code, Subject subject, std::string path, std::string name = {});

// Where a rewrite's warnings go, in order.
using FailureSink = std::function<void(const Failure&)>;

// A file a rewrite reads or writes, and which of its files it is.
struct Named {
  std::string path;
  Subject subject = Subject::kNone;
};

}  // namespace tzk::rewrite
