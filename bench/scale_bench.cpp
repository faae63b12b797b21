// How the directory operations grow with the number of entries: Open (of the package object, and
// the core's Package::Open), HasResource of every
// name, ReplaceResource of every tenth name, and RestoreBackup from a backup holding every tenth
// resource, each at 10,000, 100,000 and 1,000,000 entries; and beside them, the least any lookup
// by name costs at each size (the OneProbe rows).
//
// The "per_entry" column is the time of one run divided by the entries it handled; flat from row
// to row means linear. (Sorting the name index grows as n log n, which shows as a slow rise.)
//
//   tzk_scale_bench [Google Benchmark flags]
//
// The packages are written to a fresh directory below the system's temporary directory, which is
// also the working directory while the benchmarks run (RestoreBackup writes "tmp.tzk" there),
// and which is removed afterwards.
#include <benchmark/benchmark.h>
#include <tzk/package/ostrane_tzk.h>
#include <tzk/tzk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "format/format.h"
#include "platform/fs.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDataSize = 16;  // bytes of each resource

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "tzk_scale_bench: %s\n", what.c_str());
  std::exit(1);
}

// Names sharing long prefixes, as game trees do.
std::string NameOf(int i) {
  return "textures/world" + std::to_string(i % 37) + "/set" + std::to_string(i % 101) + "/tile" +
         std::to_string(i) + ".tex";
}

// Writes a package of the given resources, every one kDataSize bytes of its own.
void WritePackage(const std::string& path, const std::vector<std::string>& names) {
  std::vector<tzk::Entry> entries(names.size());
  std::string data;
  for (std::size_t i = 0; i < names.size(); ++i) {
    entries[i].name = names[i];
    entries[i].offset = static_cast<std::uint32_t>(data.size());
    entries[i].size = kDataSize;
    data.append(kDataSize, static_cast<char>('a' + i % 26));
  }
  tzk::format::Trailer trailer;
  trailer.resourceCount = static_cast<std::int32_t>(entries.size());
  trailer.directoryOffset = static_cast<std::int32_t>(data.size());
  tzk::platform::File file;
  if (!file.Open(path, tzk::platform::File::Mode::kWrite) ||
      !file.Write(data.data(), data.size()) ||
      !tzk::format::WriteDirectory(file, entries, trailer) || !file.Close()) {
    Die("cannot write " + path);
  }
}

struct Fixture {
  std::vector<std::string> names;
  std::string package;  // every name
  std::string backup;   // every tenth name
  std::string replacement;
};

// The fixture of `count` entries, written once and kept for every benchmark that needs it.
const Fixture& FixtureOf(int count) {
  static std::map<int, Fixture> fixtures;
  auto found = fixtures.find(count);
  if (found != fixtures.end()) return found->second;
  Fixture& made = fixtures[count];
  std::vector<std::string> tenth;
  for (int i = 0; i < count; ++i) {
    made.names.push_back(NameOf(i));
    if (i % 10 == 0) tenth.push_back(made.names.back());
  }
  const std::string stem = std::to_string(count);
  made.package = stem + ".tzk";
  made.backup = stem + ".bak";
  made.replacement = "replacement.bin";
  WritePackage(made.package, made.names);
  WritePackage(made.backup, tenth);
  tzk::platform::File file;
  if (!file.Open(made.replacement, tzk::platform::File::Mode::kWrite) ||
      !file.Write("0123456789abcdef", kDataSize) || !file.Close()) {
    Die("cannot write " + made.replacement);
  }
  return made;
}

void Open(OstraneTzk& tzk, const Fixture& fixture) {
  if (!tzk.Open(fixture.package.c_str())) Die("cannot open " + fixture.package);
}

void PerEntry(benchmark::State& state, std::size_t entries) {
  state.counters["per_entry"] = benchmark::Counter(
      static_cast<double>(entries),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Open(benchmark::State& state) {
  const Fixture& fixture = FixtureOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    OstraneTzk tzk;
    Open(tzk, fixture);
    benchmark::DoNotOptimize(tzk.GetResourceCount());
    state.PauseTiming();  // freeing the directory is not part of opening it
    tzk.Close();
    state.ResumeTiming();
  }
  PerEntry(state, fixture.names.size());
}

// The core's Package::Open, which reads the names into one arena and builds no index.
void BM_PackageOpen(benchmark::State& state) {
  const Fixture& fixture = FixtureOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tzk::Result<tzk::Package> opened = tzk::Package::Open(fixture.package);
    if (!opened) Die("cannot open " + fixture.package);
    benchmark::DoNotOptimize(opened.value().Entries().size());
    state.PauseTiming();  // as for Open
    { const tzk::Package gone = std::move(opened.value()); }
    state.ResumeTiming();
  }
  PerEntry(state, fixture.names.size());
}

void BM_HasResourceOfEveryName(benchmark::State& state) {
  const Fixture& fixture = FixtureOf(static_cast<int>(state.range(0)));
  OstraneTzk tzk;
  Open(tzk, fixture);
  for (auto _ : state) {
    int found = 0;
    for (const std::string& name : fixture.names) found += tzk.HasResource(name.c_str()) ? 1 : 0;
    if (found != static_cast<int>(fixture.names.size())) Die("a name was not found");
  }
  PerEntry(state, fixture.names.size());
}

void BM_ReplaceResourceOfEveryTenthName(benchmark::State& state) {
  const Fixture& fixture = FixtureOf(static_cast<int>(state.range(0)));
  std::size_t replaced = 0;
  for (auto _ : state) {
    state.PauseTiming();  // each round records its names on a freshly opened package
    OstraneTzk tzk;
    Open(tzk, fixture);
    state.ResumeTiming();
    replaced = 0;
    for (std::size_t i = 0; i < fixture.names.size(); i += 10) {
      tzk.ReplaceResource(fixture.names[i].c_str(), fixture.replacement.c_str());
      ++replaced;
    }
    state.PauseTiming();
    tzk.Close();
    state.ResumeTiming();
  }
  PerEntry(state, replaced);
}

// Every round writes the package anew, every tenth resource from the backup; as the backup holds
// what the package holds, each round leaves the package as it found it.
void BM_RestoreFromBackupOfEveryTenth(benchmark::State& state) {
  const Fixture& fixture = FixtureOf(static_cast<int>(state.range(0)));
  OstraneTzk tzk;
  Open(tzk, fixture);
  for (auto _ : state) {
    if (!tzk.RestoreBackup(fixture.backup.c_str())) Die("restore failed");
  }
  PerEntry(state, fixture.names.size());
}

// The least a lookup by name does, whatever the index: hash the name, read one slot of a table of
// 8 bytes per entry at a place the hash picks, and from what the slot holds find the entry and
// compare its name. HasResource does this and a little more. The time per entry of these rows
// grows only with the memory the table and the directory take: from the processor's caches at
// 10,000 entries to main memory at 1,000,000.
void OneProbe(benchmark::State& state, std::size_t step) {
  const Fixture& fixture = FixtureOf(static_cast<int>(state.range(0)));
  OstraneTzk tzk;
  Open(tzk, fixture);
  const std::vector<TzkEntry>& entries = tzk.GetEntries();
  std::vector<std::uint64_t> table(entries.size(), 0);  // every slot names the entry looked up
  std::size_t probes = 0;
  for (auto _ : state) {
    std::size_t found = 0;
    probes = 0;
    for (std::size_t i = 0; i < fixture.names.size(); i += step) {
      const std::string_view name(fixture.names[i].c_str());  // measured, as HasResource does
      const std::uint64_t hash = std::hash<std::string_view>{}(name)&0xffffffffU;
      const std::uint64_t slot = table[hash * table.size() >> 32];
      found += entries[i + slot].name == name ? 1 : 0;
      ++probes;
    }
    if (found != probes) Die("a name was not found");
  }
  PerEntry(state, probes);
}

void BM_OneProbeOfEveryName(benchmark::State& state) { OneProbe(state, 1); }
void BM_OneProbeOfEveryTenthName(benchmark::State& state) { OneProbe(state, 10); }

BENCHMARK(BM_Open)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageOpen)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HasResourceOfEveryName)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceResourceOfEveryTenthName)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneProbeOfEveryName)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneProbeOfEveryTenthName)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreFromBackupOfEveryTenth)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const fs::path previous = fs::current_path();
  const fs::path dir =
      fs::temp_directory_path() / ("tzk-scale-bench-" + std::to_string(tzk::platform::ProcessId()));
  fs::create_directories(dir);
  fs::current_path(dir);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::current_path(previous);
  fs::remove_all(dir);
  return 0;
}
