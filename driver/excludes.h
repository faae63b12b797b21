// What --exclude left out, told: with -v each name, and an exclude that left out nothing once,
// so that a slip in it is seen.
#pragma once

#include <tzk/package.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "format/glob.h"

namespace tzk::cli {

// The names a NameFilter takes, one after another, with what each exclude left out counted.
class Selection {
 public:
  explicit Selection(const NameFilter& filter);
  // Whether `name` is taken; one an exclude leaves out is counted for it and, with -v, named.
  bool Takes(std::string_view name);
  // Once every name is asked of: each exclude that left out nothing, said.
  void SayUnused() const;

 private:
  glob::Filter compiled_;
  std::vector<std::string> excludes_;
  std::vector<int> by_;  // how many names each exclude was the first to leave out
};

// The entries of `package` that `filter` takes, in entry order, the first alone unless `all`,
// as FindMatching takes them; what the excludes left out is told as Selection tells it.
std::vector<const Entry*> Choose(const Package& package, const NameFilter& filter, bool all = true);

// With -v: a file or folder an exclude left out.
void SayExcluded(std::string_view name, bool folder);
// Each of `excludes` that left out nothing, by `by` (their counts, index for index).
void SayUnusedExcludes(const std::vector<std::string>& excludes, const std::vector<int>& by);
// "3 files and 1 folder", "1 file", "no file".
std::string FilesAndFolders(int files, int folders);

}  // namespace tzk::cli
