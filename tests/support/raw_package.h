// Package files written byte by byte, for directories that the builder would never write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace tzk::test {

struct RawEntry {
  std::string name;
  std::int32_t offset = 0;
  std::int32_t size = 0;
};

inline std::string RawRecord(const RawEntry& e) {
  return Le32(static_cast<std::int32_t>(e.name.size())) + e.name + Le32(e.offset) + Le32(e.size);
}

inline std::string RawTrailer(std::int32_t count, std::int32_t directoryOffset, int status = 0) {
  return Le32(count) + Le32(directoryOffset) + Bytes({status});
}

// `data`, then one record per entry, then the trailer that describes them.
inline std::string RawPackage(const std::string& data, const std::vector<RawEntry>& entries,
                              int status = 0) {
  std::string bytes = data;
  for (const RawEntry& e : entries) bytes += RawRecord(e);
  return bytes + RawTrailer(static_cast<std::int32_t>(entries.size()),
                            static_cast<std::int32_t>(data.size()), status);
}

}  // namespace tzk::test
