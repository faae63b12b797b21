// The package object's own records, TzkEntry and TzkTrailer, to and from the core's.
#pragma once

#include <tzk/package.h>
#include <tzk/package/ostrane_tzk.h>

#include <utility>
#include <vector>

#include "format/format.h"

namespace tzk::face {

// Flags and the replacement index are not carried over; ApplyReplacements passes pending
// replacements separately, by entry position.
inline Entry ToEntry(const TzkEntry& entry) {
  Entry out;
  out.name = entry.name;
  out.offset = static_cast<std::uint32_t>(entry.offset);
  out.size = static_cast<std::uint32_t>(entry.size);
  return out;
}

// Order is kept, so position i means the same entry in both vectors; replacement requests and Take
// rely on that.
inline std::vector<Entry> ToEntries(const std::vector<TzkEntry>& entries) {
  std::vector<Entry> out;
  out.reserve(entries.size());
  for (const TzkEntry& entry : entries) out.push_back(ToEntry(entry));
  return out;
}

// New entries always start with no replacement pending.
inline std::vector<TzkEntry> ToTzkEntries(std::vector<Entry>&& entries) {
  std::vector<TzkEntry> out;
  out.reserve(entries.size());
  for (Entry& entry : entries) {
    TzkEntry added;
    added.name = std::move(entry.name);
    // The core's unsigned 32-bit value is held here as signed, and the cast in ToEntry undoes this
    // one: 4096 stays 4096 both ways.
    added.offset = static_cast<std::int32_t>(entry.offset);
    added.size = static_cast<std::int32_t>(entry.size);
    out.push_back(std::move(added));
  }
  return out;
}

// SourceOf in rewrites.cpp does the reverse, listing the same three fields by position.
inline TzkTrailer FromFormat(const format::Trailer& trailer) {
  TzkTrailer out;
  out.resourceCount = trailer.resourceCount;
  out.directoryOffset = trailer.directoryOffset;
  out.status = trailer.status;
  return out;
}

}  // namespace tzk::face
