// Overlay::Open and Overlay::Find over three packages of 1,000,000 entries each, against
// Package::Open and Package::Find of one, and against opening the three packages one by one.
//
// The three layers overlap as mods do: layer k holds the names k * 500,000 to k * 500,000 +
// 999,999, so that half of each layer's names shadow the one before it and the view holds
// 2,000,000 names. "index_bytes_per_name" is what the overlay's own index holds beside the
// packages' entries, for each name of the view.
//
//   tzk_overlay_bench [Google Benchmark flags]
//   tzk_overlay_bench --side-by-side
//
// "--side-by-side" opens the three packages and holds them, then opens them as an overlay, in
// turn, 15 rounds in one process, and prints the medians and least times of both and their
// ratios, and the medians of the processor time each took: on a machine whose speed moves from
// one minute to the next, times taken side by side compare where runs apart do not.
#include <benchmark/benchmark.h>
#include <tzk/tzk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "format/format.h"
#include "overlay/overlay_state.h"
#include "platform/fs.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 1000000;
constexpr int kLayers = 3;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "tzk_overlay_bench: %s\n", what.c_str());
  std::exit(1);
}

// Names sharing long prefixes, as game trees do.
std::string NameOf(int i) {
  return "textures/world" + std::to_string(i % 37) + "/set" + std::to_string(i % 101) + "/tile" +
         std::to_string(i) + ".tex";
}

// A package of the names `first` to `first` + kEntries - 1, each resource empty.
void WritePackage(const std::string& path, int first) {
  std::vector<tzk::Entry> entries(kEntries);
  for (int i = 0; i < kEntries; ++i) entries[static_cast<std::size_t>(i)].name = NameOf(first + i);
  tzk::format::Trailer trailer;
  trailer.resourceCount = kEntries;
  tzk::platform::File file;
  if (!file.Open(path, tzk::platform::File::Mode::kWrite) ||
      !tzk::format::WriteDirectory(file, entries, trailer) || !file.Close()) {
    Die("cannot write " + path);
  }
}

struct Scene {
  fs::path dir;
  std::vector<fs::path> layers;
  Scene() {
    dir = fs::temp_directory_path() /
          ("tzk-overlay-bench-" + std::to_string(tzk::platform::ProcessId()));
    fs::create_directories(dir);
    for (int k = 0; k < kLayers; ++k) {
      layers.push_back(dir / ("layer" + std::to_string(k) + ".tzk"));
      WritePackage(layers.back().string(), k * kEntries / 2);
    }
  }
  ~Scene() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

const Scene& TheScene() {
  static const Scene scene;
  return scene;
}

void BM_PackageOpen_One(benchmark::State& state) {
  const Scene& scene = TheScene();
  for (auto _ : state) {
    tzk::Result<tzk::Package> opened = tzk::Package::Open(scene.layers[0]);
    if (!opened) Die("cannot open");
    benchmark::DoNotOptimize(opened.value().Entries().data());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_PackageOpen_ThreeOneByOne(benchmark::State& state) {
  const Scene& scene = TheScene();
  for (auto _ : state) {
    for (const fs::path& layer : scene.layers) {
      tzk::Result<tzk::Package> opened = tzk::Package::Open(layer);
      if (!opened) Die("cannot open");
      benchmark::DoNotOptimize(opened.value().Entries().data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kEntries * kLayers);
}

// The three opened and held together, as an overlay holds them: each in memory of its own, which
// opening them one by one takes again from the one closed before it.
void BM_PackageOpen_ThreeHeld(benchmark::State& state) {
  const Scene& scene = TheScene();
  for (auto _ : state) {
    std::vector<tzk::Package> held;
    for (const fs::path& layer : scene.layers) {
      tzk::Result<tzk::Package> opened = tzk::Package::Open(layer);
      if (!opened) Die("cannot open");
      held.push_back(std::move(opened.value()));
    }
    benchmark::DoNotOptimize(held.data());
  }
  state.SetItemsProcessed(state.iterations() * kEntries * kLayers);
}

void BM_OverlayOpen_Three(benchmark::State& state) {
  const Scene& scene = TheScene();
  std::size_t names = 0;
  std::size_t indexBytes = 0;
  for (auto _ : state) {
    tzk::Result<tzk::Overlay> opened = tzk::Overlay::Open(scene.layers);
    if (!opened) Die("cannot open the overlay");
    const auto& held = tzk::OverlayAccess::Of(opened.value());
    names = held.merged.size();
    indexBytes = held.merged.capacity() * sizeof(held.merged[0]) +
                 held.slots.capacity() * sizeof(held.slots[0]);
  }
  state.SetItemsProcessed(state.iterations() * kEntries * kLayers);
  state.counters["names"] = static_cast<double>(names);
  state.counters["index_bytes_per_name"] =
      static_cast<double>(indexBytes) / static_cast<double>(names);
}

// Every name of the last layer, looked up: a third found in it alone, the rest shadowing.
void BM_OverlayFind_Three(benchmark::State& state) {
  const Scene& scene = TheScene();
  tzk::Result<tzk::Overlay> opened = tzk::Overlay::Open(scene.layers);
  if (!opened) Die("cannot open the overlay");
  std::vector<std::string> names;
  for (int i = 0; i < kEntries; ++i) names.push_back(NameOf(kEntries + i));
  for (auto _ : state) {
    for (const std::string& name : names) {
      const tzk::OverlayEntry found = opened.value().Find(name);
      if (!found) Die("a name is missing");
      benchmark::DoNotOptimize(found.entry);
    }
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_PackageFind_One(benchmark::State& state) {
  const Scene& scene = TheScene();
  tzk::Result<tzk::Package> opened = tzk::Package::Open(scene.layers[2]);
  if (!opened) Die("cannot open");
  std::vector<std::string> names;
  for (int i = 0; i < kEntries; ++i) names.push_back(NameOf(kEntries + i));
  opened.value().Find(names[0]);  // the second lookup orders the names
  for (auto _ : state) {
    for (const std::string& name : names) {
      const tzk::Entry* found = opened.value().Find(name);
      if (found == nullptr) Die("a name is missing");
      benchmark::DoNotOptimize(found);
    }
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

BENCHMARK(BM_PackageOpen_One)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageOpen_ThreeOneByOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageOpen_ThreeHeld)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayOpen_Three)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageFind_One)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayFind_Three)->Unit(benchmark::kMillisecond);

int SideBySide() {
  using Clock = std::chrono::steady_clock;
  const Scene& scene = TheScene();
  constexpr int kRounds = 15;
  std::vector<double> held;
  std::vector<double> overlay;
  std::vector<double> heldCpu;
  std::vector<double> overlayCpu;
  for (int round = 0; round < kRounds; ++round) {
    const std::clock_t cpuStart = std::clock();
    const Clock::time_point start = Clock::now();
    {
      std::vector<tzk::Package> packages;
      for (const fs::path& layer : scene.layers) {
        tzk::Result<tzk::Package> opened = tzk::Package::Open(layer);
        if (!opened) Die("cannot open");
        packages.push_back(std::move(opened.value()));
      }
    }
    const Clock::time_point between = Clock::now();
    const std::clock_t cpuBetween = std::clock();
    {
      tzk::Result<tzk::Overlay> opened = tzk::Overlay::Open(scene.layers);
      if (!opened) Die("cannot open the overlay");
    }
    const Clock::time_point end = Clock::now();
    const std::clock_t cpuEnd = std::clock();
    heldCpu.push_back(1000.0 * static_cast<double>(cpuBetween - cpuStart) / CLOCKS_PER_SEC);
    overlayCpu.push_back(1000.0 * static_cast<double>(cpuEnd - cpuBetween) / CLOCKS_PER_SEC);
    held.push_back(std::chrono::duration<double, std::milli>(between - start).count());
    overlay.push_back(std::chrono::duration<double, std::milli>(end - between).count());
  }
  for (std::vector<double>* times : {&held, &overlay, &heldCpu, &overlayCpu}) {
    std::sort(times->begin(), times->end());
  }
  const double heldMedian = held[kRounds / 2];
  const double overlayMedian = overlay[kRounds / 2];
  std::printf("three packages held: median %.1f ms, least %.1f ms\n", heldMedian, held[0]);
  std::printf("Overlay::Open:       median %.1f ms, least %.1f ms\n", overlayMedian, overlay[0]);
  std::printf("ratio: of the medians %.2f, of the least %.2f\n", overlayMedian / heldMedian,
              overlay[0] / held[0]);
  std::printf("processor time, medians: held %.1f ms, Overlay::Open %.1f ms, ratio %.2f\n",
              heldCpu[kRounds / 2], overlayCpu[kRounds / 2],
              overlayCpu[kRounds / 2] / heldCpu[kRounds / 2]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--side-by-side") == 0) return SideBySide();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
