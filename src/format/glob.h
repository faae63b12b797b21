// Which resource names a pattern selects, by the rules NameFilter's comment in tzk.h gives.
//
// A glob is read once into tokens, and matched against a name by filling one row of "matches up
// to here" per token: time in proportion to the pattern's length times the name's, whatever the
// pattern, with no backtracking.
#pragma once

#include <tzk/name.h>

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tzk::glob {

// True when `pattern` holds "*", "?" or "[", and so is a glob over the whole name.
bool IsGlob(std::string_view pattern);

// One pattern, read once, matched against many names.
class Pattern {
 public:
  explicit Pattern(std::string_view pattern);
  bool Matches(std::string_view name) const;

 private:
  enum class Kind : std::uint8_t {
    kByte,         // one byte, folded
    kAnyByte,      // "?"
    kSet,          // "[...]"
    kRun,          // "*"
    kAnything,     // "**"
    kDirectories,  // "**/" where no directory at all matches too
  };
  struct Token {
    Kind kind;
    char byte = 0;        // kByte
    std::size_t set = 0;  // kSet: its index in sets_
  };
  struct Set {
    bool negated = false;
    std::bitset<256> holds;  // by folded byte
  };

  // Reads the set that starts at pattern[at] ("["); the index past its "]", or `at` when it has
  // none.
  std::size_t ReadSet(std::string_view pattern, std::size_t at);

  // Whether `name` holds `folded_`, bytes folded.
  bool HoldsFolded(std::string_view name) const;

  bool glob_ = false;
  std::string folded_;             // a substring pattern, folded
  std::vector<std::size_t> skip_;  // its shifts, by folded byte
  std::vector<Token> tokens_;
  std::vector<Set> sets_;
};

// A NameFilter read once.
class Filter {
 public:
  explicit Filter(const NameFilter& filter);
  bool Selects(std::string_view name) const;

 private:
  std::vector<Pattern> patterns_;
  std::vector<Pattern> excludes_;
};

}  // namespace tzk::glob
