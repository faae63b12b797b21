// read_resource PACKAGE NAME: opens PACKAGE with the core API, reads the resource NAME into
// memory and prints its size. Exit status 0, or 1 with what went wrong on standard error, in
// the words tzk::Describe gives it.
#include <tzk/package.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: read_resource PACKAGE NAME\n");
    return 2;
  }
  tzk::Result<tzk::Package> opened = tzk::Package::Open(argv[1]);
  if (!opened) {
    std::fprintf(stderr, "read_resource: %s\n", tzk::Describe(opened.error()).c_str());
    return 1;
  }
  const tzk::Package& package = opened.value();
  const tzk::Entry* entry = package.Find(argv[2]);
  if (entry == nullptr) {
    std::fprintf(stderr, "read_resource: no such resource: %s, in %s\n", argv[2], argv[1]);
    return 1;
  }
  const tzk::Result<std::string> bytes = package.Read(*entry);
  if (!bytes) {
    std::fprintf(stderr, "read_resource: %s\n", tzk::Describe(bytes.error()).c_str());
    return 1;
  }
  std::printf("%s: %zu bytes\n", entry->name.c_str(), bytes.value().size());
  return 0;
}
