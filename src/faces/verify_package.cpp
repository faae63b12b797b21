// verify::VerifyPackage and verify::Check: the core's checks (check/verify.h), each problem with
// the line the package object's library says for it (faces/lines.h).
#include <tzk/package/verify.h>
#include <tzk/platform/output.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "check/verify.h"
#include "faces/lines.h"

namespace tzk::verify {

std::vector<Problem> Check(const std::string& packagePath) {
  std::vector<Problem> described;
  for (const tzk::Problem& problem : Problems(packagePath)) {
    described.push_back(lines::Reported(problem));
  }
  return described;
}

bool IsWhole(const std::vector<Problem>& problems) {
  return std::none_of(problems.begin(), problems.end(), [](const Problem& problem) {
    return problem.kind == Problem::Kind::kUnreadable || problem.kind == Problem::Kind::kNotWhole;
  });
}

std::size_t VerifyPackage(const char* packagePath) {
  const std::vector<Problem> problems = Check(packagePath == nullptr ? "" : packagePath);
  std::size_t counted = 0;
  for (const Problem& problem : problems) {
    platform::Print(problem.message, platform::Escaped(problem.subject).c_str());
    if (problem.kind != Problem::Kind::kCaseOnly && problem.kind != Problem::Kind::kDuplicate &&
        problem.kind != Problem::Kind::kDeadBytes) {
      ++counted;
    }
  }
  return counted;
}

}  // namespace tzk::verify
