// How the platform files report a system call that failed: LastError() says why, and the
// caller gets false. One mapping from the system's codes per platform, for every file of it.
#pragma once

#include "platform/fs.h"

namespace tzk::platform {

#ifdef _WIN32
bool Fail(unsigned long err);  // a GetLastError() code
bool FailLast();               // the thread's GetLastError()
#else
bool Fail(int err);  // an errno value
#endif

inline bool FailWith(Error error) {
  SetLastError(error);
  return false;
}

}  // namespace tzk::platform
