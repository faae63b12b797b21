// Which names a pattern selects and an exclude leaves out: globs over the last component or the
// whole name, substrings or whole components otherwise, the ASCII letters in any case; and
// NameFilter's patterns and excludes together.
#include "format/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace tzk::test {
namespace {

TEST(GlobTest, PatternsMatchNames) {
  constexpr glob::Use S = glob::Use::kSelect;   // as a PATTERN
  constexpr glob::Use X = glob::Use::kExclude;  // as an --exclude
  const struct {
    glob::Use use;
    std::string pattern;
    std::string name;
    bool takes;
  } cases[] = {
      // Without "*", "?" or "[", a PATTERN: the name holds it, in any case, "/" and all.
      {S, "", "anything", true},
      {S, "", "", true},
      {S, "door", "sounds/Door.wav", true},
      {S, "S/D", "sounds/door.wav", true},
      {S, "doors", "sounds/door.wav", false},
      {S, "sounds/", "sounds/door.wav", true},
      {S, "/door", "door.wav", false},
      // Substrings where a shift could pass over a match: repeated bytes, a match at the very
      // end, one found only after a partial match, a pattern longer than the name.
      {S, "aab", "aaab", true},
      {S, "WAV", "sounds/door.wav", true},
      {S, "abab", "abaabab", true},
      {S, "door.wav2", "door.wav", false},
      {S, "d0999/r000999999.dat", "d0999/r000999998.dat", false},
      // Without glob characters, an exclude: a whole component, at any depth, and what is below
      // it; not a part of one.
      {X, "log", "log", true},
      {X, "log", "a/log", true},
      {X, "log", "log/x", true},
      {X, "log", "a/log/b/c", true},
      {X, "LOG", "Log/x", true},
      {X, "log", "dialog/intro.txt", false},
      {X, "log", "catalog.cfg", false},
      {X, "log", "logs/run.log", false},
      {X, "log", "a/b.log", false},
      // With a "/" inside or at the start, from the top: the name, or the folders it starts with.
      {X, "sounds/old", "sounds/old", true},
      {X, "sounds/old", "sounds/old/bell.wav", true},
      {X, "sounds/old", "sounds/older/bell.wav", false},
      {X, "sounds/old", "x/sounds/old/bell.wav", false},
      {X, "/log", "log/x", true},
      {X, "/log", "a/log", false},
      // With a "/" at the end, a folder: what is below it, never a file of that name.
      {X, "log/", "a/log/x", true},
      {X, "log/", "a/log", false},
      {X, "/log/", "log/x", true},
      {X, "/log/", "a/log/x", false},
      // Empty, or "/" alone, an exclude takes nothing.
      {X, "", "a", false},
      {X, "/", "a/b", false},
      // A glob without "/": the last component, at any depth.
      {S, "*.wav", "door.wav", true},
      {S, "*.wav", "sounds/deep/x.wav", true},
      {S, "*.wav", "door.wav.bak", false},
      {S, "*.wav", "x.wav/readme.txt", false},
      {S, "d?or.wav", "sounds/door.wav", true},
      {S, "d?or.wav", "dor.wav", false},
      {S, "*", "", true},
      {S, "*", "a/b", true},
      {S, "?", "", false},
      {S, "a?b", "a/b", false},
      {S, "s**v", "sounds/old/door.wav", false},
      {S, "d**v", "sounds/old/door.wav", true},
      {S, "**", "a/b/c", true},
      // As an exclude, a folder it takes leaves out what is below it.
      {X, "*.tex", "maps/deep/wall.tex", true},
      {X, "*.tmp", "x.tmp/a", true},
      {X, "*.tmp", "a/x.tmp/b/c", true},
      {X, "*.tmp", "x.tmp.txt", false},
      {X, "snd?", "snd1/a.wav", true},
      {X, "snd?", "snd/a.wav", false},
      // A glob with a "/" is over the whole name; "*" and "?" never cross a "/", "**" does.
      {S, "sounds/*", "sounds/door.wav", true},
      {S, "sounds/*", "sounds/", true},
      {S, "sounds/*", "sounds", false},
      {S, "sounds/*", "sounds/old/door.wav", false},
      {S, "sounds/*", "x/sounds/door.wav", false},
      {S, "sounds/**", "sounds/old/door.wav", true},
      {S, "a***b/c", "a/x/b/c", true},
      {X, "sounds/*", "sounds/old/door.wav", true},
      {X, "sounds/*", "x/sounds/door.wav", false},
      {X, "tmp/**", "tmp/x.txt", true},
      {X, "tmp/**", "tmp", false},
      {X, "tmp/**", "keep/tmp/y.txt", false},
      {X, "**/tmp/**", "keep/tmp/y.txt", true},
      {X, "tmp/**/", "tmp/x.txt", false},  // the folders below tmp, not the files in it
      // A name is taken for the path it is extracted to, "\\" a separator as "/".
      {S, "door*", "sounds\\door.wav", true},
      {S, "sounds*", "sounds\\door.wav", false},
      {S, "sounds/*", "sounds\\door.wav", true},
      {S, "/*.txt", "log\\run.txt", false},
      {S, "sounds/door", "sounds\\door.wav", true},
      {X, "log", "log\\run.txt", true},
      {X, "sounds/", "sounds//door.wav", true},
      {X, "tmp/**/", "tmp/old/x.txt", true},
      // "**/" also stands for no directory at all, where it starts a component.
      {S, "**/*.wav", "a.wav", true},
      {S, "**/*.wav", "x/y/a.wav", true},
      {S, "**/*.wav", "x/y/a.lip", false},
      {S, "x/**/a.wav", "x/a.wav", true},
      {S, "x/**/a.wav", "x/y/z/a.wav", true},
      {S, "x/**/a.wav", "xa.wav", false},
      {S, "a**/b", "ab", false},
      {S, "a**/b", "a/c/b", true},
      {S, "**/**/a", "a", true},
      // A "/" at the start anchors a glob at the top; one at the end takes folders alone, and
      // so the names below them.
      {S, "/*.cfg", "level.cfg", true},
      {S, "/*.cfg", "levels/a.cfg", false},
      {X, "/*.cfg", "levels/a.cfg", false},
      {S, "snd*/", "snd1/a.wav", true},
      {S, "snd*/", "x/snd2/b/c.wav", true},
      {S, "snd*/", "snd1", false},
      {S, "/snd*/", "x/snd2/c.wav", false},
      {S, "**/", "", false},
      {S, "**/", "a/b", true},
      // Sets, ranges and their negation; never a "/".
      {S, "[abc].txt", "b.txt", true},
      {S, "[abc].txt", "d.txt", false},
      {S, "level[0-9].cfg", "level7.cfg", true},
      {S, "level[0-9].cfg", "levelx.cfg", false},
      {S, "[!x]y", "ay", true},
      {S, "[!x]y", "xy", false},
      {S, "[^x]y", "xy", false},
      {S, "[!x]y", "/y", false},
      {S, "a[/]b", "a/b", false},
      {S, "[]]", "]", true},
      {S, "[!]]", "]", false},
      {S, "[!]]", "a", true},
      {S, "[a-]", "-", true},
      {S, "[-a]", "-", true},
      {S, "[z-a]", "m", false},
      // A "[" without its "]" is a byte like any other.
      {S, "a[b", "a[b", true},
      {S, "a[b*", "a[bcd", true},
      {S, "[", "[", true},
      {S, "[]", "[]", true},
      {S, "[!]", "[!]", true},
      {S, "[*]", "*", true},
      {S, "[*]", "a", false},
      // The ASCII letters in any case, in sets and ranges too; other bytes as they are.
      {S, "*.WAV", "door.wav", true},
      {S, "SOUNDS/**", "Sounds/Door.wav", true},
      {X, "*.BAK", "sub/b.bak", true},
      {S, "[A-C]x", "bx", true},
      {S, "[a-c]x", "BX", true},
      {S, "[!a]x", "Ax", false},
      {S, "\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},
      {S, "\xC3\x89*", "\xC3\xA9t\xC3\xA9", false},
      {X, "\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.use == S ? "pattern" : "exclude") + " \"" + c.pattern +
                 "\", name \"" + c.name + "\"");
    EXPECT_EQ(glob::Pattern(c.pattern, c.use).Matches(c.name), c.takes);
  }
}

// What a walk asks of an exclude, folder by folder, is what it takes of the names below.
TEST(GlobTest, AWalkMeetsWhatAnExcludeTakes) {
  const struct {
    std::string exclude;
    std::string name;
    bool folder;
    bool takes;
  } cases[] = {
      {"log", "a/log", true, true},        {"log", "a/log", false, true},
      {"log/", "a/log", false, false},     {"log/", "a/log", true, true},
      {"tmp/**", "tmp", true, true},       {"tmp/**", "tmp", false, false},
      {"*.tex", "a/b.tex", false, true},   {"sounds/old", "sounds/old", true, true},
      {"sounds/*", "sounds", true, false}, {"tmp/**/", "tmp", true, false},
      {"tmp/**/", "tmp/old", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exclude + " " + c.name + (c.folder ? " (folder)" : ""));
    EXPECT_EQ(glob::Pattern(c.exclude, glob::Use::kExclude).TakesItself(c.name, c.folder), c.takes);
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
      {{{"door"}, {"OL"}}, "sounds/old/door.wav", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.filter.Selects(c.name), c.selects);
    EXPECT_EQ(glob::Filter(c.filter).Selects(c.name), c.selects);
  }
}

}  // namespace
}  // namespace tzk::test
