// What both fuzz targets share: a scratch directory two levels below a private root, so that a
// file written outside it (a name that climbs out of the destination) is noticed.
#pragma once

#include <tzk/platform/output.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace tzk::fuzz {

namespace fs = std::filesystem;

// Stops the run: libFuzzer records the input that got here.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

class Scratch {
 public:
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  Scratch() {
    root_ = fs::temp_directory_path() / ("tzk-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    work_ = root_ / "a" / "b";
    fs::create_directories(work_);
    home_ = fs::current_path();
  }

  // Starts one input: an empty work dir as the working directory, the library's messages
  // captured. The work dir is the working directory only while an input runs: libFuzzer reads
  // its corpus by relative paths between inputs.
  void BeginInput() {
    messages_.clear();
    tzk::platform::CaptureOutput(&messages_);
    fs::current_path(work_);
    Clear();
  }
  void EndInput() const {
    tzk::platform::CaptureOutput(nullptr);
    fs::current_path(home_);
  }

  // Everything the last input wrote goes; nothing may have been written above the work dir.
  void Check(const std::set<std::string>& allowed) const {
    ExpectOnly(root_, {"a"});
    ExpectOnly(root_ / "a", {"b"});
    for (const auto& entry : fs::directory_iterator(work_)) {
      if (allowed.count(entry.path().filename().string()) == 0) Fail("unexpected file in work dir");
    }
  }

  void Clear() const {
    for (const auto& entry : fs::directory_iterator(work_)) fs::remove_all(entry.path());
  }

 private:
  static void ExpectOnly(const fs::path& dir, const std::set<std::string>& names) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (names.count(entry.path().filename().string()) == 0) Fail("file written outside");
    }
  }

  fs::path root_;
  fs::path work_;
  fs::path home_;
  std::string messages_;
};

inline void WriteBytes(const char* path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) Fail("cannot write the input file");
  if (size > 0 && std::fwrite(data, 1, size, f) != size) Fail("cannot write the input file");
  std::fclose(f);
}

inline std::string ReadBytes(const char* path) {
  std::string bytes;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return bytes;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
  std::fclose(f);
  return bytes;
}

}  // namespace tzk::fuzz
