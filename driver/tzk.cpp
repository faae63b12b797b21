// tzk: every operation on tzk packages and lip files at the command line.
//
// Exit status: 0 when all went well, 1 when the operation or any part of it failed, 2 for a
// usage error. Standard output carries data only: names, listings, contents, lip fields. The
// library's messages go to standard error unless --messages=stdout; tzk's own lines (errors,
// hints, the system's reasons), usage errors and the progress line (on a terminal only) always
// go to standard error.
//
// The command line is parsed (parse.h), then the command chosen runs (commands.h).
#include <tzk/platform/cancel.h>
#include <tzk/platform/output.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "driver/commands.h"
#include "driver/parse.h"
#include "platform/fs.h"

int main(int argc, char** argv) try {
  using namespace tzk::cli;
  CLI::App app{"Builds, lists, extracts, replaces and restores tzk packages; edits lip files.",
               "tzk"};
  Chosen chosen;
  Arguments a;
  DefineCommandLine(app, chosen, a);
  if (const std::optional<int> status = Parse(app, chosen, a, argc, argv)) return *status;

  // Ctrl-C, SIGTERM and SIGHUP end the command through the way out of a failure, so that the
  // files are left as they were; a file size limit is a write error like any other.
  SetManners(a.manners);
  tzk::platform::SendMessagesTo(a.messages == "stdout" ? stdout : stderr);
  tzk::platform::HandleStopSignals();
  // An overlay holds a handle on each folder of a loose layer that has files in it: a work
  // folder of a few thousand folders is more than the usual soft limit of 1,024.
  tzk::platform::RaiseOpenFileLimit();
  int status = chosen.run();
  // What a command printed may meet a full disk only when it is flushed, here: its data lost, it
  // has not done what it was asked. One that failed already has said why.
  const bool flushed = std::fflush(stdout) == 0;
  if (!flushed || std::ferror(stdout)) {
    // The flush's own reason; an earlier write's is gone by now.
    const int why = !flushed && errno != 0 ? errno : EIO;
    if (status == kSucceeded) {
      std::fprintf(stderr, "tzk: error writing standard output: %s\n", std::strerror(why));
      status = kFailed;
    }
  }
  // A command that finished before it saw the signal has done all it was asked to.
  if (const int signal = tzk::platform::StopSignal(); signal != 0 && status != kSucceeded) {
    std::fprintf(stderr, "tzk: stopped by %s\n", tzk::platform::StopSignalName(signal));
    return 128 + signal;
  }
  return status;
} catch (const std::bad_alloc&) {
  // Memory ran out outside what the library turns into an error: what the command was changing
  // has rolled back as it unwound.
  std::fputs("tzk: not enough memory\n", stderr);
  return tzk::cli::kFailed;
}