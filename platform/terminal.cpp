#include "platform/terminal.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tzk::platform {

bool StandardErrorIsTerminal() {
#ifdef _WIN32
  // A console answers GetConsoleMode; so do no file, pipe or NUL device (which _isatty would
  // take for a terminal, being a character device).
  DWORD mode;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#else
  return ::isatty(STDERR_FILENO) == 1;
#endif
}

}  // namespace tzk::platform
