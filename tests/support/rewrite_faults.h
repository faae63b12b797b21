// What the fault sweeps of the core's rewrites in place check after each run, whatever rewrite
// it was.
#pragma once

#include <gtest/gtest.h>
#include <tzk/error.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/fault.h"
#include "tests/support/support.h"

namespace tzk::test {

// The warnings of a rewrite that succeeded all the same are the failures that did not matter:
// the flush of a directory after a move into it (kWriteError), or, where the package had to move
// aside for the new one (Windows), the deletion of the old one (kNotRemoved), which is left
// whole as `old` and is removed here.
inline void ExpectOnlyHarmlessWarnings(const std::vector<Error>& warnings, const std::string& old) {
  for (const Error& warning : warnings) {
    if (warning.code == ErrorCode::kNotRemoved && warning.subject == Subject::kTemporary) {
      EXPECT_TRUE(ReadFile(warning.path) == old);
      std::error_code ignored;
      fs::remove(warning.path, ignored);
    } else {
      EXPECT_EQ(warning.code, ErrorCode::kWriteError);
    }
  }
}

// After a rewrite in place of "p.tzk" with a backup to `backup` failed at `point` with `error`:
// a backup stands only when the one move after it, of the new package over the old, failed, and
// then holds what the package still holds (`holdsIt` checks it); nothing is left staged beside
// the package.
inline void ExpectBackupOnlyBeforeTheLastMove(const platform::fault::FaultPoint& point,
                                              const Error& error, const std::string& backup,
                                              const std::function<void()>& holdsIt) {
  if (platform::fault::MovesIntoPlace(point.op) && error.subject == Subject::kTarget &&
      fs::exists(backup)) {
    holdsIt();
  } else {
    EXPECT_FALSE(fs::exists(backup));
  }
  EXPECT_EQ(StagedBeside("p.tzk"), 0u);
}

}  // namespace tzk::test
