// Extracting a list of resources with their files written on several threads, told of as one
// thread would tell of them.
//
// The calling thread checks each resource, works out where it goes and hands the writing to a
// pool of workers (platform/pool.h), each with its own writer (extract/writer.h): its
// own directories held open and its own window of the package, read at offsets only. It then
// takes the results in the order of the list and calls `starting`, `warning` and `progress`
// with what a run on one thread would have given them. Two resources that touch one file, or
// where one's file is a directory of the other's, are never written at once: the later waits
// until the earlier has been told of, so the later one's bytes win and kOverwrites comes as it
// would on one thread.
#pragma once

#include <vector>

#include "extract/run.h"

namespace tzk::extract {

// As Each, on `jobs` threads. Cancelling stops new work, waits for what runs to end (whole, or
// rolled back) and fails with kCancelled.
Result<ExtractResult> EachOnPool(Source& source, const std::vector<const Entry*>& entries,
                                 const Settings& settings, int jobs);

}  // namespace tzk::extract
