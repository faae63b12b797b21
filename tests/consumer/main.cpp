#include <cstdio>

#include "lip/ostrane_lip.h"
#include "package/ostrane_tzk.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  OstraneTzk package;
  OstraneLip lip;
  if (!package.BuildTzk(argv[1], argv[2]) || !lip.Open("unused.lip")) return 1;
  std::printf("%d resources\n", package.GetResourceCount());
  return 0;
}
