// Replacing resources: tzk::Replace, tzk::ReplaceWith, and tzk::Compact, which is a replace of
// nothing. Each says which file each entry takes, for the engine's one edit (edit_file.cpp), or
// for a patch in place (patch_file.cpp).
#include <tzk/edit.h>

#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/error_from.h"
#include "common/path_name.h"
#include "edit/edit_package.h"
#include "edit/engine.h"
#include "format/directory.h"
#include "read/package_state.h"

namespace tzk {

namespace {

using edit::Adopt;
using edit::HooksOf;
using edit::OutOfMemory;
using edit::SourceOf;

// The replacement of each name that a replacement names: the last one given for it. A few names
// are compared with each entry as they are, without hashing every name of the package.
class LastReplacement {
 public:
  explicit LastReplacement(const std::vector<Replacement>& replacements) {
    for (std::size_t i = 0; i < replacements.size(); ++i) map_[replacements[i].name] = i;
    for (const auto& named : map_) few_.push_back({NameMatcher(named.first), named.second});
  }
  // The replacement of `name`, or npos.
  std::size_t Of(std::string_view name) const {
    if (few_.size() > kFew) {
      const auto found = map_.find(name);
      return found == map_.end() ? kNone : found->second;
    }
    for (const auto& named : few_) {
      if (named.first(name)) return named.second;
    }
    return kNone;
  }
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

 private:
  static constexpr std::size_t kFew = 8;
  std::unordered_map<std::string_view, std::size_t> map_;
  std::vector<std::pair<NameMatcher, std::size_t>> few_;
};

// Each entry whose name a replacement names, in entry order, with the file of the last
// replacement of its name; kNotFound for a name no entry has.
Result<std::vector<rewrite::Taking>> FilesByEntry(const Package& package,
                                                  const std::vector<Replacement>& replacements,
                                                  const std::vector<std::string>& files) {
  const auto& state = PackageAccess::Of(package);
  const LastReplacement last(replacements);
  std::vector<bool> used(replacements.size(), false);
  std::vector<rewrite::Taking> byEntry;
  for (std::size_t i = 0; i < state.entries.size(); ++i) {
    const std::size_t found = last.Of(state.entries[i].name);
    if (found == LastReplacement::kNone) continue;
    byEntry.push_back({i, &files[found]});
    used[found] = true;
  }
  for (const Replacement& replacement : replacements) {
    if (!used[last.Of(replacement.name)]) {
      return MakeError(ErrorCode::kNotFound, Subject::kPackage, state.name, replacement.name);
    }
  }
  return byEntry;
}

// The full rewrite of `request`, to `target` or in place; in place, the Package then takes the
// new package.
Result<void> RewriteWhole(Package& package, const rewrite::Source& source,
                          rewrite::ReplaceRequest& request, const RewriteOptions& options,
                          const std::optional<std::filesystem::path>& target,
                          const std::optional<std::filesystem::path>& backup) {
  Result<void> ends = edit::NameEnds(target, backup, &request.target, &request.backup);
  if (!ends) return ends;
  request.holdNewFile = !request.target;
  rewrite::Rewritten done;
  const Result<void> status = rewrite::ReplaceFile(source, request, HooksOf(options), &done);
  if (!status) return status.error();
  if (!request.target) Adopt(package, std::move(done));
  return {};
}

// Each entry `byEntry` lists taking the file it gives it (the others their own contents), the
// files that are `made.file` taking `made.contents`: by a patch, or by the full rewrite.
Result<void> ReplaceByEntry(Package& package, const rewrite::Source& source,
                            std::vector<rewrite::Taking> byEntry, const ReplaceOptions& options,
                            const rewrite::MadeContents& made) {
  if (options.patch) return edit::Patch(package, source, std::move(byEntry), options, made);
  rewrite::ReplaceRequest request;
  request.taking = std::move(byEntry);
  request.made = made;
  return RewriteWhole(package, source, request, options, options.target, options.backup);
}

}  // namespace

Result<void> Replace(Package& package, const std::vector<Replacement>& replacements,
                     const ReplaceOptions& options) try {
  Result<rewrite::Source> source = SourceOf(package);
  if (!source) return source.error();
  std::vector<std::string> files;
  for (const Replacement& replacement : replacements) {
    Result<std::string> file = NameFor(replacement.file, Subject::kResourceFile);
    if (!file) return file.error();
    files.push_back(std::move(file.value()));
  }
  Result<std::vector<rewrite::Taking>> byEntry = FilesByEntry(package, replacements, files);
  if (!byEntry) return byEntry.error();
  return ReplaceByEntry(package, source.value(), std::move(byEntry).value(), options, {});
} catch (const std::bad_alloc&) {
  return OutOfMemory(package);
}

Result<void> ReplaceWith(Package& package, std::string_view name, const Contents& contents,
                         const ReplaceOptions& options) try {
  Result<rewrite::Source> source = SourceOf(package);
  if (!source) return source.error();
  const std::string resource(name);
  if (contents.size < 0 || !contents.write) {
    return MakeError(ErrorCode::kOther, Subject::kResourceFile, resource, resource);
  }
  // Every entry of the name is marked with `resource`, which stands for the contents.
  const std::vector<Entry>& entries = *source.value().entries;
  std::vector<rewrite::Taking> byEntry;
  const NameMatcher matches(resource);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (matches(entries[i].name)) byEntry.push_back({i, &resource});
  }
  if (byEntry.empty()) {
    return MakeError(ErrorCode::kNotFound, Subject::kPackage, source.value().path, resource);
  }
  return ReplaceByEntry(package, source.value(), std::move(byEntry), options,
                        rewrite::MadeContents{&resource, &contents});
} catch (const std::bad_alloc&) {
  return OutOfMemory(package);
}

Result<void> Compact(Package& package, const CompactOptions& options) try {
  Result<rewrite::Source> source = SourceOf(package);
  if (!source) return source.error();
  rewrite::ReplaceRequest request;  // no entry takes a file: each keeps its own contents
  return RewriteWhole(package, source.value(), request, options, options.target, std::nullopt);
} catch (const std::bad_alloc&) {
  return OutOfMemory(package);
}

}  // namespace tzk
