// A package opened for reading: its entries, the lookups on them, and their bytes.
//
//   #include <tzk/package.h>
//
//   tzk::Result<tzk::Package> opened = tzk::Package::Open("game.tzk");
//   if (!opened) return report(opened.error());
//   const tzk::Package& package = opened.value();
//   if (const tzk::Entry* entry = package.Find("sounds/door.wav")) {
//     tzk::Result<std::string> bytes = package.Read(*entry);
//   }
//
// A Package holds its file open for its whole life and reads only from it: another file taking
// the package's path meanwhile changes nothing of what it reads. ReadAt may be called from
// several threads at once.
#pragma once

#include <tzk/error.h>
#include <tzk/name.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tzk {

// One resource: its name (a path with "/" between components, as stored), and where its bytes lie
// in the package.
struct Entry {
  Name name;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};
static_assert(sizeof(void*) != 8 || sizeof(Entry) <= 16, "an entry is 16 bytes on 64-bit");

class Package {
 public:
  // Opens the package at `path` and reads its directory, every record checked against the file.
  // Fails, with Subject::kPackage, with
  //   kOpenError (kNotFound)   the file cannot be opened
  //   kReadError (kCancelled)  it cannot be read, or its identity learnt
  //   kNotAPackage             its trailer or directory does not fit it, or it is marked unusable
  //   kInexactName             the path has no exact form in the system code page (Windows)
  //   kNoMemory                its directory does not fit in the memory to be had
  static Result<Package> Open(const std::filesystem::path& path);

  Package(Package&& other) noexcept;
  Package& operator=(Package&& other) noexcept;
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;
  ~Package();

  const std::filesystem::path& path() const;
  // Every resource, in directory order.
  const std::vector<Entry>& Entries() const;
  // The first resource named exactly `name`, byte for byte; null when there is none. The first
  // lookup scans the entries; the second orders them by name, once, and every lookup from then
  // on is O(log n); one that cannot have the memory to order them scans. Safe from several
  // threads at once.
  const Entry* Find(std::string_view name) const;
  // The first resource, in directory order, whose data covers `offset`; null when none does.
  const Entry* At(std::uint64_t offset) const;

  // The bytes of `entry`, one of this package's entries. Fails, with Subject::kPackage and
  // `name` the entry's, with
  //   kOutOfRange   the entry is not this package's, or its data lies outside the file
  //   kReadError    the file cannot be read, or is shorter than when it was opened
  //   kCancelled    cancelling cut the read short
  //   kNoMemory     the bytes do not fit in the memory to be had
  Result<std::string> Read(const Entry& entry) const;
  // Up to `length` bytes of `entry` from `offset` within it into `buffer`: how many were read,
  // fewer only at the end of the entry (0 from its end on). Safe from several threads at once.
  // Fails as Read does, but for kNoMemory.
  Result<std::size_t> ReadAt(const Entry& entry, std::uint64_t offset, void* buffer,
                             std::size_t length) const;

 private:
  friend struct PackageAccess;  // the operations that make or change a package
  struct State;
  explicit Package(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tzk
