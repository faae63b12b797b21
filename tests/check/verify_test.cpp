// The core's Verify: one code a problem, never a line printed.
#include <gtest/gtest.h>
#include <tzk/check.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

// A table of file contents, each written as p.tzk in turn and given to Verify, whose problems are
// reduced to pairs of code and name and compared in order. Path and subject are the same for every
// problem, so the loop checks them and the table omits them. A problem of the package as a whole
// has an empty name.
TEST(CoreVerifyTest, OneCodePerProblem) {
  ScratchDir scratch;
  const std::string shortDirectory =
      "x" + RawRecord({"x", 0, 1}) + "??" + RawTrailer(1, 1);  // records end before the trailer
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // nullopt: no file
    std::vector<std::pair<ErrorCode, std::string>> problems;
  };
  // In the overlap, a covers bytes 0 to 2 and b starts at 2, so the later one is named. In the
  // last case the second entry differs from the first only in case, and the third repeats the
  // first exactly.
  const std::vector<Case> cases = {
      {"sound", RawPackage("xy", {{"x", 0, 1}, {"y", 1, 1}}), {}},
      {"empty", "", {}},
      {"missing", std::nullopt, {{ErrorCode::kNotFound, ""}}},
      {"no package", "abc", {{ErrorCode::kNotAPackage, ""}}},
      {"unusable", RawPackage("x", {{"x", 0, 1}}, 1), {{ErrorCode::kUnusable, ""}}},
      {"records short of the trailer", shortDirectory, {{ErrorCode::kNotWhole, ""}}},
      {"data outside",
       RawPackage("x", {{"far", 0, 5}, {"neg", -1, 1}}),
       {{ErrorCode::kOutOfRange, "far"}, {ErrorCode::kOutOfRange, "neg"}}},
      {"overlap", RawPackage("abcd", {{"a", 0, 3}, {"b", 2, 2}}), {{ErrorCode::kOverlap, "b"}}},
      {"unsafe", RawPackage("x", {{"../x", 0, 1}}), {{ErrorCode::kUnsafeName, "../x"}}},
      {"case only and repeated, notes",
       RawPackage("", {{"A", 0, 0}, {"a", 0, 0}, {"A", 0, 0}}),
       {{ErrorCode::kCaseOnly, "a"}, {ErrorCode::kDuplicateName, "A"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one scratch directory: without this, the missing case would find the file
    // the empty case wrote.
    fs::remove("p.tzk");
    if (c.bytes) WriteFile("p.tzk", *c.bytes);
    CapturedOutput out;
    const std::vector<Problem> problems = Verify("p.tzk");
    EXPECT_EQ(out.text(), "");
    std::vector<std::pair<ErrorCode, std::string>> got;
    for (const Problem& problem : problems) {
      got.emplace_back(problem.code, problem.name);
      EXPECT_EQ(problem.path, "p.tzk");
      EXPECT_EQ(problem.subject, Subject::kPackage);
    }
    EXPECT_EQ(got, c.problems);
  }
}

}  // namespace
}  // namespace tzk::test
