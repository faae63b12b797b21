// tzkbuilder <tzk file> <dir>: packs a directory tree into one package.
//
// `tzkbuilder --help` prints the usage line and `tzkbuilder --version` the version, each alone on
// the command line; a "--" before the two arguments lets the package path start with "-". Every
// other argument is a path.
//
// Exit status: 0 when every file was packed, 1 when the build failed or left anything out,
// 2 after the usage line for a wrong argument count (0 when asked for it).
#include <tzk/package/ostrane_tzk.h>
#include <tzk/platform/cancel.h>
#include <tzk/platform/output.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/fs.h"

#ifndef TZK_VERSION
#define TZK_VERSION "0.0.0"
#endif

namespace {

constexpr const char kUsage[] = "Usage: tzkbuilder.exe <tzk file> <dir>\n";

bool Is(const char* argument, const char* option) { return std::strcmp(argument, option) == 0; }

}  // namespace

int main(int argc, char** argv) try {
  // On Windows the arguments are taken as the system keeps them; one that the system code page
  // cannot hold exactly would reach the build as a look-alike naming another file.
  std::vector<std::string> args;
  std::string inexact;
  const bool exact = tzk::platform::ProcessArguments(argc, argv, &args, &inexact);
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(&arg[0]);
  argc = static_cast<int>(pointers.size());
  argv = pointers.data();
  if (!exact) {
    std::printf("tzkbuilder %s - packs a directory tree into a tzk package\n", TZK_VERSION);
    std::printf("Argument has no exact form in the system code page: %s\n",
                tzk::platform::Escaped(inexact).c_str());
    std::printf("%s", kUsage);
    return 2;
  }
  if (argc == 2 && Is(argv[1], "--version")) {
    std::printf("tzkbuilder %s\n", TZK_VERSION);
    return 0;
  }
  OstraneTzk package;
  std::printf("tzkbuilder %s - packs a directory tree into a tzk package\n", TZK_VERSION);
  if (argc == 2 && (Is(argv[1], "--help") || Is(argv[1], "-h"))) {
    std::printf("%s", kUsage);
    return 0;
  }
  char** arguments = argv + 1;
  int count = argc - 1;
  if (count > 0 && Is(arguments[0], "--")) {
    ++arguments;
    --count;
  }
  if (count != 2) {
    std::printf("%s", kUsage);
    return 2;
  }
  std::printf("Starting package build...\n");
  // Ctrl-C, SIGTERM and SIGHUP fail the build, which leaves no partial package behind; a file
  // size limit is a write error like any other.
  tzk::platform::HandleStopSignals();
  const bool built = package.BuildTzk(arguments[0], arguments[1]);
  // A build that finished before it saw the signal has done all it was asked to.
  if (const int signal = tzk::platform::StopSignal(); signal != 0 && !built) {
    std::fflush(stdout);
    std::fprintf(stderr, "tzkbuilder: stopped by %s\n", tzk::platform::StopSignalName(signal));
    return 128 + signal;
  }
  if (!built) return 1;
  std::printf("Package building completed! The package has a total number of %d resources.\n",
              package.GetResourceCount());
  return package.GetLeftOutCount() == 0 ? 0 : 1;
} catch (const std::bad_alloc&) {
  // Outside the build, which says so itself and leaves any earlier package as it was.
  std::printf("tzkbuilder: not enough memory\n");
  return 1;
}
