// Errors made from what the platform layer said about its last failing call.
#pragma once

#include <tzk/error.h>

#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "platform/fs.h"

namespace tzk {

// An Error that no system call caused.
inline Error MakeError(ErrorCode code, Subject subject, std::string path, std::string name = {}) {
  Error error;
  error.code = code;
  error.step = code;
  error.subject = subject;
  error.path = std::move(path);
  error.name = std::move(name);
  return error;
}

// kNoMemory about `path`: an allocation failed (std::bad_alloc), and the operation caught it
// where it starts, once the unwinding had run every destructor, each rollback among them. Made
// without its strings should even they not be had.
inline Error NoMemory(Subject subject, std::string_view path, std::string_view name = {}) noexcept {
  try {
    return MakeError(ErrorCode::kNoMemory, subject, std::string(path), std::string(name));
  } catch (const std::bad_alloc&) {
    Error error;
    error.code = ErrorCode::kNoMemory;
    error.step = ErrorCode::kNoMemory;
    error.subject = subject;
    return error;
  }
}

// An Error of `code` about `path`, with the system's reason for the last failing platform call
// of this thread. A call that failed because cancelling was asked for makes it kCancelled, and one
// that found nothing at the path makes an open or read error kNotFound.
inline Error ErrorFrom(ErrorCode code, Subject subject, std::string path, std::string name = {}) {
  Error error = MakeError(code, subject, std::move(path), std::move(name));
  const platform::Error why = platform::LastError();
  if (why == platform::Error::kCancelled) error.code = ErrorCode::kCancelled;
  if (why == platform::Error::kNotFound &&
      (code == ErrorCode::kOpenError || code == ErrorCode::kReadError)) {
    error.code = ErrorCode::kNotFound;
  }
  error.systemCode = platform::LastSystemCode();
  error.systemText = platform::SystemText(error.systemCode);
  return error;
}

}  // namespace tzk
