/*
 * Wraps an Error in a Failure; Fail reads the thread's last platform error, so it must precede any
 * call that could replace it.
 */
#include "common/rewrite_failure.h"

#include "common/error_from.h"

namespace tzk::rewrite {

Failure Fail(ErrorCode code, Subject subject, std::string path, std::string name) {
  return Failure{ErrorFrom(code, subject, std::move(path), std::move(name))};
}

Failure Refuse(ErrorCode code, Subject subject, std::string path, std::string name) {
  return Failure{MakeError(code, subject, std::move(path), std::move(name))};
}

}  // namespace tzk::rewrite
