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

// Reports come in the order in which Problems gives them, one for each problem.
std::vector<Report> Check(const std::string& packagePath) {
  std::vector<Report> reports;
  for (const tzk::Problem& problem : Problems(packagePath)) {
    reports.push_back(lines::Reported(problem));
  }
  return reports;
}

// An empty list counts as whole, and so does one holding only duplicates, case-only clashes or
// dead bytes.
bool IsWhole(const std::vector<Report>& reports) {
  return std::none_of(reports.begin(), reports.end(), [](const Report& report) {
    return report.kind == Report::Kind::kUnreadable || report.kind == Report::Kind::kNotWhole;
  });
}

std::size_t VerifyPackage(const char* packagePath) {
  const std::vector<Report> reports = Check(packagePath == nullptr ? "" : packagePath);
  std::size_t counted = 0;
  for (const Report& report : reports) {
    // The message is itself the format string and the subject its argument, escaped first because
    // it can hold text taken from the package.
    platform::Print(report.message, platform::Escaped(report.subject).c_str());
    // These three kinds are printed but left out of the result: one kNotWhole report and two
    // kDuplicate ones print three messages and return 1.
    if (report.kind != Report::Kind::kCaseOnly && report.kind != Report::Kind::kDuplicate &&
        report.kind != Report::Kind::kDeadBytes) {
      ++counted;
    }
  }
  return counted;
}

}  // namespace tzk::verify
