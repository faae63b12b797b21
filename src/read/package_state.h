// What a Package holds, for the operations of the core that make or change one.
#pragma once

#include <tzk/package.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "format/directory.h"
#include "format/format.h"
#include "platform/fs.h"

namespace tzk {

struct Package::State {
  std::filesystem::path path;
  std::string name;  // the same path as the platform takes it: in the system code page
  // `file` is only read through ReadAt once the directory is loaded, which keeps no position.
  mutable platform::File file;
  platform::FileId id;  // of `file`: a rewrite goes ahead only while `path` still names it
  std::int64_t size = 0;
  format::Trailer trailer;  // as read, or as the last rewrite in place wrote it
  NameArena names;          // what the names of `entries` borrow
  std::vector<Entry> entries;

  // Entry positions ordered by name, then by position: the first of a name is found by a binary
  // search, in four bytes an entry. It is built by the second lookup, from whichever thread
  // comes first: a single lookup scans the entries, cheaper than ordering them.
  struct Index {
    std::atomic<bool> looked{false};  // a lookup has begun
    std::once_flag built;
    std::vector<std::uint32_t> byName;
  };
  std::unique_ptr<Index> index = std::make_unique<Index>();
};

// The operations of the core that make or change a Package reach its State through here.
struct PackageAccess {
  static Package::State& Of(Package& package) { return *package.state_; }
  static const Package::State& Of(const Package& package) { return *package.state_; }
  static Package Make(std::unique_ptr<Package::State> state) { return Package(std::move(state)); }
  // Package::Open for a path as the tools take it, in the system code page.
  static Result<Package> OpenAt(const std::string& name);
  // A name index not built yet, for entries that are no longer the ones the old one was built
  // from: the next lookups build it again. Made before the entries change, so that putting it in
  // place (only while no other thread uses the Package) cannot fail.
  static std::unique_ptr<Package::State::Index> NewIndex() {
    return std::make_unique<Package::State::Index>();
  }
};

}  // namespace tzk
