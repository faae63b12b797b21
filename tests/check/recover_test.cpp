// The core's Recover: what it does with what an interrupted rewrite left, never a line printed.
#include <gtest/gtest.h>
#include <tzk/check.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/raw_package.h"
#include "tests/support/seen.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

// Each case starts a fresh scratch directory, writes tmp.tzk, p.tzk or both, calls Recover on
// p.tzk, and compares the result and the bytes then on disk. Only the package's path is passed, so
// Recover has to find tmp.tzk by itself. The table expects a move back when the temporary file is
// whole and the package is not; after a refusal, whatever was written before the call must be
// unchanged.
TEST(CoreRecoverTest, OutcomesAndRefusals) {
  const std::string old = RawPackage("aaaaabbb", {{"a", 0, 5}, {"b", 5, 3}});
  const std::string rewritten = RawPackage("XY", {{"a", 0, 1}, {"b", 1, 1}});
  struct Case {
    const char* what;
    std::optional<std::string> temp;
    std::optional<std::string> package;
    std::optional<Seen> error;  // nullopt: moved back
  };
  // Cut to 5 bytes, rewritten keeps its 2 data bytes but loses the trailer at its end;
  // old.substr(1) keeps the trailer but lacks one data byte.
  const std::vector<Case> cases = {
      {"package gone", old, std::nullopt, std::nullopt},
      {"package partial", old, rewritten.substr(0, 5), std::nullopt},
      {"no temporary file", std::nullopt, rewritten,
       Seen{ErrorCode::kNothingToDo, Subject::kTemporary, "tmp.tzk", ""}},
      {"temporary file not whole", old.substr(1), std::nullopt,
       Seen{ErrorCode::kNotWhole, Subject::kTemporary, "tmp.tzk", ""}},
      {"both whole", old, rewritten, Seen{ErrorCode::kBothWhole, Subject::kPackage, "p.tzk", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    if (c.temp) WriteFile("tmp.tzk", *c.temp);
    if (c.package) WriteFile("p.tzk", *c.package);
    CapturedOutput out;
    const Result<Recovered> recovered = Recover("p.tzk");
    EXPECT_EQ(out.text(), "");
    if (!c.error) {
      ASSERT_TRUE(recovered);
      EXPECT_EQ(recovered.value(), Recovered::kMovedBack);
      // A case without an error must set temp, which is read here unchecked.
      EXPECT_EQ(ReadFile("p.tzk"), *c.temp);
      EXPECT_FALSE(fs::exists("tmp.tzk"));
      continue;
    }
    ASSERT_FALSE(recovered);
    EXPECT_EQ(SeenOf(recovered.error()), *c.error);
    if (c.temp) {
      EXPECT_EQ(ReadFile("tmp.tzk"), *c.temp);
    }
    if (c.package) {
      EXPECT_EQ(ReadFile("p.tzk"), *c.package);
    }
  }
}

}  // namespace
}  // namespace tzk::test
