// Applying a mod: every resource whose name the mod has takes the mod's contents, read from the
// mod's own open file as they are written, and with `add` the mod's other names go in too; all in
// the one edit the other rewrites make (edit_file.cpp), or in a patch in place (patch_file.cpp).
#include <tzk/edit.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/error_from.h"
#include "common/path_name.h"
#include "edit/edit_package.h"
#include "edit/engine.h"
#include "edit/plan.h"
#include "read/package_state.h"

namespace tzk {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// How much of a mod's resource is read at once.
constexpr std::size_t kReadPiece = 64 * 1024;

// Which of the mod's items go in, and where.
struct Plan {
  std::vector<const Entry*> taken;   // the mod's items whose contents go in, once each
  std::vector<std::size_t> byEntry;  // for each entry of the package: its item in `taken`, or kNone
  std::vector<std::size_t> added;    // with `add`: the item in `taken` of each name added
  ApplyResult result;
};

// The first item of each of the mod's names is the one that counts, as Find gives it.
Plan PlanApply(const Package& package, const Package& mod, bool add) {
  const std::vector<Entry>& items = mod.Entries();
  std::unordered_map<std::string_view, std::size_t> firstOf;
  firstOf.reserve(items.size());
  for (std::size_t j = 0; j < items.size(); ++j) firstOf.emplace(items[j].name.view(), j);
  std::vector<std::size_t> slot(items.size(), kNone);
  Plan plan;
  const std::vector<Entry>& entries = package.Entries();
  plan.byEntry.assign(entries.size(), kNone);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto found = firstOf.find(entries[i].name.view());
    if (found == firstOf.end()) continue;
    std::size_t& k = slot[found->second];
    if (k == kNone) {
      k = plan.taken.size();
      plan.taken.push_back(&items[found->second]);
    }
    plan.byEntry[i] = k;
    ++plan.result.replaced;
  }
  for (std::size_t j = 0; j < items.size(); ++j) {
    if (slot[j] != kNone || firstOf[items[j].name.view()] != j) continue;
    plan.result.notInPackage.push_back(items[j].name.str());
    if (!add) continue;
    slot[j] = plan.taken.size();
    plan.taken.push_back(&items[j]);
    plan.added.push_back(slot[j]);
  }
  return plan;
}

// A read of the mod that failed, told of as the mod's (the package is the one rewritten).
Error AboutMod(Error error) {
  error.subject = Subject::kResourceFile;
  return error;
}

// The bytes of the mod's `item`, read through the mod's open file as they are written.
Contents ContentsOf(const Package& mod, const Entry& item) {
  Contents contents;
  contents.size = item.size;
  contents.write = [&mod, &item](const ContentSink& sink) -> Result<void> {
    std::vector<char> buffer(std::min<std::size_t>(item.size, kReadPiece));
    std::uint64_t offset = 0;
    while (offset < item.size) {
      Result<std::size_t> got = mod.ReadAt(item, offset, buffer.data(), buffer.size());
      if (!got) return AboutMod(got.error());
      if (got.value() == 0) {
        return MakeError(ErrorCode::kReadError, Subject::kResourceFile, PackageAccess::Of(mod).name,
                         item.name.str());
      }
      if (!sink(buffer.data(), got.value())) {
        return MakeError(ErrorCode::kWriteError, Subject::kTarget, {});
      }
      offset += got.value();
    }
    return {};
  };
  return contents;
}

// The mod is neither the package nor any file the rewrite writes.
Result<void> CheckMod(const Package& package, const Package& mod, const ApplyOptions& options) {
  const auto& modState = PackageAccess::Of(mod);
  if (!modState.file.IsOpen()) {
    return MakeError(ErrorCode::kNoFile, Subject::kResourceFile, modState.name);
  }
  if (modState.id == PackageAccess::Of(package).id) {
    return MakeError(ErrorCode::kSameFile, Subject::kResourceFile, modState.name);
  }
  std::optional<std::string> target;
  std::optional<std::string> backup;
  Result<void> ends = edit::NameEnds(options.target, options.backup, &target, &backup);
  if (!ends) return ends;
  std::vector<rewrite::Named> written;
  if (target) written.push_back({*target, Subject::kTarget});
  if (backup) written.push_back({*backup, Subject::kBackup});
  return rewrite::CheckNotWritten({{modState.name, Subject::kResourceFile}}, written);
}

// The names to add, each checked as an added name is.
Result<void> CheckAdded(const Package& package, const Plan& plan) {
  for (const std::string& name : plan.result.notInPackage) {
    if (std::optional<Error> refused = edit::RefuseNew(package, name, false)) return *refused;
  }
  return {};
}

// The whole rewrite: every entry a step, the replaced ones saved, the added ones at the end.
Result<void> RewriteWhole(Package& package, const Plan& plan, const std::vector<Contents>& contents,
                          const ApplyOptions& options) {
  rewrite::EditRequest request;
  Result<void> ends =
      edit::NameEnds(options.target, options.backup, &request.target, &request.backup);
  if (!ends) return ends;
  request.pieces = edit::EveryEntry(package);
  for (rewrite::Piece& piece : request.pieces) {
    const std::size_t k = plan.byEntry[piece.entry];
    if (k == kNone) continue;
    piece.contents = &contents[k];
    piece.saved = request.backup.has_value();
  }
  for (std::size_t a = 0; a < plan.added.size(); ++a) {
    rewrite::Piece added;
    added.name = &plan.result.notInPackage[a];
    added.contents = &contents[plan.added[a]];
    request.pieces.push_back(added);
  }
  return edit::Run(package, request, options);
}

// A patch in place: each replaced entry marked by the string that stands for its contents.
Result<void> PatchInPlace(Package& package, const Plan& plan, const std::vector<Contents>& contents,
                          const ApplyOptions& options) {
  Result<rewrite::Source> source = edit::SourceOf(package);
  if (!source) return source.error();
  const std::vector<std::string> markers(contents.size());
  std::vector<rewrite::Taking> byEntry;
  for (std::size_t i = 0; i < plan.byEntry.size(); ++i) {
    if (plan.byEntry[i] != kNone) byEntry.push_back({i, &markers[plan.byEntry[i]]});
  }
  ReplaceOptions replace;
  replace.progress = options.progress;
  replace.warning = options.warning;
  replace.target = options.target;
  replace.backup = options.backup;
  replace.patch = true;
  return edit::Patch(package, source.value(), std::move(byEntry), replace,
                     rewrite::MadeContents{markers.data(), contents.data(), contents.size()});
}

}  // namespace

Result<ApplyResult> Apply(Package& package, const Package& mod, const ApplyOptions& options) try {
  Result<rewrite::Source> source = edit::SourceOf(package);
  if (!source) return source.error();
  Result<void> checked = CheckMod(package, mod, options);
  if (!checked) return checked.error();
  if (options.patch && options.target) {
    return MakeError(ErrorCode::kOther, Subject::kTarget, options.target->string());
  }
  if (options.patch && options.add) {
    return MakeError(ErrorCode::kOther, Subject::kPackage, source.value().path);
  }
  Plan plan = PlanApply(package, mod, options.add);
  if (plan.taken.empty()) {
    return MakeError(ErrorCode::kNotFound, Subject::kResourceFile, PackageAccess::Of(mod).name);
  }
  if (options.add) {
    Result<void> names = CheckAdded(package, plan);
    if (!names) return names.error();
  }
  std::vector<Contents> contents;
  contents.reserve(plan.taken.size());
  for (const Entry* item : plan.taken) contents.push_back(ContentsOf(mod, *item));
  Result<void> done = options.patch ? PatchInPlace(package, plan, contents, options)
                                    : RewriteWhole(package, plan, contents, options);
  if (!done) return done.error();
  return std::move(plan.result);
} catch (const std::bad_alloc&) {
  return edit::OutOfMemory(package);
}

}  // namespace tzk
