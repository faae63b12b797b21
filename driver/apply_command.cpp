// tzk apply: a mod's contents over the base's resources of the same names, in one rewrite, with a
// backup that tzk restore takes the mod off with; the mod's other names told of, or added. The
// mod is a package, or a directory of loose files as a build would pack them.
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
#include "edit/add_found.h"
#include "platform/fs.h"

namespace tzk::cli {

namespace {

constexpr const char* kTreePatch =
    "tzk: a patch takes a mod that is a package, not a directory: %s\n";
constexpr const char* kTreeWritten = "tzk: the mod's directory would be written over: %s\n";
constexpr const char* kSameFile = "tzk: the base and the mod are one file: %s\n";
constexpr const char* kLeftOut = "tzk: not in %s, so left out (--add adds it): %s\n";
constexpr const char* kAdded = "tzk: added to %s: %s\n";
constexpr const char* kRemoveFollows =
    "tzk: a restore does not remove the names added; this command does:\n";
constexpr const char* kNothingShared = "tzk: no resource of %s is in %s; nothing was applied\n";
constexpr const char* kUnsafe =
    "tzk: not a name a package may hold (extraction would refuse it), nothing was applied: %s\n";

std::string Shown(const std::string& text) { return platform::Escaped(text); }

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

// Runs `apply` with a progress line and the warnings said as they come; says why it failed.
template <typename Run>
bool RunApply(const ApplyArguments& args, const Run& apply) {
  Result<void> done;
  {
    ProgressLine progress;
    ApplyOptions options;
    if (args.output) options.target = PathOfName(*args.output);
    if (args.backup) options.backup = PathOfName(*args.backup);
    options.add = args.add;
    options.patch = args.patch;
    options.progress = progress.Callback();
    options.warning = [&args](const Error& warning) { SayRewrite(warning, args.base); };
    done = apply(options);
    if (!done) SayApplyFailure(done.error(), args);
  }
  if (!done && !args.output) HintAtRecover(args.base);
  return static_cast<bool>(done);
}

// A mod of loose files: every regular file below the directory, named as a build names it, as
// tzk add --dir --replace takes them, each checked to be the file the walk found as it is read;
// those whose names the base does not have only with --add. One rewrite, as for a package.
int ApplyTree(const ApplyArguments& args, Package& base) {
  if (args.patch) {
    SayOwn(kTreePatch, Shown(args.mod).c_str());
    return kFailed;
  }
  for (const std::optional<std::string>& written : {args.output, args.backup}) {
    if (written && platform::SameFile(*written, args.mod)) {
      SayOwn(kTreeWritten, Shown(*written).c_str());
      return kFailed;
    }
  }
  std::vector<platform::FileId> found;
  std::optional<std::vector<Addition>> below =
      AdditionsBelow(args.mod, {}, OwnFiles(args.base, args.output, args.backup),
                     /*followLinks=*/false, {}, &found);
  if (!below) return kFailed;
  std::vector<Addition> taken;
  std::vector<platform::FileId> identities;
  std::vector<std::string> notInBase;
  for (std::size_t i = 0; i < below->size(); ++i) {
    Addition& file = (*below)[i];
    const bool inBase = base.Find(file.name) != nullptr;
    if (!inBase) notInBase.push_back(file.name);
    if (!inBase && !args.add) continue;
    taken.push_back(std::move(file));
    identities.push_back(found[i]);
  }
  if (taken.empty()) {
    SayOwn(kNothingShared, Shown(args.base).c_str(), Shown(args.mod).c_str());
    return kFailed;
  }
  const bool done = RunApply(args, [&](const ApplyOptions& options) {
    AddOptions add;
    add.progress = options.progress;
    add.warning = options.warning;
    add.target = options.target;
    add.backup = options.backup;
    add.replace = true;
    return edit::AddFound(base, taken, identities, add);
  });
  if (!done) return kFailed;
  TellNotInBase(args, notInBase);
  return kSucceeded;
}

}  // namespace

int Apply(const ApplyArguments& args) {
  std::optional<Package> base = OpenPackage(args.base);
  if (!base) return kFailed;
  std::error_code error;
  if (std::filesystem::is_directory(PathOfName(args.mod), error)) return ApplyTree(args, *base);
  std::optional<Package> mod = OpenPackage(args.mod);
  if (!mod) return kFailed;
  if (platform::SameFile(args.base, args.mod)) {
    SayOwn(kSameFile, Shown(args.mod).c_str());
    return kFailed;
  }
  std::vector<std::string> notInBase;
  const bool done = RunApply(args, [&](const ApplyOptions& options) -> Result<void> {
    Result<ApplyResult> applied = tzk::Apply(*base, *mod, options);
    if (!applied) return applied.error();
    notInBase = std::move(applied.value().notInPackage);
    return {};
  });
  if (!done) return kFailed;
  TellNotInBase(args, notInBase);
  return kSucceeded;
}

}  // namespace tzk::cli
