// Names on Windows: what the system code page cannot hold is never taken for a look-alike, and
// the path forms Windows users type reach the directory they name.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/support/support.h"

#ifdef _WIN32
#include "platform/fs.h"
#endif

namespace tzk::test {
namespace {

#ifdef _WIN32

// Whether the system code page holds `name` exactly, and its form there.
bool Exact(const std::wstring& name, std::string* narrow) {
  return platform::ToCodePage(name, narrow);
}

// A fullwidth reverse solidus (U+FF3C) is a legal character in a name, and "best fit" turns it
// into "\": a folder and a file named with it would lead the build out of the tree. A name with
// a letter the code page lacks ("Ł") would become another file's name ("L").
TEST(WindowsNamesTest, NamesOutsideTheCodePageAreLeftOutNeverTakenForLookAlikes) {
  ScratchDir scratch;
  WriteFile("outside.txt", "OUTSIDE");
  WriteFile("outside/p1.txt", "OUTSIDE");
  const fs::path src = "src";
  struct File {
    std::wstring name;
    std::string bytes;
  };
  const File files[] = {
      {L"..\uFF3Coutside.txt", "inside, a name with a fullwidth backslash"},
      {L"..\uFF3Coutside\\p1.txt", "inside, in a folder with a fullwidth backslash"},
      {L"\u0141.txt", "L with stroke"},
      {L"L.txt", "plain L"},
      {L"ok.txt", "ok"},
  };
  std::vector<std::string> expected;  // what `tzk list` prints, in any order
  std::set<std::wstring> inexact;     // the entries of src/ left out, each with one warning
  for (const File& f : files) {
    fs::create_directories((src / f.name).parent_path());
    WriteFile(src / f.name, f.bytes);
    std::string narrow;
    const std::wstring top = f.name.substr(0, f.name.find(L'\\'));
    if (Exact(top, &narrow)) {
      std::string whole;
      Exact(f.name, &whole);
      for (char& c : whole) c = c == '\\' ? '/' : c;
      expected.push_back(whole);
    } else {
      inexact.insert(top);
    }
  }
  const RunResult build = RunProgram(TZK_PATH, {"build", "w.tzk", "src"});
  EXPECT_EQ(build.exitCode, inexact.empty() ? 0 : 1) << build.error;
  int warned = 0;
  for (const std::string& line : Lines(build.error)) {
    warned += line.find("Warning: Name has no exact form in the system code page, left out: ") !=
              std::string::npos;
  }
  // A folder is left out whole: one line for it, none for the files inside.
  EXPECT_EQ(warned, static_cast<int>(inexact.size())) << build.error;

  std::vector<std::string> listed = Lines(RunProgram(TZK_PATH, {"list", "w.tzk"}).output);
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  ASSERT_EQ(RunProgram(TZK_PATH, {"extract", "w.tzk", "out"}).exitCode, 0);
  for (const auto& [name, bytes] : TreeContents("out")) {
    EXPECT_NE(bytes, "OUTSIDE") << name << " holds a file from outside the tree";
  }
}

// An argument is read as Windows keeps it. One the code page cannot hold exactly is refused
// rather than passed on as a look-alike; one it can hold works as any other.
TEST(WindowsNamesTest, ArgumentsOutsideTheCodePageAreRefused) {
  ScratchDir scratch;
  WriteFile("data/a.txt", "a");
  for (const std::wstring& name :
       {std::wstring(L"\u0141\u00f3d\u017a \u65e5.tzk"), std::wstring(L"a\uFF02 b.tzk"),
        std::wstring(L"caf\u00e9.tzk")}) {
    std::string narrow;
    const bool exact = Exact(name, &narrow);
    SCOPED_TRACE(narrow);
    const RunResult tzk = RunProgramWide(TZK_PATH, {L"build", name, L"data"});
    const RunResult builder = RunProgramWide(TZKBUILDER_PATH, {name, L"data"});
    if (exact) {
      EXPECT_EQ(tzk.exitCode, 0) << tzk.output << tzk.error;
      EXPECT_EQ(builder.exitCode, 0) << builder.output;
      EXPECT_TRUE(fs::exists(fs::path(name)));
    } else {
      EXPECT_EQ(tzk.exitCode, 2);
      EXPECT_NE(tzk.error.find("argument has no exact form in the system code page"),
                std::string::npos)
          << tzk.error;
      EXPECT_EQ(builder.exitCode, 2);
      EXPECT_NE(builder.output.find("Argument has no exact form in the system code page"),
                std::string::npos)
          << builder.output;
    }
  }
  std::vector<std::string> made;
  for (const auto& e : fs::directory_iterator(".")) {
    if (e.path().extension() == ".tzk") made.push_back(e.path().filename().u8string());
  }
  std::string narrow;
  EXPECT_EQ(made.size(), Exact(L"caf\u00e9.tzk", &narrow) ? 1u : 0u);
}

// The "\\?\" form, with and without a trailing separator, and a drive with no path after it
// (that drive's current directory, here the working directory) name the directory they should.
TEST(WindowsNamesTest, LongAndDriveRelativeFormsReachTheirDirectory) {
  ScratchDir scratch;
  WriteFile("here/a.txt", "alpha");
  WriteFile("here/sub/b.txt", "bravo");
  const std::string full = fs::absolute("here").make_preferred().string();
  const std::vector<std::string> expected = {"a.txt", "sub/b.txt"};
  for (const std::string& dir : {"\\\\?\\" + full, "\\\\?\\" + full + "\\"}) {
    SCOPED_TRACE(dir);
    const RunResult build = RunProgram(TZK_PATH, {"build", "long.tzk", dir});
    EXPECT_EQ(build.exitCode, 0) << build.output;
    EXPECT_EQ(Lines(RunProgram(TZK_PATH, {"list", "long.tzk"}).output), expected);
  }
  const std::string drive = fs::current_path().string().substr(0, 2);
  ASSERT_EQ(drive[1], ':');
  fs::current_path("here");
  const RunResult build = RunProgram(TZK_PATH, {"build", "..\\drive.tzk", drive});
  EXPECT_EQ(build.exitCode, 0) << build.output;
  EXPECT_EQ(Lines(RunProgram(TZK_PATH, {"list", "..\\drive.tzk"}).output), expected);
  fs::current_path("..");
  fs::create_directory("there");
  fs::current_path("there");
  const RunResult extract = RunProgram(TZK_PATH, {"extract", "..\\drive.tzk", drive});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  fs::current_path("..");
  EXPECT_EQ(ReadFile("there/sub/b.txt"), "bravo");
}

#else

TEST(WindowsNamesTest, NamesOutsideTheCodePageAreLeftOutNeverTakenForLookAlikes) {
  GTEST_SKIP() << "the system code page is a Windows matter";
}

#endif

}  // namespace
}  // namespace tzk::test
