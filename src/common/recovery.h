// What the rewrites of the package object and of OstraneLip leave in the working directory when
// cut short, and what recovering them found, as tzk::Recover and tzk::lip::Recover tell it.
#pragma once

#include <tzk/error.h>
#include <tzk/recovered.h>

#include <string>

#include "platform/rewrite.h"

namespace tzk {

// The names the package object's rewrites and OstraneLip's move a file aside to, in the working
// directory, while the new file is written at its path; each with a note beside it, named by
// platform::NoteNameFor.
inline constexpr const char* kPackageTemp = "tmp.tzk";
inline constexpr const char* kLipTemp = "liptmp.lip";

}  // namespace tzk

namespace tzk::recover {

// What platform::RecoverAside reported, as Recover tells it; `file` is the Subject of the file
// recovered.
Result<Recovered> FromReport(const platform::RecoverReport& report, const std::string& path,
                             Subject file);

}  // namespace tzk::recover
