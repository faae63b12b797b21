/*
 * Runs the core's builds, package rewrites and lip file edits for Python. Each function first
 * turns its Python arguments into C++ values, then does the file work with the GIL released, and
 * makes Python objects or raises only once the GIL is back. Rewrites of an existing package go
 * through Rewriting, which opens it and hands it to a lambda. Warnings gathered on the way are
 * returned as tuples when the call succeeds; when it raises, they are dropped.
 */
#include "rewrites.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert.h"

namespace tzk::python {

namespace {

// Collects a rewrite's warnings while it runs, for Python once it is done.
struct Warnings {
  std::vector<Error> list;
  WarningCallback callback() {
    // The callback keeps a pointer to this object, so the Warnings must stay where it is and
    // outlive the options that hold the callback. It runs without the GIL, hence the plain C++
    // list: no Python object may be made here.
    return [this](const Error& error) { list.push_back(error); };
  }
};

// Runs `rewrite` on the package at `path`, opened for it, with the GIL released.
template <typename Rewrite>
auto Rewriting(const std::filesystem::path& path, Rewrite rewrite) {
  // OpenPackage releases the GIL itself and raises if the package can't be opened, in which case
  // rewrite never runs.
  Package package = OpenPackage(path);
  // An optional, so that the result can be built inside the released scope and still be there
  // after it, without needing a default constructor.
  std::optional<decltype(rewrite(package))> done;
  {
    py::gil_scoped_release released;
    done.emplace(rewrite(package));
  }
  // The core's Result goes back unexamined: the caller decides how a failure is raised, and does
  // so with the GIL held.
  return std::move(*done);
}

// (name, file) pairs from a mapping of names to paths.
std::vector<std::pair<std::string, std::filesystem::path>> PairsOf(const py::dict& files) {
  std::vector<std::pair<std::string, std::filesystem::path>> pairs;
  // Keys that differ in Python can give the same name: "a" and b"a" become two pairs named a. Both
  // are passed on, in the dict's order.
  for (const auto& item : files) pairs.emplace_back(NameOf(item.first), PathOf(item.second));
  return pairs;
}

}  // namespace

py::tuple BuildPackage(const py::handle& package, const py::handle& directory,
                       const std::vector<py::object>& exclude) {
  BuildOptions options;
  // Patterns are converted as resource names are, so str or bytes will do and anything else raises
  // TypeError.
  for (const py::object& pattern : exclude) options.excludes.push_back(NameOf(pattern));
  Warnings warnings;
  options.warning = warnings.callback();
  std::filesystem::path target = PathOf(package);
  std::filesystem::path source = PathOf(directory);
  std::optional<Result<BuildResult>> built;
  {
    py::gil_scoped_release released;
    built.emplace(Build(target, source, options));
  }
  // Take may raise, so it has to wait until the GIL is held again, after the block above.
  BuildResult result = Take(std::move(*built));
  return py::make_tuple(result.entries.size(), ListOf(warnings.list));
}

py::list ReplaceResources(const py::handle& package, const py::dict& files,
                          const py::handle& backup, const py::handle& output, bool patch) {
  ReplaceOptions options;
  // None leaves the optional empty, which is how the core is told that no backup or output path
  // was given.
  options.backup = OptionalPathOf(backup);
  options.target = OptionalPathOf(output);
  options.patch = patch;
  Warnings warnings;
  options.warning = warnings.callback();
  std::vector<Replacement> replacements;
  for (auto& [name, file] : PairsOf(files)) replacements.push_back({name, file});
  // The names and paths are all converted before Rewriting opens the package, so a bad argument
  // raises with no file touched. The lambda may capture by reference because it runs before this
  // statement ends.
  Take(Rewriting(PathOf(package),
                 [&](Package& opened) { return Replace(opened, replacements, options); }));
  return ListOf(warnings.list);
}

py::tuple RestoreResources(const py::handle& package, const py::handle& backup) {
  RewriteOptions options;
  Warnings warnings;
  options.warning = warnings.callback();
  std::filesystem::path from = PathOf(backup);
  RestoreResult result = Take(
      Rewriting(PathOf(package), [&](Package& opened) { return Restore(opened, from, options); }));
  // Names the backup has but the package lacks are no failure: they are returned beside the count
  // of those restored.
  py::list absent;
  for (const std::string& name : result.notInPackage) absent.append(Text(name));
  return py::make_tuple(result.restored, absent, ListOf(warnings.list));
}

py::list AddResources(const py::handle& package, const py::dict& files, const py::handle& output,
                      bool replace, const py::handle& backup) {
  AddOptions options;
  options.target = OptionalPathOf(output);
  options.replace = replace;
  options.backup = OptionalPathOf(backup);
  Warnings warnings;
  options.warning = warnings.callback();
  std::vector<Addition> additions;
  for (auto& [name, file] : PairsOf(files)) additions.push_back({name, file});
  Take(
      Rewriting(PathOf(package), [&](Package& opened) { return Add(opened, additions, options); }));
  return ListOf(warnings.list);
}

py::list RemoveResources(const py::handle& package, const std::vector<py::object>& names,
                         const py::handle& output, const py::handle& backup) {
  RemoveOptions options;
  options.target = OptionalPathOf(output);
  options.backup = OptionalPathOf(backup);
  Warnings warnings;
  options.warning = warnings.callback();
  std::vector<std::string> removed;
  // Order and duplicates are kept as given; what a repeated name means is left to Remove.
  for (const py::object& name : names) removed.push_back(NameOf(name));
  Take(Rewriting(PathOf(package),
                 [&](Package& opened) { return Remove(opened, removed, options); }));
  return ListOf(warnings.list);
}

py::list RenameResource(const py::handle& package, const py::handle& from, const py::handle& to,
                        const py::handle& output) {
  RenameOptions options;
  options.target = OptionalPathOf(output);
  Warnings warnings;
  options.warning = warnings.callback();
  // Both names become bytes here, since NameOf needs the GIL and the lambda runs without it.
  std::string old_name = NameOf(from);
  std::string new_name = NameOf(to);
  Take(Rewriting(PathOf(package),
                 [&](Package& opened) { return Rename(opened, old_name, new_name, options); }));
  return ListOf(warnings.list);
}

py::tuple ApplyMod(const py::handle& package, const py::handle& mod, const py::handle& backup,
                   const py::handle& output, bool add) {
  ApplyOptions options;
  options.backup = OptionalPathOf(backup);
  options.target = OptionalPathOf(output);
  options.add = add;
  Warnings warnings;
  options.warning = warnings.callback();
  std::filesystem::path base = PathOf(package);
  std::filesystem::path from = PathOf(mod);
  // The mod is opened before the package and stays open in this frame while Apply reads from it.
  Package opened_mod = OpenPackage(from);
  // Kept as a Result rather than passed straight to Take, so that one kind of failure can be given
  // its own words below.
  Result<ApplyResult> applied =
      Rewriting(base, [&](Package& opened) { return Apply(opened, opened_mod, options); });
  // No name of the mod is the package's: both files are there, and nothing was applied, which
  // the words say as the tool says them.
  if (!applied && applied.error().code == ErrorCode::kNotFound &&
      applied.error().subject == Subject::kResourceFile && applied.error().name.empty()) {
    Raise(applied.error(),
          "no resource of " + base.string() + " is in " + from.string() + "; nothing was applied");
  }
  ApplyResult result = Take(std::move(applied));
  py::list absent;
  for (const std::string& name : result.notInPackage) absent.append(Text(name));
  return py::make_tuple(result.replaced, absent, ListOf(warnings.list));
}

// The plain text (`speaker` false) or the speaker name of the lip file at `path`; None when it
// has none.
py::object ReadLip(const py::handle& path, bool speaker) {
  std::filesystem::path file = PathOf(path);
  std::optional<Result<std::optional<std::string>>> read;
  {
    py::gil_scoped_release released;
    read.emplace(speaker ? lip::ReadSpeakerName(file) : lip::ReadPlainText(file));
  }
  std::optional<std::string> value = Take(std::move(*read));
  // A missing field and an empty one stay apart: the first gives None, the second an empty str.
  if (!value) return py::none();
  return Text(*value);
}

// Sets the field, as the tool does: a file without it is an error (kNotFound, the field its
// name), and stays as it was.
py::list WriteLip(const py::handle& path, bool speaker, const py::handle& value) {
  std::filesystem::path file = PathOf(path);
  std::string bytes = NameOf(value);
  Warnings warnings;
  lip::WriteOptions options;
  options.warning = warnings.callback();
  std::optional<Result<bool>> written;
  {
    py::gil_scoped_release released;
    written.emplace(speaker ? lip::SetSpeakerName(file, bytes, options)
                            : lip::SetText(file, bytes, options));
  }
  // Two outcomes are told apart: a failed Result is raised by Take, while a success holding false
  // means that the field was not there, and the error for that is made here.
  if (!Take(std::move(*written))) {
    Error error;
    error.code = ErrorCode::kNotFound;
    error.step = error.code;
    error.subject = Subject::kLipFile;
    error.path = file.string();
    error.name = speaker ? "speaker_name" : lip::kPlainTextKey;
    // With step equal to code and a name set, this is raised as tzk.Error, not as
    // FileNotFoundError: the file exists, only its field is missing.
    Raise(error);
  }
  return ListOf(warnings.list);
}

}  // namespace tzk::python
