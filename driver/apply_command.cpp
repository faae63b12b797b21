// tzk apply: a mod's contents over the base's resources of the same names, in one rewrite, with a
// backup that tzk restore takes the mod off with; the mod's other names told of, or added.
#include <tzk/platform/output.h>
#include <tzk/tzk.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/path_name.h"
#include "driver/commands.h"
#include "driver/progress.h"
#include "platform/fs.h"

namespace tzk::cli {

namespace {

constexpr const char* kModDirectory =
    "tzk: a mod is a package, not a directory (tzk build makes one of it): %s\n";
constexpr const char* kSameFile = "tzk: the base and the mod are one file: %s\n";
constexpr const char* kLeftOut = "tzk: not in %s, so left out (--add adds it): %s\n";
constexpr const char* kAdded = "tzk: added to %s: %s\n";
constexpr const char* kRemoveFollows =
    "tzk: a restore does not remove the names added; this command does:\n";
constexpr const char* kNothingShared = "tzk: no resource of %s is in %s; nothing was applied\n";
constexpr const char* kUnsafe =
    "tzk: not a name a package may hold (extraction would refuse it), nothing was applied: %s\n";

std::string Shown(const std::string& text) { return platform::Escaped(text); }

// The refusals that need no file opened for writing, each told of in one line.
bool Refused(const ApplyArguments& args) {
  std::error_code error;
  if (std::filesystem::is_directory(PathOfName(args.mod), error)) {
    SayOwn(kModDirectory, Shown(args.mod).c_str());
    return true;
  }
  return false;
}

// What the apply said of a failure: tzk's own line where it has one, else the library's.
void SayApplyFailure(const Error& error, const ApplyArguments& args) {
  if (error.code == ErrorCode::kNotFound && error.subject == Subject::kResourceFile &&
      error.name.empty()) {
    SayOwn(kNothingShared, Shown(args.base).c_str(), Shown(args.mod).c_str());
    return;
  }
  if (error.code == ErrorCode::kUnsafeName) {
    SayOwn(kUnsafe, Shown(error.name).c_str());
    return;
  }
  SayRewrite(error, args.base);
}

// The mod's names the base did not have: left out, or added; the added ones with the command
// line that removes them, on standard output, each word quoted for the shell.
void TellNotInBase(const ApplyArguments& args, const std::vector<std::string>& names) {
  const std::string& written = args.output ? *args.output : args.base;
  for (const std::string& name : names) {
    SayOwn(args.add ? kAdded : kLeftOut, Shown(written).c_str(), Shown(name).c_str());
  }
  if (!args.add || names.empty()) return;
  SayOwn(kRemoveFollows);
  // After "--" a word that begins with "-" is a name, not an option.
  std::string line = "tzk remove -- " + ForShell(written);
  for (const std::string& name : names) line += " " + ForShell(name);
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int Apply(const ApplyArguments& args) {
  if (Refused(args)) return kFailed;
  std::optional<Package> base = OpenPackage(args.base);
  if (!base) return kFailed;
  std::optional<Package> mod = OpenPackage(args.mod);
  if (!mod) return kFailed;
  if (platform::SameFile(args.base, args.mod)) {
    SayOwn(kSameFile, Shown(args.mod).c_str());
    return kFailed;
  }
  Result<ApplyResult> done = ApplyResult{};
  {
    ProgressLine progress;
    ApplyOptions options;
    if (args.output) options.target = PathOfName(*args.output);
    if (args.backup) options.backup = PathOfName(*args.backup);
    options.add = args.add;
    options.patch = args.patch;
    options.progress = progress.Callback();
    options.warning = [&args](const Error& warning) { SayRewrite(warning, args.base); };
    done = tzk::Apply(*base, *mod, options);
    if (!done) SayApplyFailure(done.error(), args);
  }
  if (!done) {
    if (!args.output) HintAtRecover(args.base);
    return kFailed;
  }
  TellNotInBase(args, done.value().notInPackage);
  return kSucceeded;
}

}  // namespace tzk::cli
