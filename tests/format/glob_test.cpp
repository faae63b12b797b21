// Which names a pattern selects: globs over the whole name, substrings otherwise, the ASCII
// letters in any case; and NameFilter's patterns and excludes together.
#include "format/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace tzk::test {
namespace {

TEST(GlobTest, PatternsMatchNames) {
  const struct {
    std::string pattern;
    std::string name;
    bool matches;
  } cases[] = {
      // Without "*", "?" or "[": the name holds the pattern, in any case.
      {"", "anything", true},
      {"", "", true},
      {"door", "sounds/Door.wav", true},
      {"S/D", "sounds/door.wav", true},
      {"doors", "sounds/door.wav", false},
      // Substrings where a shift could pass over a match: repeated bytes, a match at the very
      // end, one found only after a partial match, a pattern longer than the name.
      {"aab", "aaab", true},
      {"WAV", "sounds/door.wav", true},
      {"abab", "abaabab", true},
      {"door.wav2", "door.wav", false},
      {"d0999/r000999999.dat", "d0999/r000999998.dat", false},
      // A glob is over the whole name.
      {"*.wav", "door.wav", true},
      {"*.wav", "door.wav.bak", false},
      {"door", "door", true},
      {"d?or.wav", "door.wav", true},
      {"d?or.wav", "dor.wav", false},
      {"*", "", true},
      {"?", "", false},
      {"sounds/*", "sounds/door.wav", true},
      {"sounds/*", "sounds/", true},
      {"sounds/*", "sounds", false},
      // "*" and "?" never cross a "/"; "**" does.
      {"*.wav", "sounds/door.wav", false},
      {"sounds/*", "sounds/old/door.wav", false},
      {"a?b", "a/b", false},
      {"sounds/**", "sounds/old/door.wav", true},
      {"**", "a/b/c", true},
      {"s**v", "sounds/old/door.wav", true},
      {"a***b", "a/x/b", true},
      // "**/" also stands for no directory at all, where it starts a component.
      {"**/*.wav", "a.wav", true},
      {"**/*.wav", "x/y/a.wav", true},
      {"**/*.wav", "x/y/a.lip", false},
      {"x/**/a.wav", "x/a.wav", true},
      {"x/**/a.wav", "x/y/z/a.wav", true},
      {"x/**/a.wav", "xa.wav", false},
      {"a**/b", "ab", false},
      {"a**/b", "a/c/b", true},
      {"**/", "", true},
      {"**/**/a", "a", true},
      // Sets, ranges and their negation; never a "/".
      {"[abc].txt", "b.txt", true},
      {"[abc].txt", "d.txt", false},
      {"level[0-9].cfg", "level7.cfg", true},
      {"level[0-9].cfg", "levelx.cfg", false},
      {"[!x]y", "ay", true},
      {"[!x]y", "xy", false},
      {"[^x]y", "xy", false},
      {"[!x]y", "/y", false},
      {"a[/]b", "a/b", false},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[!]]", "a", true},
      {"[a-]", "-", true},
      {"[-a]", "-", true},
      {"[z-a]", "m", false},
      // A "[" without its "]" is a byte like any other.
      {"a[b", "a[b", true},
      {"a[b*", "a[bcd", true},
      {"[", "[", true},
      {"[]", "[]", true},
      {"[!]", "[!]", true},
      {"[*]", "*", true},
      {"[*]", "a", false},
      // The ASCII letters in any case, in sets and ranges too; other bytes as they are.
      {"*.WAV", "door.wav", true},
      {"SOUNDS/**", "Sounds/Door.wav", true},
      {"[A-C]x", "bx", true},
      {"[a-c]x", "BX", true},
      {"[!a]x", "Ax", false},
      {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},
      {"\xC3\x89*", "\xC3\xA9t\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("pattern \"" + c.pattern + "\", name \"" + c.name + "\"");
    EXPECT_EQ(glob::Pattern(c.pattern).Matches(c.name), c.matches);
  }
}

// Each token is one pass over the name: a pattern that a backtracking matcher takes
// exponentially long over is answered at once.
TEST(GlobTest, ManyStarsOnALongNameAreNoBacktracking) {
  const std::string name(10000, 'a');
  std::string pattern;
  for (int i = 0; i < 100; ++i) pattern += "*a";
  EXPECT_TRUE(glob::Pattern(pattern).Matches(name));
  EXPECT_FALSE(glob::Pattern(pattern + "b").Matches(name));
  EXPECT_FALSE(glob::Pattern(pattern + "**b").Matches(name));
  EXPECT_TRUE(glob::Pattern("**" + pattern + "**").Matches(name + "/" + name));
}

TEST(GlobTest, FilterTakesAnyPatternAndNoExclude) {
  const struct {
    NameFilter filter;
    std::string name;
    bool selects;
  } cases[] = {
      {{}, "anything", true},
      {{{"*.wav", "*.cfg"}, {}}, "level.cfg", true},
      {{{"*.wav", "*.cfg"}, {}}, "readme.txt", false},
      {{{}, {"*.txt"}}, "readme.txt", false},
      {{{}, {"*.txt"}}, "level.cfg", true},
      {{{"**"}, {"textures/**", "*.cfg"}}, "textures/walls/brick.tex", false},
      {{{"**"}, {"textures/**", "*.cfg"}}, "sounds/door.wav", true},
      {{{"door"}, {"OLD"}}, "sounds/old/door.wav", false},
      {{{"door"}, {"OLD"}}, "sounds/door.wav", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.filter.Selects(c.name), c.selects);
    EXPECT_EQ(glob::Filter(c.filter).Selects(c.name), c.selects);
  }
}

}  // namespace
}  // namespace tzk::test
