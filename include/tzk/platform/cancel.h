// Stopping a running operation from outside it: another thread, or a signal handler.
//
// Once cancelling is asked for, every read, write, flush and close of a file that an operation
// makes fails, so the operation ends through its usual way out of a failure: a rewrite rolls
// back, a staged file is removed, a partly extracted file is deleted, and the user's files are
// as they were. The request holds for the whole process until it is cleared. What puts a file
// back is not cut short (FinishingRollBack).
#pragma once

namespace tzk::platform {

// Safe to call from a signal handler and from any thread.
void RequestCancel();
bool CancelRequested();
// Lets operations run again, for a caller that goes on after a cancelled one.
void ClearCancel();

// What puts a user's file back after a failure is not cut short itself: while one of these
// lives, the reads, writes and flushes of this thread go on as if no cancelling had been asked
// (CancelRequested still says it was). For a roll back that has to copy the file it puts back,
// where the system cannot give the open file a name again (Windows).
class FinishingRollBack {
 public:
  FinishingRollBack();
  ~FinishingRollBack();
  FinishingRollBack(const FinishingRollBack&) = delete;
  FinishingRollBack& operator=(const FinishingRollBack&) = delete;
};
// Whether the file operations of this thread are to fail as cancelled: cancelling was asked
// for, and no FinishingRollBack of this thread lives.
bool CancelsFileOperations();

// For the tools: a file size limit becomes an ordinary write error instead of killing the
// process, and an interrupt, a termination request or a hang-up (Ctrl-C and Ctrl-Break on
// Windows) asks for cancelling; a second one ends the process at once. StopSignal then tells
// which signal came (0 when none did), for the exit status 128 + signal.
void HandleStopSignals();
int StopSignal();
// The name of a signal StopSignal returned ("SIGINT"), for the line the tools print.
const char* StopSignalName(int signal);

}  // namespace tzk::platform
