/*
 * Filters names through compiled patterns and excludes, and words the messages about what was left
 * out. Choose runs each entry through a Selection, whose tally grows with each excluded name. The
 * unused excludes are read from that tally, so they are reported after the loop.
 */
#include "driver/excludes.h"

#include <tzk/platform/output.h>

#include "driver/commands.h"
#include "driver/progress.h"

namespace tzk::cli {

namespace {

constexpr const char* kLeftOutNothing = "tzk: --exclude left out nothing: %s\n";

std::string Counted(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// One zero count per exclude, so an index from ExcludedBy also fits by_ and excludes_.
Selection::Selection(const NameFilter& filter)
    : compiled_(filter), excludes_(filter.excludes), by_(filter.excludes.size(), 0) {}

bool Selection::Takes(std::string_view name) {
  // A name the filter does not choose returns before the tally, so an exclude matching only such
  // names still counts as unused.
  if (!compiled_.Chosen(name)) return false;
  const std::size_t by = compiled_.ExcludedBy(name);
  if (by == glob::Filter::kNone) return true;
  ++by_[by];
  SayExcluded(name, /*folder=*/false);
  return false;
}

void Selection::SayUnused() const { SayUnusedExcludes(excludes_, by_); }

std::vector<const Entry*> Choose(const Package& package, const NameFilter& filter, bool all) {
  Selection selection(filter);
  std::vector<const Entry*> found;
  for (const Entry& entry : package.Entries()) {
    if (!selection.Takes(entry.name)) continue;
    // Points at the package's own entry, so the package must outlive the result.
    found.push_back(&entry);
    if (!all) break;
  }
  selection.SayUnused();
  return found;
}

void SayExcluded(std::string_view name, bool folder) {
  if (!CurrentManners().verbose) return;
  platform::Print(folder ? "Excluded: %s (folder)\n" : "Excluded: %s\n",
                  platform::Escaped(name).c_str());
}

void SayUnusedExcludes(const std::vector<std::string>& excludes, const std::vector<int>& by) {
  for (std::size_t i = 0; i < excludes.size() && i < by.size(); ++i) {
    if (by[i] == 0) SayOwn(kLeftOutNothing, platform::Escaped(excludes[i]).c_str());
  }
}

std::string FilesAndFolders(int files, int folders) {
  // With no folders, 0 files gives "no file"; 0 files and 2 folders gives "2 folders".
  if (folders == 0) return files == 0 ? "no file" : Counted(files, "file", "files");
  if (files == 0) return Counted(folders, "folder", "folders");
  return Counted(files, "file", "files") + " and " + Counted(folders, "folder", "folders");
}

}  // namespace tzk::cli
