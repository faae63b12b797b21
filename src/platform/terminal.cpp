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

namespace {

#ifdef _WIN32
// A console answers GetConsoleMode; so do no file, pipe or NUL device (which _isatty would take
// for a terminal, being a character device).
bool IsConsole(DWORD stream) {
  DWORD mode;
  return ::GetConsoleMode(::GetStdHandle(stream), &mode) != 0;
}
#endif

}  // namespace

bool StandardErrorIsTerminal() {
#ifdef _WIN32
  return IsConsole(STD_ERROR_HANDLE);
#else
  return ::isatty(STDERR_FILENO) == 1;
#endif
}

bool StandardOutputIsTerminal() {
#ifdef _WIN32
  return IsConsole(STD_OUTPUT_HANDLE);
#else
  return ::isatty(STDOUT_FILENO) == 1;
#endif
}

}  // namespace tzk::platform
