// A directory in memory: the entries of a package, their names in one arena of blocks.
//
// An entry is 16 bytes (tzk::Entry); its name borrows a block of the arena. The arena grows in
// chunks as names are added, so that a block never moves and memory follows the names really
// added, never a count read from a file.
#pragma once

#include <tzk/package.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/memory.h"

namespace tzk {

class NameArena {
 public:
  NameArena() = default;
  NameArena(NameArena&& other) noexcept { *this = std::move(other); }
  NameArena& operator=(NameArena&& other) noexcept;
  NameArena(const NameArena&) = delete;
  NameArena& operator=(const NameArena&) = delete;

  // A Name borrowing a new block of the arena that holds `text`; valid while the arena is.
  Name Add(std::string_view text);
  // Room for `length` bytes of a name, to be filled before the Name is used: a reader copies
  // the bytes straight in.
  Name Reserve(std::size_t length, char** bytes) {
    const std::size_t block = RoomFor(length);
    if (block > left_ || length > Name::kMaxSize) return ReserveSlowly(length, bytes);
    char* at = free_;
    free_ += block;
    left_ -= block;
    return Fill(at, length, bytes);
  }
  // `name` itself, borrowed, when it borrows already: its block lies in an arena that outlives
  // this one's Names (a Package's, which keeps its blocks across rewrites in place); else a copy.
  Name Keep(const Name& name) { return name.owned() || name.empty() ? Add(name) : name.Borrowed(); }
  // The room the block of a name of `length` bytes takes: rounded up to even, so that every
  // block starts at an even address (Name's tag bit).
  static std::size_t RoomFor(std::size_t length) {
    return (Name::kHeaderSize + length + 2) & ~std::size_t{1};
  }
  // Makes room for blocks of `bytes` in all in one chunk, which the next ones added fill.
  void Prepare(std::size_t bytes);
  // Takes over every block of `other`, whose Names stay valid for as long as this arena is.
  // Throws std::bad_alloc, changing neither arena, when the room for them cannot be had.
  void Absorb(NameArena&& other);
  void Clear();
  std::size_t Bytes() const { return bytes_; }

 private:
  // Reserve, where the block needs a chunk of its own or a new one.
  Name ReserveSlowly(std::size_t length, char** bytes);
  static Name Fill(char* at, std::size_t length, char** bytes) {
    const auto header = static_cast<std::uint32_t>(length);
    std::memcpy(at, &header, Name::kHeaderSize);
    at[Name::kHeaderSize + length] = '\0';
    *bytes = at + Name::kHeaderSize;
    return Name::Borrow(at);
  }

  std::vector<std::unique_ptr<char[]>> chunks_;
  char* free_ = nullptr;   // where the next block goes in the last chunk
  std::size_t left_ = 0;   // what is left of it
  std::size_t bytes_ = 0;  // every chunk's size, together
};

// Entries whose names lie in `names` (or are owned: an entry added on its own).
struct Directory {
  NameArena names;
  std::vector<Entry> entries;

  // Adds an entry with a copy of `name` in the arena.
  void Add(std::string_view name, std::uint32_t offset, std::uint32_t size) {
    entries.push_back(Entry{names.Add(name), offset, size});
  }
};

// One name, compared with many in a scan: the lengths first, then the last eight bytes, where the
// names of one tree differ most often ("r000123.dat", "r000124.dat"), and only then the rest.
class NameMatcher {
 public:
  explicit NameMatcher(std::string_view wanted) : wanted_(wanted), tail_(Tail(wanted)) {}
  bool operator()(std::string_view name) const {
    return name.size() == wanted_.size() && Tail(name) == tail_ &&
           std::memcmp(name.data(), wanted_.data(), name.size()) == 0;
  }

 private:
  static std::uint64_t Tail(std::string_view name) {
    std::uint64_t tail = 0;
    if (name.size() >= 8) std::memcpy(&tail, name.data() + name.size() - 8, 8);
    return tail;
  }
  std::string_view wanted_;
  std::uint64_t tail_;
};

// Makes room in `entries` for `count` in all, in large pages where the system gives them: a
// directory of a million entries is filled front to back once.
inline void ReserveEntries(std::vector<Entry>* entries, std::size_t count) {
  const bool fresh = entries->capacity() < count;
  entries->reserve(count);
  if (fresh) platform::AdviseLargePages(entries->data(), entries->capacity() * sizeof(Entry));
}

// Copies of `from` into `to`, their names kept by `names` (NameArena::Keep): a directory copied
// without a string per entry.
inline void CopyEntries(const std::vector<Entry>& from, std::vector<Entry>* to, NameArena* names) {
  to->clear();
  ReserveEntries(to, from.size());
  for (const Entry& entry : from)
    to->push_back(Entry{names->Keep(entry.name), entry.offset, entry.size});
}

}  // namespace tzk
