// Stopping a running operation from outside it: another thread, or a signal handler.
//
// Once cancelling is asked for, every read, write, flush and close of a file that an operation
// makes fails, so the operation ends through its usual way out of a failure: a rewrite rolls
// back, a staged file is removed, a partly extracted file is deleted, and the user's files are
// as they were. The request holds for the whole process until it is cleared.
#pragma once

namespace tzk::platform {

// Safe to call from a signal handler and from any thread.
void RequestCancel();
bool CancelRequested();
// Lets operations run again, for a caller that goes on after a cancelled one.
void ClearCancel();

// For the tools: a file size limit becomes an ordinary write error instead of killing the
// process, and an interrupt, a termination request or a hang-up (Ctrl-C and Ctrl-Break on
// Windows) asks for cancelling; a second one ends the process at once. StopSignal then tells
// which signal came (0 when none did), for the exit status 128 + signal.
void HandleStopSignals();
int StopSignal();
// The name of a signal StopSignal returned ("SIGINT"), for the line the tools print.
const char* StopSignalName(int signal);

}  // namespace tzk::platform
