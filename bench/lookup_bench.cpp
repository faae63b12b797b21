// Opening a package of n entries and looking up every one of its names, for doubling n.
//
// Both are meant to grow as n log n at worst: the time per entry stays nearly flat from row to
// row. A lookup that scanned the directory would double the time per entry with every row.
//
//   tzk_lookup_bench [largest n]     (default 200000)
#include <tzk/package/ostrane_tzk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "format/format.h"
#include "platform/fs.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A package of `count` empty resources whose names share long prefixes, as game trees do.
std::vector<TzkEntry> WritePackage(const std::string& path, int count) {
  std::vector<TzkEntry> entries(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    entries[static_cast<std::size_t>(i)].name = "textures/world" + std::to_string(i % 37) + "/set" +
                                                std::to_string(i % 101) + "/tile" +
                                                std::to_string(i) + ".tex";
  }
  tzk::platform::File file;
  tzk::format::Trailer trailer;
  trailer.resourceCount = count;
  std::vector<tzk::Entry> records;
  for (const TzkEntry& entry : entries) records.push_back({entry.name, 0, 0});
  if (!file.Open(path, tzk::platform::File::Mode::kWrite) ||
      !tzk::format::WriteDirectory(file, records, trailer) || !file.Close()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  const int largest = argc > 1 ? std::atoi(argv[1]) : 200000;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("tzk-lookup-bench-" + std::to_string(tzk::platform::ProcessId()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "bench.tzk").string();

  std::printf("%10s %12s %12s %16s\n", "entries", "open ms", "lookups ms", "ns per entry");
  for (int n = 12500; n <= largest; n *= 2) {
    const std::vector<TzkEntry> entries = WritePackage(path, n);
    OstraneTzk package;
    const Clock::time_point opening = Clock::now();
    if (!package.Open(path.c_str())) return 1;
    const double openMs = MillisecondsSince(opening);
    const Clock::time_point looking = Clock::now();
    int found = 0;
    for (const TzkEntry& entry : entries) found += package.HasResource(entry.name.c_str()) ? 1 : 0;
    const double lookupMs = MillisecondsSince(looking);
    if (found != n) return 1;
    std::printf("%10d %12.1f %12.1f %16.0f\n", n, openMs, lookupMs, (openMs + lookupMs) * 1e6 / n);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
