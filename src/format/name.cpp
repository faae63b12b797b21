// tzk::Name: a name's block, owned or borrowed from a Package's arena.
#include <tzk/name.h>

#include <cstring>
#include <ostream>
#include <stdexcept>

namespace tzk {

Name::Name(std::string_view text) {
  if (text.size() > kMaxSize) throw std::length_error("tzk::Name: too long");
  // new[] gives memory aligned for any object: its lowest bit is free for the tag.
  char* block = new char[kHeaderSize + text.size() + 1];
  const auto length = static_cast<std::uint32_t>(text.size());
  std::memcpy(block, &length, kHeaderSize);
  if (!text.empty()) std::memcpy(block + kHeaderSize, text.data(), text.size());
  block[kHeaderSize + text.size()] = '\0';
  tagged_ = reinterpret_cast<std::uintptr_t>(block) | kOwned;
}

Name& Name::operator=(const Name& other) {
  if (this != &other) *this = Name(other.view());
  return *this;
}

Name& Name::operator=(Name&& other) noexcept {
  if (this != &other) {
    Release();
    tagged_ = other.tagged_;
    other.tagged_ = 0;
  }
  return *this;
}

void Name::Free() noexcept { delete[] Block(); }

std::ostream& operator<<(std::ostream& out, const Name& name) { return out << name.view(); }

void PrintTo(const Name& name, std::ostream* out) { *out << '"' << name.view() << '"'; }

}  // namespace tzk
