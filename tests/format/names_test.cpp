// Resource names as paths below a destination (format/names.h).
#include "format/names.h"

#include <gtest/gtest.h>

#include "platform/fs.h"

namespace tzk::test {
namespace {

using names::Rules;

TEST(NamesTest, SafeNames) {
  const struct {
    std::string name;
    bool posix;
    bool windows;
  } cases[] = {
      {"a.txt", true, true},
      {"sounds/door.wav", true, true},
      {"textures/set.v2/wall.tex", true, true},
      {".cfg", true, true},
      {"a..b/...x", true, true},
      {"a//b", true, true},
      {"a\\b", true, true},
      {"", false, false},
      {"/etc/passwd", false, false},
      {"\\windows", false, false},
      {"\\\\server\\share\\x", false, false},
      {"sub/", false, false},
      {"sub\\", false, false},
      {".", false, false},
      {"..", false, false},
      {"../x", false, false},
      {"a/../../x", false, false},
      {"a\\..\\..\\x", false, false},
      {"a/./b", false, false},
      {"a/..", false, false},
      {"a//./b", false, false},
      // Dots that do not make a whole component "." or "..".
      {".hidden", true, true},
      {"..a/.b/c..d", true, true},
      {"...", true, false},
      {"a/.../b", true, false},
      // ":" is a character like any other on POSIX systems; on Windows a drive or a stream.
      {"C:x", true, false},
      {"c:\\x", true, false},
      {"a.txt:stream", true, false},
      {"a/b:c/d", true, false},
      {"Locale::gettext.3pm.gz", true, false},
      {":", true, false},
      // Windows refuses these characters anywhere in a name, and the control bytes 1-31.
      {"a<b", true, false},
      {"a>b", true, false},
      {"say \"hi\".txt", true, false},
      {"a|b", true, false},
      {"what?.txt", true, false},
      {"dir/*.tex", true, false},
      {"tab\there", true, false},
      {"\x01", true, false},
      {"dir\x1F/x", true, false},
      {"line\nend", true, false},
      {"del\x7F", true, true},  // DEL is a character like any other there
      {"[x]{y}#%&'!@^~`=+,;", true, true},
      {std::string("ok\0/../x", 8), false, false},
      {std::string("..\0", 3), false, false},
      // Windows opens these as devices, with or without an extension.
      {"CON", true, false},
      {"con.txt", true, false},
      {"Nul.tar.gz", true, false},
      {"aux ", true, false},
      {"PRN .log", true, false},
      {"COM1", true, false},
      {"lpt9.dat", true, false},
      {"dir/com3/x", true, false},
      {"x/LPT1", true, false},
      {"conin$", true, false},
      {"CONOUT$.txt", true, false},
      {"COM\xB9", true, false},      // COM with a superscript one, in code page 1252
      {"lpt\xB2.log", true, false},  // and two
      {"LPT\xB3", true, false},      // and three
      {"COM\xC2\xB9", true, false},  // the same in UTF-8
      {"com\xC2\xB3.x", true, false},
      {"COM\xB4", true, true},  // an acute accent: no device
      {"COM\xC2\xB4", true, true},
      {"CONIN", true, true},
      {"CONSOLE", true, true},
      {"COM0", true, true},
      {"COM10", true, true},
      {"LPT", true, true},
      {"xcon", true, true},
      {"con_x.txt", true, true},
      // Windows drops trailing dots and spaces: "a." would be written as "a", ".. " as "..".
      {"a.", true, false},
      {"dir./x", true, false},
      {"... ", true, false},
      {".. /x", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names::IsSafe(c.name, Rules::kPosix), c.posix);
    EXPECT_EQ(names::IsSafe(c.name, Rules::kWindows), c.windows);
  }
}

TEST(NamesTest, ComponentsAndJoins) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(names::Components("a/b\\c"), (V{"a", "b", "c"}));
  EXPECT_EQ(names::Components("a//b\\/\\c"), (V{"a", "b", "c"}));
  EXPECT_EQ(names::Components("a"), (V{"a"}));
  EXPECT_EQ(names::LastComponent("a/b\\c.txt"), "c.txt");
  EXPECT_EQ(names::LastComponent("a\\b/c.txt"), "c.txt");
  EXPECT_EQ(names::LastComponent("c.txt"), "c.txt");
  const std::string sep = platform::JoinPath("", "");  // the platform's separator
  EXPECT_EQ(names::JoinBelow("out", "a//b\\c"), "out" + sep + "a" + sep + "b" + sep + "c");
}

}  // namespace
}  // namespace tzk::test
