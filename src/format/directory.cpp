#include "format/directory.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace tzk {

namespace {

constexpr std::size_t kChunkSize = std::size_t{1} << 20;

}  // namespace

Name NameArena::ReserveSlowly(std::size_t length, char** bytes) {
  if (length > Name::kMaxSize) throw std::length_error("tzk::NameArena: name too long");
  const std::size_t block = RoomFor(length);
  if (block > kChunkSize / 4) {
    // A long name has a chunk of its own, sized to it; `free_` stays in the chunk being filled.
    chunks_.push_back(std::unique_ptr<char[]>(new char[block]));
    bytes_ += block;
    return Fill(chunks_.back().get(), length, bytes);
  }
  chunks_.push_back(std::unique_ptr<char[]>(new char[kChunkSize]));
  bytes_ += kChunkSize;
  char* at = chunks_.back().get();
  free_ = at + block;
  left_ = kChunkSize - block;
  return Fill(at, length, bytes);
}

void NameArena::Prepare(std::size_t bytes) {
  if (bytes <= left_) return;
  chunks_.push_back(std::unique_ptr<char[]>(new char[bytes]));
  platform::AdviseLargePages(chunks_.back().get(), bytes);
  bytes_ += bytes;
  free_ = chunks_.back().get();
  left_ = bytes;
}

Name NameArena::Add(std::string_view text) {
  char* bytes = nullptr;
  Name name = Reserve(text.size(), &bytes);
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
  return name;
}

NameArena& NameArena::operator=(NameArena&& other) noexcept {
  if (this != &other) {
    // The blocks move with their chunks: every Name borrowing one stays valid.
    chunks_ = std::move(other.chunks_);
    free_ = other.free_;
    left_ = other.left_;
    bytes_ = other.bytes_;
    other.Clear();
  }
  return *this;
}

void NameArena::Absorb(NameArena&& other) {
  if (&other == this) return;
  // All or nothing: should the room not be had, both arenas are as they were, and every Name
  // borrowing a block of either stays valid.
  chunks_.reserve(chunks_.size() + other.chunks_.size());
  for (auto& chunk : other.chunks_) chunks_.push_back(std::move(chunk));
  bytes_ += other.bytes_;
  // The chunk with more room left is the one filled from now on.
  if (other.left_ > left_) {
    free_ = other.free_;
    left_ = other.left_;
  }
  other.Clear();
}

void NameArena::Clear() {
  chunks_.clear();
  free_ = nullptr;
  left_ = 0;
  bytes_ = 0;
}

}  // namespace tzk
