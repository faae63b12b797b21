// The helper bench/run.sh drives: it makes the trees the comparisons run on, and runs one package
// operation per process, so that its wall time and peak memory can be measured from outside.
//
//   tzk_bench_ops small-tree DIR            20,000 files of 0.5 to 8 KiB in 100 folders
//   tzk_bench_ops big-tree DIR              four files of 64 MiB
//   tzk_bench_ops huge-tree DIR             1 GiB in 4,096 files of 256 KiB, in 16 folders
//   tzk_bench_ops file PATH SIZE SEED       one file of SIZE bytes
//   tzk_bench_ops extract PACKAGE DIR       every resource, directories kept
//   tzk_bench_ops extract-jobs PACKAGE DIR N  the same through the core, on N threads (0: one
//                                           a core, at most 8), printing nothing
//   tzk_bench_ops replace PACKAGE NAME FILE in place, without a backup
//   tzk_bench_ops million PACKAGE [7]      1,000,000 resources of 63 bytes named by 20 bytes,
//                                           "d0000/r000000000.dat" on, 1,000 to a folder; each
//                                           holds its name and a line end, three times. With 7,
//                                           of 7 bytes: the last six digits of its number and a
//                                           line end, the directory then most of the package
//   tzk_bench_ops deep PACKAGE NAMES COMPONENTS  NAMES resources of one byte, each named by
//                                           COMPONENTS components, in folders of their own
//
// The trees are the same on every run: their bytes come from a fixed seed. Messages of the
// library go to standard output as they do from any program.
#include <tzk/package/ostrane_tzk.h>
#include <tzk/tzk.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "format/format.h"
#include "platform/buffered.h"
#include "platform/fs.h"

namespace {

namespace fs = std::filesystem;

// xorshift64*: fast and the same everywhere, which is all a fixture needs.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 2685821657736338717ull;
  }

 private:
  std::uint64_t state_;
};

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "tzk_bench_ops: %s\n", what.c_str());
  std::exit(1);
}

void WriteRandomFile(const std::string& path, std::size_t size, std::uint64_t seed) {
  static std::vector<std::uint64_t> buffer(1 << 17);  // 1 MiB
  Random random(seed);
  tzk::platform::File file;
  if (!file.Open(path, tzk::platform::File::Mode::kWrite)) Die("cannot create " + path);
  std::size_t left = size;
  while (left > 0) {
    const std::size_t chunk = std::min(left, buffer.size() * sizeof(std::uint64_t));
    for (std::size_t i = 0; i * sizeof(std::uint64_t) < chunk; ++i) buffer[i] = random.Next();
    if (!file.Write(buffer.data(), chunk)) Die("cannot write " + path);
    left -= chunk;
  }
  if (!file.Close()) Die("cannot write " + path);
}

void MakeTree(const std::string& root, int folders, int files, std::size_t minSize,
              std::size_t maxSize) {
  Random sizes(7);
  for (int i = 0; i < files; ++i) {
    const fs::path dir = fs::path(root) / ("folder" + std::to_string(i % folders));
    fs::create_directories(dir);
    const std::size_t size =
        minSize == maxSize
            ? minSize
            : minSize + static_cast<std::size_t>(sizes.Next() % (maxSize - minSize + 1));
    WriteRandomFile((dir / ("file" + std::to_string(i) + ".dat")).string(), size,
                    static_cast<std::uint64_t>(i) + 1);
  }
}

int Extract(const char* package, const char* dir) {
  OstraneTzk tzk;
  if (!tzk.Open(package)) return 1;
  fs::create_directories(dir);
  return tzk.ExtractMatching("", dir, false, nullptr, true) ? 0 : 1;
}

int ExtractOnJobs(const char* package, const char* dir, int jobs) {
  tzk::Result<tzk::Package> opened = tzk::Package::Open(package);
  if (!opened) return 1;
  fs::create_directories(dir);
  std::vector<const tzk::Entry*> all;
  for (const tzk::Entry& entry : opened.value().Entries()) all.push_back(&entry);
  tzk::ExtractOptions options;
  options.destination = dir;
  options.jobs = jobs;
  const tzk::Result<tzk::ExtractResult> done = tzk::Extract(opened.value(), all, options);
  return done && done.value().failed == 0 ? 0 : 1;
}

// The name of resource `i` of the million package, 20 bytes.
std::string MillionName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "d%04d/r%09d.dat", i / 1000, i);
  return name;
}

// The contents of resource `i` of the million package: 63 bytes, or `small`, 7.
std::string MillionContents(int i, bool small) {
  if (!small) {
    const std::string line = MillionName(i) + "\n";
    return line + line + line;
  }
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06d\n", i % 1000000);
  return digits;
}

// Written as the format says, without a build: making a million files first would take minutes.
int Million(const char* package, bool small) {
  constexpr int kCount = 1000000;
  const std::uint32_t kSize = small ? 7 : 63;
  tzk::platform::File file;
  if (!file.Open(package, tzk::platform::File::Mode::kWrite))
    Die("cannot create " + std::string(package));
  tzk::platform::BufferedWriter out(file);
  std::vector<tzk::Entry> entries;
  entries.reserve(kCount);
  std::uint32_t offset = 0;
  for (int i = 0; i < kCount; ++i) {
    const std::string name = MillionName(i);
    if (!out.Write(MillionContents(i, small))) Die("cannot write " + std::string(package));
    entries.push_back({name, offset, kSize});
    offset += kSize;
  }
  const tzk::format::Trailer trailer{kCount, static_cast<std::int32_t>(offset), 0};
  if (!tzk::format::WriteDirectory(out, entries, trailer) || !out.Flush()) {
    Die("cannot write " + std::string(package));
  }
  return 0;
}

// NAMES resources of one byte, each named by COMPONENTS components: "d000000" on, then
// "a" for each of the others, so that no two share a folder.
int Deep(const char* package, int names, int components) {
  tzk::platform::File file;
  if (!file.Open(package, tzk::platform::File::Mode::kWrite))
    Die("cannot create " + std::string(package));
  tzk::platform::BufferedWriter out(file);
  std::vector<tzk::Entry> entries;
  for (int i = 0; i < names; ++i) {
    char first[16];
    std::snprintf(first, sizeof first, "d%06d", i);
    std::string name = first;
    for (int c = 1; c < components; ++c) name += "/a";
    if (!out.Write("x")) Die("cannot write " + std::string(package));
    entries.push_back({name, static_cast<std::uint32_t>(i), 1});
  }
  const tzk::format::Trailer trailer{names, names, 0};
  if (!tzk::format::WriteDirectory(out, entries, trailer) || !out.Flush()) {
    Die("cannot write " + std::string(package));
  }
  return 0;
}

int Replace(const char* package, const char* name, const char* file) {
  OstraneTzk tzk;
  if (!tzk.Open(package)) return 1;
  tzk.ReplaceResource(name, file);
  return tzk.ApplyReplacements(nullptr, nullptr) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "small-tree" && argc == 3) {
    MakeTree(argv[2], 100, 20000, 512, 8192);
  } else if (command == "big-tree" && argc == 3) {
    MakeTree(argv[2], 1, 4, 64 << 20, 64 << 20);
  } else if (command == "huge-tree" && argc == 3) {
    MakeTree(argv[2], 16, 4096, 256 << 10, 256 << 10);
  } else if (command == "file" && argc == 5) {
    const fs::path parent = fs::path(argv[2]).parent_path();
    if (!parent.empty()) fs::create_directories(parent);
    WriteRandomFile(argv[2], static_cast<std::size_t>(std::strtoull(argv[3], nullptr, 10)),
                    std::strtoull(argv[4], nullptr, 10));
  } else if (command == "extract" && argc == 4) {
    return Extract(argv[2], argv[3]);
  } else if (command == "extract-jobs" && argc == 5) {
    return ExtractOnJobs(argv[2], argv[3], std::atoi(argv[4]));
  } else if (command == "replace" && argc == 5) {
    return Replace(argv[2], argv[3], argv[4]);
  } else if (command == "million" && (argc == 3 || (argc == 4 && std::strcmp(argv[3], "7") == 0))) {
    return Million(argv[2], argc == 4);
  } else if (command == "deep" && argc == 5) {
    return Deep(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  } else {
    std::fprintf(stderr,
                 "usage: tzk_bench_ops small-tree|big-tree|huge-tree DIR\n"
                 "       tzk_bench_ops file PATH SIZE SEED\n"
                 "       tzk_bench_ops extract PACKAGE DIR\n"
                 "       tzk_bench_ops extract-jobs PACKAGE DIR N\n"
                 "       tzk_bench_ops replace PACKAGE NAME FILE\n"
                 "       tzk_bench_ops million PACKAGE [7]\n"
                 "       tzk_bench_ops deep PACKAGE NAMES COMPONENTS\n");
    return 2;
  }
  return 0;
}
