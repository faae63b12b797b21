// Which resource names a pattern selects and an exclude leaves out, by the rules NameFilter's
// comment in <tzk/name.h> gives.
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

// True when `pattern` holds "*", "?" or "[", and so is a glob.
bool IsGlob(std::string_view pattern);

// What a pattern is given for: to choose names (a PATTERN), or to leave them out (--exclude).
enum class Use : std::uint8_t { kSelect, kExclude };

// One pattern, read once, matched against many names, by the rules NameFilter's comment gives.
class Pattern {
 public:
  explicit Pattern(std::string_view pattern, Use use = Use::kSelect);

  // Whether the pattern takes `name`: as a PATTERN, the name itself, or (a pattern ending in
  // "/") any name below a folder it takes; as an exclude, the name itself or any name below a
  // folder it takes.
  bool Matches(std::string_view name) const;

  // For a walk down a tree, which has asked of the folders above `name` already: whether the
  // pattern takes the file, or with `folder` the folder, `name` itself.
  bool TakesItself(std::string_view name, bool folder) const;

 private:
  enum class Form : std::uint8_t {
    kSubstring,  // a PATTERN without glob characters: names holding it
    kWord,       // an exclude without glob characters: a whole component, or a run of them
    kGlob,
  };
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
  // Whether the word or glob takes all of `subject`: a component, or with `anchored_` a name
  // or the folder at its start.
  bool TakesAll(std::string_view subject) const;
  // Fills `can` (its size the name's plus one) with, for each length, whether the glob takes
  // the name's first bytes up to it; false when it takes none of them.
  bool Lengths(std::string_view name, std::vector<char>& can) const;
  // Whether the glob takes one of the folders `name` lies below, or with `itself` the name.
  bool TakesOrIsBelow(std::string_view name, bool itself) const;

  Use use_ = Use::kSelect;
  Form form_ = Form::kSubstring;
  bool anchored_ = false;    // over the whole name from its start: a "/" at its start or inside
  bool folderOnly_ = false;  // a "/" at its end: it takes folders alone
  std::string folded_;       // a substring or a word, folded
  std::vector<std::size_t> skip_;  // its shifts, by folded byte
  std::vector<Token> tokens_;
  std::vector<Set> sets_;
};

// A NameFilter read once.
class Filter {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  explicit Filter(const NameFilter& filter);
  // A pattern takes `name` (or there is none), and no exclude does.
  bool Selects(std::string_view name) const;
  // A pattern takes `name`, or there is none; the excludes aside.
  bool Chosen(std::string_view name) const;
  // The index of the first exclude that takes `name` (Pattern::Matches), or kNone.
  std::size_t ExcludedBy(std::string_view name) const;
  // The same for a walk down a tree (Pattern::TakesItself).
  std::size_t ExcludedItselfBy(std::string_view name, bool folder) const;
  bool HasExcludes() const { return !excludes_.empty(); }

 private:
  std::vector<Pattern> patterns_;
  std::vector<Pattern> excludes_;
};

}  // namespace tzk::glob
