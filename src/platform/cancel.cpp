/*
 * Turns a stop signal or console event into a process-wide flag that work can poll and wind down
 * on. The handlers only record the signal and raise the flag; a second stop ends the process. A
 * thread that holds a FinishingRollBack is told not to cancel, though the flag stays set.
 */
#include <tzk/platform/cancel.h>

#include <atomic>
#include <csignal>
#include <initializer_list>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace tzk::platform {

namespace {

// Lock-free, so that a signal handler may set them.
std::atomic<bool> cancelled{false};
std::atomic<int> stopSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

#ifdef _WIN32
// Windows calls this on a separate thread; FALSE passes the event on to the default handler, which
// ends the process.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (stopSignal.exchange(SIGINT) != 0) return FALSE;  // the second one ends the process
  RequestCancel();
  return TRUE;
}
#else
void OnStopSignal(int signal) {
  stopSignal.store(signal);
  RequestCancel();
  // The next one of any of them ends the process as it would have without this handler.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGHUP, SIG_DFL);
}
#endif

}  // namespace

void RequestCancel() { cancelled.store(true); }
bool CancelRequested() { return cancelled.load(std::memory_order_relaxed); }
// Leaves stopSignal and the restored default handlers alone, so a signal after this still ends the
// process.
void ClearCancel() { cancelled.store(false); }

namespace {
// A count, so scopes nest: after two constructions and one destruction it is 1, and cancelling
// stays held off on this thread.
thread_local int finishingRollBacks = 0;
}  // namespace

FinishingRollBack::FinishingRollBack() { ++finishingRollBacks; }
FinishingRollBack::~FinishingRollBack() { --finishingRollBacks; }

bool CancelsFileOperations() { return finishingRollBacks == 0 && CancelRequested(); }

void HandleStopSignals() {
#ifdef _WIN32
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
  // With this ignored, a write past the file size limit fails with EFBIG instead of killing the
  // process.
  std::signal(SIGXFSZ, SIG_IGN);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, OnStopSignal);
#endif
}

int StopSignal() { return stopSignal.load(); }

const char* StopSignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
#ifndef _WIN32
    case SIGHUP:
      return "SIGHUP";
#endif
    default:
      return "a signal";
  }
}

}  // namespace tzk::platform
