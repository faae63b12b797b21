// A package checked against a sums file: each resource the file lists summed and compared.
#pragma once

#include <tzk/package.h>
#include <tzk/sum.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sum/sums_file.h"

namespace tzk::sum {

struct SumsCheck {
  struct Malformed {
    std::int64_t line = 0;
    LineFault fault = LineFault::kNotHex;
  };
  // A line whose resource the package does not have: none of that name (`held` false), or
  // fewer of them than the file lists (`held` true).
  struct Missing {
    std::int64_t line = 0;
    std::string name;
    bool held = false;
  };
  // The malformed lines, the first kMostMalformed of them, and how many there are: with any, the
  // file is refused and nothing else is checked.
  static constexpr std::size_t kMostMalformed = 100;
  std::vector<Malformed> malformed;
  std::int64_t malformedCount = 0;
  std::vector<std::string> differs;   // the resources whose bytes differ, in directory order
  std::vector<Error> unreadable;      // those that could not be read, in directory order
  std::vector<Missing> missing;       // in the file's order
  std::vector<std::string> unlisted;  // the resources the file does not list, directory order
  std::int64_t listed = 0;            // the lines of the file
  std::int64_t matched = 0;           // of them, those whose digest is the resource's
  bool cancelled = false;             // a stop cut the summing short: the rest is not known
};

// Reads the sums file at `sums` and checks `package` against it, on `threads` threads. A name
// the file lists n times is the first n resources of that name, in directory order, as tzk sum
// writes one line for each. Fails as ReadSumsFile does, and with kNoMemory.
Result<SumsCheck> CheckSums(const Package& package, const std::filesystem::path& sums, int threads);

}  // namespace tzk::sum
