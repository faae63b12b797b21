// tzkbuilder <tzk file> <dir>: packs a directory tree into one package.
//
// Exit status: 0 when every file was packed, 1 when the build failed or left anything out,
// 2 after the usage line.
#include <cstdio>

#include "package/ostrane_tzk.h"

#ifndef TZK_VERSION
#define TZK_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
  OstraneTzk package;
  std::printf("tzkbuilder %s - packs a directory tree into a tzk package\n", TZK_VERSION);
  if (argc != 3) {
    std::printf("Usage: tzkbuilder.exe <tzk file> <dir>\n");
    return 2;
  }
  std::printf("Starting package build...\n");
  if (!package.BuildTzk(argv[1], argv[2])) return 1;
  std::printf("Package building completed! The package has a total number of %d resources.\n",
              package.GetResourceCount());
  return package.GetLeftOutCount() == 0 ? 0 : 1;
}
