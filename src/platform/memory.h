// Memory for large tables: a directory of a million entries takes tens of MiB, filled once front
// to back, where the first touch of each 4 KiB page costs the system a fault.
#pragma once

#include <cstddef>

namespace tzk::platform {

// Asks for large pages for the not yet touched memory at `at`, `bytes` long, where the system
// has them on request (Linux); elsewhere, and for less than a large page, nothing is done. The
// memory reads and writes as before either way.
void AdviseLargePages(void* at, std::size_t bytes);

}  // namespace tzk::platform
