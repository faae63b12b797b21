// tzk replace, compact, restore, add, remove and rename: the names are checked against the package
// first, each one that would not do told of, and nothing is done unless all are fine; then the
// core rewrites the package, in place or to a target.
#include <tzk/platform/output.h>
#include <tzk/tzk.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "build/tree_walk.h"
#include "common/error_from.h"
#include "common/path_name.h"
#include "driver/commands.h"
#include "driver/excludes.h"
#include "driver/progress.h"
#include "edit/add_found.h"
#include "format/directory.h"
#include "platform/fs.h"

namespace tzk::cli {

namespace {

constexpr const char* kRestoredNothing =
    "tzk: the backup names no resource of %s; nothing was restored\n";
constexpr const char* kNotRestored = "tzk: not in %s, so not restored: %s\n";
constexpr const char* kAlreadyIn = "tzk: already in %s: %s (use --replace to replace it)\n";
constexpr const char* kNameInPackage = "tzk: already in %s: %s\n";
constexpr const char* kNotIn = "tzk: not in %s: %s\n";
constexpr const char* kUnsafe =
    "tzk: not a name a package may hold (extraction would refuse it): %s\n";
constexpr const char* kTwice = "tzk: name given twice: %s\n";
constexpr const char* kTooLong = "tzk: name too long for a package (65536 bytes at most): %s\n";
constexpr const char* kTooLongBelow =
    "tzk: name in the package would be too long, nothing was added: %s\n";
constexpr const char* kNothingBelow = "tzk: no file below %s; nothing was added\n";
constexpr const char* kDirectoryUnreadable =
    "tzk: directory cannot be read, nothing was added: %s\n";
constexpr const char* kNotRegular = "tzk: not a regular file, nothing was added: %s\n";
constexpr const char* kInexact =
    "tzk: name has no exact form in the system code page, nothing was added: %s\n";
constexpr const char* kForeignLink =
    "tzk: link leads out of the directory and belongs to another user, nothing was added: %s\n";
constexpr const char* kLinkUnfollowed = "tzk: link cannot be followed, nothing was added: %s\n";
constexpr const char* kCannotOpen = "tzk: file cannot be opened, nothing was added: %s\n";
constexpr const char* kOwnLeftOut = "tzk: %s itself, so left out: %s\n";

std::string Shown(const std::string& text) { return platform::Escaped(text); }

// Whether each of `names` is the name of a resource, from one pass over the directory: a Find of
// each would order a million names by name from the second lookup on. A few names are compared
// with each entry; more are looked up in a table.
std::vector<bool> Known(const Package& package, const std::vector<std::string_view>& names) {
  std::vector<bool> known(names.size(), false);
  constexpr std::size_t kFew = 8;
  if (names.size() <= kFew) {
    const std::vector<NameMatcher> few(names.begin(), names.end());
    for (const Entry& entry : package.Entries()) {
      for (std::size_t i = 0; i < few.size(); ++i) {
        if (few[i](entry.name.view())) known[i] = true;
      }
    }
    return known;
  }
  std::unordered_map<std::string_view, std::vector<std::size_t>> many;
  for (std::size_t i = 0; i < names.size(); ++i) many[names[i]].push_back(i);
  for (const Entry& entry : package.Entries()) {
    const auto found = many.find(entry.name.view());
    if (found == many.end()) continue;
    for (const std::size_t i : found->second) known[i] = true;
  }
  return known;
}

// What an edit says of a failure: tzk's own line for a name refused, else the library's line
// and the system's reason.
void SayEditFailure(const Error& error, const std::string& package) {
  const std::string name = Shown(error.name);
  switch (error.code) {
    case ErrorCode::kExists:
      SayOwn(kNameInPackage, Shown(package).c_str(), name.c_str());
      return;
    case ErrorCode::kUnsafeName:
      SayOwn(kUnsafe, name.c_str());
      return;
    case ErrorCode::kDuplicateName:
      SayOwn(kTwice, name.c_str());
      return;
    case ErrorCode::kTooLong:
      SayOwn(kTooLong, name.c_str());
      return;
    case ErrorCode::kNotFound:
      if (error.subject == Subject::kPackage && !error.name.empty()) {
        SayOwn(kNotIn, Shown(package).c_str(), name.c_str());
        return;
      }
      break;
    default:
      break;
  }
  SayRewrite(error, package);
}

// Runs `edit` with a progress line and the warnings said as they come; says why it failed.
template <typename Options, typename Edit>
int RunEdit(const std::string& package, const std::optional<std::string>& output, Options options,
            const Edit& edit) {
  Result<void> done;
  {
    ProgressLine progress;
    if (output) options.target = PathOfName(*output);
    options.progress = progress.Callback();
    options.warning = [&package](const Error& warning) { SayRewrite(warning, package); };
    done = edit(options);
    if (!done) SayEditFailure(done.error(), package);
  }
  if (!done && !output) HintAtRecover(package);
  return done ? kSucceeded : kFailed;
}

// Every regular file below a directory, named as a build names it, with the identity of the file
// the walk found, which the add checks each file against as it opens it by its path. The files
// the add itself reads and writes (OwnFile), where the directory holds them, are left out, each
// told of.
class DirectoryAdditions : public walk::Visitor {
 public:
  DirectoryAdditions(std::string root, std::string prefix, std::vector<OwnFile> own,
                     std::size_t excludes)
      : root_(std::move(root)),
        prefix_(std::move(prefix)),
        own_(std::move(own)),
        excludedBy_(excludes, 0) {}

  bool File(const std::string& relDir, const std::string& name, const walk::Place& place) override {
    const std::string below = relDir.empty() ? name : relDir + "/" + name;
    platform::File file;
    platform::FileId id;
    if (!place.Open(&file) || !file.Id(&id)) {
      const Error why =
          ErrorFrom(ErrorCode::kOpenError, Subject::kResourceFile, root_ + "/" + below);
      SayOwn(kCannotOpen, Shown(why.path).c_str());
      SayReason(why);
      whole_ = false;
      return true;
    }
    if (const OwnFile* mine = OwnOf(id, place)) {
      SayOwn(kOwnLeftOut, mine->what, Shown(root_ + "/" + below).c_str());
      return true;
    }
    additions_.push_back(
        {prefix_.empty() ? below : prefix_ + "/" + below, PathOfName(root_ + "/" + below)});
    identities_.push_back(id);
    return true;
  }
  void LeftOut(const Error& why) override {
    const char* line = why.code == ErrorCode::kLink          ? kForeignLink
                       : why.subject == Subject::kDirectory  ? kDirectoryUnreadable
                       : why.code == ErrorCode::kNotRegular  ? kNotRegular
                       : why.code == ErrorCode::kTooLong     ? kTooLongBelow
                       : why.code == ErrorCode::kInexactName ? kInexact
                                                             : kLinkUnfollowed;
    SayOwn(line, Shown(why.path).c_str());
    SayReason(why);
    whole_ = false;
  }
  void Excluded(const walk::Exclusion& what) override {
    ++excludedBy_[what.by];
    SayExcluded(what.name, what.folder);
  }
  bool whole() const { return whole_; }
  const std::vector<int>& excludedBy() const { return excludedBy_; }
  std::vector<Addition>& additions() { return additions_; }
  std::vector<platform::FileId>& identities() { return identities_; }

 private:
  std::string root_;
  std::string prefix_;
  // The file of `own_` that the file `id` found at `place` is, if any.
  const OwnFile* OwnOf(const platform::FileId& id, const walk::Place& place) const {
    for (const OwnFile& mine : own_) {
      if (mine.id != id) continue;
      if (!mine.place) return &mine;
      platform::FileId directory;
      if (place.dir->Id(&directory) && directory == mine.place->directory &&
          platform::ComparedName(place.name) == mine.place->name) {
        return &mine;
      }
    }
    return nullptr;
  }

  std::vector<OwnFile> own_;
  std::vector<Addition> additions_;
  std::vector<platform::FileId> identities_;
  std::vector<int> excludedBy_;  // by exclude, what it was the first to leave out
  bool whole_ = true;
};

}  // namespace

std::vector<OwnFile> OwnFiles(const std::string& package, const std::optional<std::string>& target,
                              const std::optional<std::string>& backup) {
  std::vector<OwnFile> own;
  platform::FileId id;
  if (platform::GetFileId(package, &id)) own.push_back({"the package", id, std::nullopt});
  const std::pair<const char*, const std::optional<std::string>*> written[] = {
      {"the target", &target}, {"the backup", &backup}};
  for (const auto& [what, path] : written) {
    platform::PathInfo info;
    platform::EntryPlace place;
    if (!*path || !platform::LookAt(**path, &info) || info.kind != platform::PathKind::kRegular ||
        !platform::EntryPlaceOf(**path, &place)) {
      continue;
    }
    own.push_back({what, info.id, std::move(place)});
  }
  return own;
}

std::optional<std::vector<Addition>> AdditionsBelow(const std::string& dir, std::string prefix,
                                                    std::vector<OwnFile> own, bool followLinks,
                                                    const std::vector<std::string>& excludes,
                                                    std::vector<platform::FileId>* identities) {
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  const std::string root = platform::ResolveDriveRelative(dir);
  walk::Tree tree;
  if (dir.empty() || !walk::OpenTree(root, &tree)) {
    const Error error = dir.empty()
                            ? MakeError(ErrorCode::kNotFound, Subject::kSourceDirectory, dir)
                            : ErrorFrom(ErrorCode::kReadError, Subject::kSourceDirectory, dir);
    SayOwn(kDirectoryUnreadable, Shown(dir).c_str());
    SayReason(error);
    return std::nullopt;
  }
  DirectoryAdditions found(root, prefix, std::move(own), excludes.size());
  const glob::Filter filter(NameFilter{{}, excludes});
  walk::Walk(tree, found, walk::Options{{}, followLinks, &filter});
  SayUnusedExcludes(excludes, found.excludedBy());
  if (!found.whole()) return std::nullopt;
  if (found.additions().empty()) {
    SayOwn(kNothingBelow, Shown(dir).c_str());
    return std::nullopt;
  }
  *identities = std::move(found.identities());
  return std::move(found.additions());
}

int Replace(const std::string& package, const std::vector<std::string>& pairs,
            const std::optional<std::string>& output, const std::optional<std::string>& backup,
            bool patch) {
  std::optional<Package> opened = OpenPackage(package);
  if (!opened) return kFailed;
  std::vector<Replacement> replacements;
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    replacements.push_back({pairs[i], PathOfName(pairs[i + 1])});
  }
  // All or nothing: the replace checks every name before it touches a file, and fails on the
  // first it does not know; each unknown name is then told of, found in one more pass over the
  // directory, which a replace that goes ahead does not pay for.
  const auto unknownNames = [&] {
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) names.push_back(pairs[i]);
    const std::vector<bool> known = Known(*opened, names);
    std::vector<std::size_t> unknown;
    for (std::size_t i = 0; i < known.size(); ++i) {
      if (!known[i]) unknown.push_back(2 * i);
    }
    return unknown;
  };
  Result<void> done;
  std::vector<std::size_t> unknown;
  {
    ProgressLine progress;
    ReplaceOptions options;
    if (output) options.target = PathOfName(*output);
    if (backup) options.backup = PathOfName(*backup);
    options.patch = patch;
    options.progress = progress.Callback();
    options.warning = [&package](const Error& warning) { SayRewrite(warning, package); };
    done = tzk::Replace(*opened, replacements, options);
    if (!done) unknown = unknownNames();
    if (!done && unknown.empty()) SayRewrite(done.error(), package);
  }
  for (const std::size_t i : unknown) lines::SayUnknownName(pairs[i].c_str());
  if (!unknown.empty()) return kFailed;
  if (!done && !output) HintAtRecover(package);
  return StatusOf(static_cast<bool>(done));
}

int Compact(const std::string& package, const std::optional<std::string>& output) {
  std::optional<Package> opened = OpenPackage(package);
  if (!opened) return kFailed;
  Result<void> done;
  {
    ProgressLine progress;
    CompactOptions options;
    if (output) options.target = PathOfName(*output);
    options.progress = progress.Callback();
    options.warning = [&package](const Error& warning) { SayRewrite(warning, package); };
    done = tzk::Compact(*opened, options);
    if (!done) SayRewrite(done.error(), package);
  }
  if (!done && !output) HintAtRecover(package);
  return StatusOf(static_cast<bool>(done));
}

// Whether the backup at `backup` names a resource of `package`; true when it cannot be opened
// here, Restore then saying why.
int Restore(const std::string& package, const std::string& backup) {
  std::optional<Package> opened = OpenPackage(package);
  if (!opened) return kFailed;
  Result<RestoreResult> done = RestoreResult{};
  {
    ProgressLine progress;
    RewriteOptions options;
    options.progress = progress.Callback();
    options.warning = [&package](const Error& warning) { SayRewrite(warning, package); };
    done = tzk::Restore(*opened, PathOfName(backup), options);
    if (!done) SayRewrite(done.error(), package);
  }
  if (!done) HintAtRecover(package);
  // The library takes a backup of other resources for one with nothing to do; a user who gave
  // the wrong backup, or the wrong package, hears of it.
  if (done && done.value().restored == 0) {
    SayOwn(kRestoredNothing, package.c_str());
    return kFailed;
  }
  // Restore refills the names the package has; what was removed since is told of.
  if (!done) return kFailed;
  for (const std::string& name : done.value().notInPackage) {
    SayOwn(kNotRestored, package.c_str(), platform::Escaped(name).c_str());
  }
  return StatusOf(done.value().notInPackage.empty());
}

int Add(const AddArguments& args) {
  std::optional<Package> opened = OpenPackage(args.package);
  if (!opened) return kFailed;
  std::vector<Addition> additions;
  std::vector<platform::FileId> identities;  // of the files found below --dir
  if (args.dir) {
    std::optional<std::vector<Addition>> below =
        AdditionsBelow(*args.dir, args.prefix, OwnFiles(args.package, args.output, args.backup),
                       args.followLinks, args.excludes, &identities);
    if (!below) return kFailed;
    additions = std::move(*below);
  }
  for (std::size_t i = 0; i + 1 < args.pairs.size(); i += 2) {
    additions.push_back({args.pairs[i], PathOfName(args.pairs[i + 1])});
  }
  // All or nothing: each name the package has is told of.
  bool anyThere = false;
  for (const Addition& addition : additions) {
    if (args.replace || opened->Find(addition.name) == nullptr) continue;
    SayOwn(kAlreadyIn, Shown(args.package).c_str(), Shown(addition.name).c_str());
    anyThere = true;
  }
  if (anyThere) return kFailed;
  AddOptions options;
  options.replace = args.replace;
  if (args.backup) options.backup = PathOfName(*args.backup);
  return RunEdit(args.package, args.output, options, [&](const AddOptions& chosen) {
    return args.dir ? edit::AddFound(*opened, additions, identities, chosen)
                    : tzk::Add(*opened, additions, chosen);
  });
}

int Remove(const std::string& package, const std::vector<std::string>& names,
           const std::optional<std::string>& output, const std::optional<std::string>& backup) {
  std::optional<Package> opened = OpenPackage(package);
  if (!opened) return kFailed;
  bool allThere = true;
  for (const std::string& name : names) {
    if (opened->Find(name) != nullptr) continue;
    SayOwn(kNotIn, Shown(package).c_str(), Shown(name).c_str());
    allThere = false;
  }
  if (!allThere) return kFailed;
  RemoveOptions options;
  if (backup) options.backup = PathOfName(*backup);
  return RunEdit(package, output, options,
                 [&](const RemoveOptions& chosen) { return tzk::Remove(*opened, names, chosen); });
}

int Rename(const std::string& package, const std::string& from, const std::string& to,
           const std::optional<std::string>& output) {
  std::optional<Package> opened = OpenPackage(package);
  if (!opened) return kFailed;
  return RunEdit(package, output, RenameOptions{}, [&](const RenameOptions& chosen) {
    return tzk::Rename(*opened, from, to, chosen);
  });
}

}  // namespace tzk::cli
