/*
 * Finds staged files that earlier runs left beside a destination file and deletes those whose
 * process has ended. Clear lists a directory at the first request for it, and Find groups the
 * staged names by the file they were meant for; later requests for that directory use the stored
 * groups. RemoveIfAbandoned looks at each file again just before deleting it. No failure is
 * reported to the caller.
 */
#include "package/extract_leftovers.h"

#include <string_view>

#include "platform/fs.h"

namespace tzk::extract {

// Accepts NAME, ".part", a decimal process number, '-' and eight lowercase hex digits. The outputs
// are written only when the whole name fits.
bool ParseStagedName(const std::string& entry, std::string* name, std::uint64_t* pid) {
  constexpr std::size_t kRandom = 8;
  constexpr std::string_view kPart = ".part";
  if (entry.size() < kRandom + 1) return false;
  // The tail has a fixed length, so the dash is found from the end: "a.txt.part123-0f3a9c21" has
  // 22 characters, which puts it at 13, NAME at 0 to 4 and the number at 10 to 12.
  const std::size_t dash = entry.size() - kRandom - 1;
  if (entry[dash] != '-') return false;
  for (std::size_t i = dash + 1; i < entry.size(); ++i) {
    const char c = entry[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // The digits hold no '.', so the last ".part" before them is where NAME ends.
  const std::size_t part = entry.rfind(kPart, dash);
  if (part == std::string::npos || part == 0) return false;
  const std::size_t digits = part + kPart.size();
  // Nineteen digits always fit; no process number has more.
  if (digits == dash || dash - digits > 19) return false;
  std::uint64_t number = 0;
  for (std::size_t i = digits; i < dash; ++i) {
    if (entry[i] < '0' || entry[i] > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(entry[i] - '0');
  }
  *name = entry.substr(0, part);
  *pid = number;
  return true;
}

void Leftovers::Clear(const platform::Dir* dir, const std::string& dirPath, bool made,
                      const std::string& leaf) {
  const auto [at, first] = byDirectory_.try_emplace(dirPath);
  // A directory this run made has no leftovers of earlier runs, so its group stays empty and it is
  // not listed later either.
  if (first && !made) Find(dir, dirPath, &at->second);
  const auto found = at->second.find(leaf);
  if (found == at->second.end()) return;
  for (const Staged& staged : found->second) RemoveIfAbandoned(dir, dirPath, staged);
  // A second resource with the same leaf then finds nothing to try again.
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
    // The listing may be old by now, so the kind is checked afresh. A number that is in use again
    // keeps its file.
    if (!dir->Examine(staged.name, &node) || node.kind != platform::NodeKind::kFile ||
        !platform::ProcessEnded(staged.pid)) {
      return;
    }
    dir->Remove(staged.name);
    return;
  }
  const std::string path = platform::JoinPath(dirPath, staged.name);
  platform::PathInfo info;
  if (!platform::LookAt(path, &info) || info.kind != platform::PathKind::kRegular ||
      !platform::ProcessEnded(staged.pid)) {
    return;
  }
  platform::RemoveFile(path);
}

}  // namespace tzk::extract
