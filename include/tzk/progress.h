// What a long operation tells its caller while it runs: how far it has come, and each condition
// it went on after.
#pragma once

#include <tzk/error.h>

#include <cstdint>
#include <functional>

namespace tzk {

// How far a long operation has come: resources and bytes done so far, of the totals expected.
struct Progress {
  int resourcesDone = 0;
  int resourcesTotal = 0;
  std::int64_t bytesDone = 0;
  std::int64_t bytesTotal = 0;
};
// Called after each resource an operation has handled. Returning false stops the operation,
// which then fails with kCancelled and leaves every file as a failure does.
using ProgressCallback = std::function<bool(const Progress&)>;
// Called for each condition that lets an operation go on (a file left out of a build, a
// temporary copy that could not be deleted), in the order they happen.
using WarningCallback = std::function<void(const Error&)>;

}  // namespace tzk
