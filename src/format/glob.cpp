#include "format/glob.h"

#include <algorithm>
#include <utility>

#include "format/names.h"
#include "platform/fs.h"

namespace tzk::glob {

using platform::AsciiUpper;

namespace {

std::size_t Folded(char c) { return static_cast<unsigned char>(AsciiUpper(c)); }

}  // namespace

bool IsGlob(std::string_view pattern) {
  return pattern.find_first_of("*?[") != std::string_view::npos;
}

Pattern::Pattern(std::string_view pattern, Use use) : use_(use) {
  bool glob = IsGlob(pattern);
  if (!glob && use == Use::kSelect) {
    folded_.assign(pattern.begin(), pattern.end());
    for (char& c : folded_) c = AsciiUpper(c);
    // Horspool's shifts, by folded byte: how far the pattern may move on when the byte under its
    // last one is that byte. A name of the pattern's length is then mostly told apart by a byte
    // or two from its end.
    skip_.assign(256, folded_.size());
    for (std::size_t i = 0; i + 1 < folded_.size(); ++i)
      skip_[Folded(folded_[i])] = folded_.size() - 1 - i;
    return;
  }
  // A path, as a .gitignore line reads: a "/" at the start anchors it at the top, one at the end
  // makes it take folders alone, and one inside anchors it too.
  if (!pattern.empty() && pattern.front() == '/') {
    anchored_ = true;
    pattern.remove_prefix(1);
  }
  if (!pattern.empty() && pattern.back() == '/') {
    folderOnly_ = true;
    pattern.remove_suffix(1);
  }
  if (pattern.find('/') != std::string_view::npos) anchored_ = true;
  // An exclude of everything below a folder ("tmp/**") is one of the folder ("tmp/"), which a
  // walk then need not go into. Not so one of the folders below it ("tmp/**/"): the files right
  // in the folder stay.
  constexpr std::string_view kBelow = "/**";
  if (use == Use::kExclude && !folderOnly_ && pattern.size() > kBelow.size() &&
      pattern.substr(pattern.size() - kBelow.size()) == kBelow) {
    folderOnly_ = true;
    pattern.remove_suffix(kBelow.size());
    glob = IsGlob(pattern);
  }
  if (!glob) {
    form_ = Form::kWord;
    folded_.assign(pattern.begin(), pattern.end());
    for (char& c : folded_) c = AsciiUpper(c);
    return;
  }
  form_ = Form::kGlob;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '*') {
      std::size_t end = i;
      while (end < pattern.size() && pattern[end] == '*') ++end;
      const bool startsComponent = i == 0 || pattern[i - 1] == '/';
      if (end - i == 1) {
        tokens_.push_back({Kind::kRun});
      } else if (startsComponent && end < pattern.size() && pattern[end] == '/') {
        tokens_.push_back({Kind::kDirectories});
        ++end;  // the "/" is the token's
      } else {
        tokens_.push_back({Kind::kAnything});
      }
      i = end;
    } else if (c == '?') {
      tokens_.push_back({Kind::kAnyByte});
      ++i;
    } else if (const std::size_t past = c == '[' ? ReadSet(pattern, i) : i; past != i) {
      i = past;
    } else {
      tokens_.push_back({Kind::kByte, AsciiUpper(c)});
      ++i;
    }
  }
}

std::size_t Pattern::ReadSet(std::string_view pattern, std::size_t at) {
  Set set;
  std::size_t j = at + 1;
  if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) {
    set.negated = true;
    ++j;
  }
  const std::size_t first = j;
  while (j < pattern.size()) {
    const char c = pattern[j];
    if (c == ']' && j != first) {
      tokens_.push_back({Kind::kSet, 0, sets_.size()});
      sets_.push_back(set);
      return j + 1;
    }
    if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
      const auto low = static_cast<unsigned char>(c);
      const auto high = static_cast<unsigned char>(pattern[j + 2]);
      for (unsigned byte = low; byte <= high; ++byte) {
        set.holds.set(Folded(static_cast<char>(byte)));
      }
      j += 3;
    } else {
      set.holds.set(Folded(c));
      ++j;
    }
  }
  return at;  // no "]": the "[" is a byte like any other
}

bool Pattern::HoldsFolded(std::string_view name) const {
  const std::size_t m = folded_.size();
  for (std::size_t at = 0; at + m <= name.size();) {
    std::size_t k = m;
    while (k > 0 && AsciiUpper(name[at + k - 1]) == folded_[k - 1]) --k;
    if (k == 0) return true;
    at += skip_[Folded(name[at + m - 1])];
  }
  return false;
}

// can[i] says whether the tokens so far match the first i bytes of the name; each token makes
// the row for the tokens up to it from the row before, in one pass over the name.
bool Pattern::Lengths(std::string_view name, std::vector<char>& can) const {
  const std::size_t n = name.size();
  can.assign(n + 1, 0);
  std::vector<char> next(n + 1, 0);
  can[0] = 1;
  for (const Token& token : tokens_) {
    bool any = false;
    // Only the runs match no byte at all.
    const bool run = token.kind == Kind::kRun || token.kind == Kind::kAnything ||
                     token.kind == Kind::kDirectories;
    next[0] = run ? can[0] : 0;
    bool reached = false;  // kDirectories: whether the row before matched up to some byte
    for (std::size_t i = 1; i <= n; ++i) {
      const char c = name[i - 1];
      bool match = false;
      switch (token.kind) {
        case Kind::kByte:
          match = can[i - 1] && AsciiUpper(c) == token.byte;
          break;
        case Kind::kAnyByte:
          match = can[i - 1] && c != '/';
          break;
        case Kind::kSet: {
          const Set& set = sets_[token.set];
          match = can[i - 1] && c != '/' && set.holds.test(Folded(c)) != set.negated;
          break;
        }
        case Kind::kRun:
          match = can[i] || (next[i - 1] && c != '/');
          break;
        case Kind::kAnything:
          match = can[i] || next[i - 1];
          break;
        case Kind::kDirectories:
          reached = reached || can[i - 1];
          match = can[i] || (reached && c == '/');
          break;
      }
      next[i] = match;
      any = any || match;
    }
    if (!any && !next[0]) return false;
    std::swap(can, next);
  }
  return true;
}

bool Pattern::TakesAll(std::string_view subject) const {
  if (form_ == Form::kWord) {
    if (subject.size() != folded_.size()) return false;
    for (std::size_t i = 0; i < subject.size(); ++i) {
      if (AsciiUpper(subject[i]) != folded_[i]) return false;
    }
    return true;
  }
  std::vector<char> can;
  return Lengths(subject, can) && can[subject.size()] != 0;
}

bool Pattern::TakesItself(std::string_view name, bool folder) const {
  if (form_ == Form::kSubstring) return folded_.empty() || HoldsFolded(name);
  if (folderOnly_ && !folder) return false;
  if (form_ == Form::kWord && folded_.empty()) return false;  // "" or "/" takes nothing
  if (anchored_) return TakesAll(name);
  const std::size_t slash = name.rfind('/');
  return TakesAll(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

bool Pattern::TakesOrIsBelow(std::string_view name, bool itself) const {
  if (form_ == Form::kWord && folded_.empty()) return false;
  itself = itself && !folderOnly_;
  if (!anchored_) {
    // Each component in turn: the folders', and the last, the name's own.
    std::size_t begin = 0;
    for (;;) {
      const std::size_t slash = name.find('/', begin);
      if (slash == std::string_view::npos) {
        return itself && TakesAll(name.substr(begin));
      }
      if (TakesAll(name.substr(begin, slash - begin))) return true;
      begin = slash + 1;
    }
  }
  if (form_ == Form::kWord) {
    // The name, or the folder at its start, is the word.
    const std::size_t m = folded_.size();
    if (m > name.size() || (m < name.size() && name[m] != '/')) return false;
    if (m == name.size() && !itself) return false;
    return TakesAll(name.substr(0, m));
  }
  // One pass over the name says which of its starts the glob takes: the folders' (each up to a
  // "/") and the whole name.
  std::vector<char> can;
  if (!Lengths(name, can)) return false;
  for (std::size_t k = 0; k < name.size(); ++k) {
    if (name[k] == '/' && can[k]) return true;
  }
  return itself && can[name.size()] != 0;
}

bool Pattern::Matches(std::string_view name) const {
  // A name is taken for the path it is extracted to: "sounds\\door.wav" and "sounds//door.wav"
  // are "sounds/door.wav".
  if (name.find('\\') != std::string_view::npos || name.find("//") != std::string_view::npos) {
    return Matches(names::PathOf(name));
  }
  if (form_ == Form::kSubstring) return folded_.empty() || HoldsFolded(name);
  if (use_ == Use::kSelect && !folderOnly_) return TakesItself(name, /*folder=*/false);
  return TakesOrIsBelow(name, /*itself=*/use_ == Use::kExclude);
}

Filter::Filter(const NameFilter& filter) {
  for (const std::string& pattern : filter.patterns) patterns_.emplace_back(pattern);
  for (const std::string& exclude : filter.excludes) excludes_.emplace_back(exclude, Use::kExclude);
}

bool Filter::Selects(std::string_view name) const {
  return Chosen(name) && ExcludedBy(name) == kNone;
}

bool Filter::Chosen(std::string_view name) const {
  return patterns_.empty() ||
         std::any_of(patterns_.begin(), patterns_.end(),
                     [name](const Pattern& pattern) { return pattern.Matches(name); });
}

std::size_t Filter::ExcludedBy(std::string_view name) const {
  for (std::size_t i = 0; i < excludes_.size(); ++i) {
    if (excludes_[i].Matches(name)) return i;
  }
  return kNone;
}

std::size_t Filter::ExcludedItselfBy(std::string_view name, bool folder) const {
  for (std::size_t i = 0; i < excludes_.size(); ++i) {
    if (excludes_[i].TakesItself(name, folder)) return i;
  }
  return kNone;
}

}  // namespace tzk::glob

namespace tzk {

bool NameFilter::Selects(std::string_view name) const { return glob::Filter(*this).Selects(name); }

}  // namespace tzk
