/*
 * Removes staged files left by ended processes, just before a file of the same target name is
 * staged. Clear fills a table for the directory through Find on first sight, then passes the
 * matches for one leaf to RemoveIfAbandoned. Both helpers use the open directory, or the path when
 * there is none.
 */
#include "extract/leftovers.h"

#include "platform/fs.h"

namespace tzk::extract {

void Leftovers::Clear(const platform::Dir* dir, const std::string& dirPath, bool made,
                      const std::string& leaf) {
  const auto [at, first] = byDirectory_.try_emplace(dirPath);
  // The table entry exists even if the listing is skipped or fails, so neither is tried again for
  // this path.
  if (first && !made) Find(dir, dirPath, &at->second);
  const auto found = at->second.find(leaf);
  if (found == at->second.end()) return;
  for (const Staged& staged : found->second) RemoveIfAbandoned(dir, dirPath, staged);
  // Dropped whether or not the files could be removed: a later resource with this leaf does not
  // look at them again.
  at->second.erase(found);
}

// A directory that cannot be listed holds nothing that is known of, and the extraction goes on:
// what is left there stays, as it would have without this.
void Leftovers::Find(const platform::Dir* dir, const std::string& dirPath, InDirectory* out) {
  std::vector<std::string> names;
  if (dir != nullptr) {
    if (!dir->List(&names)) return;
  } else {
    std::vector<platform::DirEntry> entries;
    if (!platform::ListDirectory(dirPath, &entries)) return;
    for (platform::DirEntry& entry : entries) names.push_back(std::move(entry.name));
  }
  std::string target;
  std::uint64_t pid = 0;
  for (std::string& name : names) {
    if (ParseStagedName(name, &target, &pid)) (*out)[target].push_back({std::move(name), pid});
  }
}

void Leftovers::RemoveIfAbandoned(const platform::Dir* dir, const std::string& dirPath,
                                  const Staged& staged) {
  if (dir != nullptr) {
    platform::Node node;
    if (!dir->Examine(staged.name, &node) || node.kind != platform::NodeKind::kFile ||
        !platform::ProcessEnded(staged.pid)) {
      return;
    }
    dir->Remove(staged.name);
    return;
  }
  const std::string path = platform::JoinPath(dirPath, staged.name);
  platform::PathInfo info;
  // All three conditions must hold; a file whose process may still be running is left alone.
  if (!platform::LookAt(path, &info) || info.kind != platform::PathKind::kRegular ||
      !platform::ProcessEnded(staged.pid)) {
    return;
  }
  platform::RemoveFile(path);
}

}  // namespace tzk::extract
