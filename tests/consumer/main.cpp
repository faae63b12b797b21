// consumer PACKAGE DIR: packs DIR, opens the package again, with the package object and with
// the core, and checks it, the digest of every resource taken too (which links the digest
// libraries).
#include <tzk/lip/ostrane_lip.h>
#include <tzk/package/ostrane_tzk.h>
#include <tzk/package/recover.h>
#include <tzk/package/verify.h>
#include <tzk/tzk.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  OstraneTzk package;
  OstraneLip lip;
  if (!package.BuildTzk(argv[1], argv[2]) || !lip.Open("unused.lip")) return 1;
  if (!package.Open(argv[1]) || tzk::verify::VerifyPackage(argv[1]) != 0) return 1;
  // The core sees the same package.
  const tzk::Result<tzk::Package> opened = tzk::Package::Open(argv[1]);
  if (!opened || static_cast<int>(opened.value().Entries().size()) != package.GetResourceCount()) {
    return 1;
  }
  for (const tzk::Entry& entry : opened.value().Entries()) {
    for (const tzk::SumAlgorithm algorithm :
         {tzk::SumAlgorithm::kSha256, tzk::SumAlgorithm::kXxh128}) {
      if (!tzk::Sum(opened.value(), entry, algorithm)) return 1;
    }
  }
  std::printf("%d resources\n", package.GetResourceCount());
  return 0;
}
