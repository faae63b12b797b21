// consumer PACKAGE DIR: packs DIR, opens the package again and checks it.
#include <tzk/lip/ostrane_lip.h>
#include <tzk/package/ostrane_tzk.h>
#include <tzk/package/verify.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  OstraneTzk package;
  OstraneLip lip;
  if (!package.BuildTzk(argv[1], argv[2]) || !lip.Open("unused.lip")) return 1;
  if (!package.Open(argv[1]) || tzk::verify::VerifyPackage(argv[1]) != 0) return 1;
  std::printf("%d resources\n", package.GetResourceCount());
  return 0;
}
