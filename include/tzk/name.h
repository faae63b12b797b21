// Resource names: the handle a package's entries hold their names in, and which names to take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tzk {

// A resource's name, as the package stores it: any bytes, NUL among them, in a handle of one
// pointer to a block of [32-bit length][bytes][NUL].
//
// Lifetime: the names of a Package's own entries lie in blocks of memory the Package owns, and
// are valid as long as the Package is and until a rewrite in place gives it new entries. Every
// other Name owns its block: one made from a string, and every COPY of any Name, so that an
// Entry copied out of a Package stays valid when the Package goes. Moving a Name moves what it
// points at, owned or not: an Entry moved out of a Package's entries still borrows. Whether a
// Name owns its block is told by the pointer itself (its lowest bit; borrowed blocks start at
// even addresses), so that a borrowing Name may be destroyed after its blocks are gone.
class Name {
 public:
  Name() noexcept = default;
  Name(std::string_view text);  // NOLINT: implicit on purpose, as a std::string is
  Name(const std::string& text) : Name(std::string_view(text)) {}  // NOLINT
  Name(const char* text) : Name(std::string_view(text)) {}         // NOLINT
  Name(const Name& other) : Name(other.view()) {}
  Name(Name&& other) noexcept : tagged_(other.tagged_) { other.tagged_ = 0; }
  Name& operator=(const Name& other);
  Name& operator=(Name&& other) noexcept;
  ~Name() {
    if (owned()) Free();
  }

  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: implicit on purpose
  std::string str() const { return std::string(view()); }
  std::size_t size() const noexcept { return tagged_ == 0 ? 0 : Length(); }
  bool empty() const noexcept { return size() == 0; }
  const char* data() const noexcept { return tagged_ == 0 ? "" : Block() + kHeaderSize; }
  const char* c_str() const noexcept { return data(); }  // NUL-terminated after size() bytes
  bool owned() const noexcept { return (tagged_ & kOwned) != 0; }

  // For the arena that holds a Package's names: a Name borrowing `block`, at an even address,
  // which must hold the length, the bytes and a NUL, and outlive every use of the Name.
  static Name Borrow(const char* block) noexcept {
    Name name;
    name.tagged_ = reinterpret_cast<std::uintptr_t>(block);
    return name;
  }
  // For the same arena: a Name borrowing this one's block, owned or not, valid while it is.
  Name Borrowed() const noexcept { return Borrow(Block()); }
  static constexpr std::size_t kHeaderSize = 4;
  static constexpr std::size_t kMaxSize = 0x7fffffff;

  // Found only for a Name among the operands, so that they never take part in comparisons of
  // strings alone.
  friend bool operator==(const Name& a, const Name& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const Name& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(std::string_view a, const Name& b) noexcept { return a == b.view(); }
  friend bool operator==(const Name& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const std::string& a, const Name& b) noexcept { return a == b.view(); }
  friend bool operator==(const Name& a, const char* b) noexcept { return a.view() == b; }
  friend bool operator==(const char* a, const Name& b) noexcept { return a == b.view(); }
  friend bool operator!=(const Name& a, const Name& b) noexcept { return !(a == b); }
  friend bool operator!=(const Name& a, std::string_view b) noexcept { return !(a == b); }
  friend bool operator!=(std::string_view a, const Name& b) noexcept { return !(a == b); }
  friend bool operator!=(const Name& a, const std::string& b) noexcept { return !(a == b); }
  friend bool operator!=(const std::string& a, const Name& b) noexcept { return !(a == b); }
  friend bool operator!=(const Name& a, const char* b) noexcept { return !(a == b); }
  friend bool operator!=(const char* a, const Name& b) noexcept { return !(a == b); }
  friend bool operator<(const Name& a, const Name& b) noexcept { return a.view() < b.view(); }
  friend bool operator<(const Name& a, std::string_view b) noexcept { return a.view() < b; }
  friend bool operator<(std::string_view a, const Name& b) noexcept { return a < b.view(); }
  friend bool operator<(const Name& a, const std::string& b) noexcept { return a.view() < b; }
  friend bool operator<(const std::string& a, const Name& b) noexcept { return a < b.view(); }
  friend bool operator<(const Name& a, const char* b) noexcept { return a.view() < b; }
  friend bool operator<(const char* a, const Name& b) noexcept { return a < b.view(); }
  friend std::string operator+(const std::string& a, const Name& b) {
    std::string out = a;
    return out.append(b.view());
  }
  friend std::string operator+(const Name& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const char* a, const Name& b) { return std::string(a) + b.str(); }
  friend std::string operator+(const Name& a, const char* b) { return a.str() + b; }

 private:
  static constexpr std::uintptr_t kOwned = 1;
  const char* Block() const noexcept { return reinterpret_cast<const char*>(tagged_ & ~kOwned); }
  std::size_t Length() const noexcept {
    std::uint32_t length = 0;
    std::memcpy(&length, Block(), kHeaderSize);
    return length;
  }
  void Release() noexcept {
    if (owned()) Free();
    tagged_ = 0;
  }
  void Free() noexcept;
  std::uintptr_t tagged_ = 0;  // the block's address; its lowest bit set when it is owned
};

std::ostream& operator<<(std::ostream& out, const Name& name);
void PrintTo(const Name& name, std::ostream* out);  // for GoogleTest

// Which names to take, as .gitignore and tar read their patterns. A pattern holding "*", "?" or
// "[" is a glob, the ASCII letters in any case:
//   *        any run of bytes but "/"          ?      any one byte but "/"
//   **       any run of bytes, "/" included    **/    at the start or after a "/": also nothing
//   [abc]    one of the bytes listed           [a-z]  one byte in the range
//   [!x]     one byte not listed ([^x] too)    a set never matches "/"
// A "]" right after "[" (or "[!") is listed; a "[" without its "]" is a "[" like any other byte.
// A glob without "/" is matched against the last component of a name, at any depth: "*.wav"
// takes "a.wav" and "sounds/old/door.wav". One with a "/" inside is matched against the whole
// name: "sounds/*" takes "sounds/door.wav" but not "sounds/old/door.wav", "**/*.wav" takes
// "a.wav" and "x/y/a.wav". A "/" at the start anchors a glob at the top ("/*.cfg" takes
// "level.cfg", not "levels/a.cfg"); one at the end takes folders, and so every name below a folder
// it matches ("snd*/" takes "snd1/a.wav" and "x/snd2/b/c.wav").
// A pattern without glob characters selects the names that hold it, "/" and all, in any case, as
// FindMatching of a pattern (<tzk/extract.h>) does.
// An exclude is read the same way but for two things. It takes a name when it matches the name
// itself or any folder the name lies below ("--exclude '*.tmp'" takes "x.tmp" and "x.tmp/a").
// And one without glob characters is a whole component, in any case, not a part of one: "log"
// takes "log", "a/log" and "log/x", but not "dialog/intro.txt", "catalog.cfg" or "logs/run.log";
// with a "/" inside or at the start, it is the name or the folders at its start ("sounds/old"
// takes "sounds/old" and "sounds/old/door.wav"); with one at the end, a folder of that name.
// An exclude that is empty, or only "/", takes nothing. A name is matched as the path it is
// extracted to: a backslash between components is a "/", and a run of them one ("door*" takes
// "sounds\door.wav"). Matching takes time in proportion to pattern length times name length.
struct NameFilter {
  std::vector<std::string> patterns;  // a name must match one of them; none: every name does
  std::vector<std::string> excludes;  // and none of these
  // Reads the patterns for each call: for many names, FindMatching reads them once. Lets
  // std::bad_alloc through.
  bool Selects(std::string_view name) const;
};

}  // namespace tzk
