#include "mount/tree.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "package/format.h"
#include "package/names.h"

namespace tzk::mount {

namespace {

// The longest component a POSIX file system takes (NAME_MAX): the kernel refuses a longer one
// before any lookup reaches the mount.
constexpr std::size_t kMaxComponent = 255;
// The longest path one call can name (PATH_MAX, less its NUL): a file deeper below the mount's
// root than that could not be opened from there, nor copied or extracted by path.
constexpr std::size_t kMaxPath = 4095;

// Calls `visit` with each component of `name`, in order; runs of separators count as one.
template <typename Visit>
void ForEachComponent(std::string_view name, Visit visit) {
  std::size_t pos = 0;
  while (pos < name.size()) {
    if (names::IsSeparator(name[pos])) {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < name.size() && !names::IsSeparator(name[end])) ++end;
    visit(name.substr(pos, end - pos));
    pos = end;
  }
}

// The length of the path a name is served at, its components joined with "/", and of its
// longest component.
struct Extent {
  std::size_t path = 0;
  std::size_t longestComponent = 0;
};

Extent ExtentOf(std::string_view name) {
  Extent extent;
  ForEachComponent(name, [&extent](std::string_view component) {
    extent.path += (extent.path == 0 ? 0 : 1) + component.size();
    extent.longestComponent = std::max(extent.longestComponent, component.size());
  });
  return extent;
}

std::optional<Hidden> Refusal(const Entry& entry, const Extent& extent, std::int64_t fileSize) {
  if (!names::IsSafe(entry.name, names::kNativeRules)) return Hidden::kUnsafeName;
  if (extent.longestComponent > kMaxComponent) return Hidden::kTooLong;
  if (extent.path > kMaxPath) return Hidden::kPathTooLong;
  if (!format::DataInside(entry.offset, entry.size, fileSize)) return Hidden::kOutside;
  return std::nullopt;
}

// A child by its folder and its name.
struct ChildKey {
  std::uint32_t parent = 0;
  std::string_view name;
  bool operator==(const ChildKey& other) const {
    return parent == other.parent && name == other.name;
  }
};

struct ChildKeyHash {
  std::size_t operator()(const ChildKey& key) const {
    return std::hash<std::string_view>()(key.name) ^ (std::size_t{key.parent} * 0x9e3779b9u);
  }
};

// Makes the nodes of a tree, finding each child by its folder and name in constant time, so
// that each component of a name costs the same however deep it lies. The names of the nodes
// are looked up by views: of the entries' names, which outlive the maker, or of the names it
// made itself.
class NodeMaker {
 public:
  // `expected` nodes or so, the table's first size.
  NodeMaker(std::vector<Node>& nodes, std::size_t expected) : nodes_(nodes) {
    children_.reserve(expected);
    nodes_.push_back(Node{});
    nodes_.back().directory = true;
  }

  std::optional<std::uint32_t> Child(std::uint32_t parent, std::string_view name) const {
    const auto found = children_.find({parent, name});
    if (found == children_.end()) return std::nullopt;
    return found->second;
  }

  // The folder `name` in `parent`, made when missing. Only while no file is made: until then
  // every node is a folder.
  std::uint32_t Folder(std::uint32_t parent, std::string_view name) {
    const auto [index, made] = Add(parent, name, /*directory=*/true, 0);
    if (made) ++nodes_[parent].subdirectories;
    return index;
  }

  // The file `name` in `parent`, serving `entry`, when nothing has that name there; else what
  // has it.
  std::optional<std::uint32_t> AddFile(std::uint32_t parent, std::string_view name,
                                       std::size_t entry) {
    const auto [index, made] = Add(parent, name, /*directory=*/false, entry);
    if (made) return std::nullopt;
    return index;
  }

  // The same with a name the maker keeps, for a name no entry holds, and that is free.
  void AddFileNamed(std::uint32_t parent, std::string name, std::size_t entry) {
    made_.push_back(std::move(name));
    AddFile(parent, made_.back(), entry);
  }

  // The path of `index`, its components joined with "/"; a walk up, as deep as the node.
  std::string PathOf(std::uint32_t index) const {
    std::vector<std::uint32_t> up;
    for (std::uint32_t at = index; at != Tree::kRoot; at = nodes_[at].parent) up.push_back(at);
    std::string path;
    for (auto it = up.rbegin(); it != up.rend(); ++it) {
      if (!path.empty()) path += '/';
      path += nodes_[*it].name;
    }
    return path;
  }

 private:
  // The node `name` in `parent`, and true when it is made now; a node already there is left as
  // it is. One look in the table either way.
  std::pair<std::uint32_t, bool> Add(std::uint32_t parent, std::string_view name, bool directory,
                                     std::size_t entry) {
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    const auto [at, made] = children_.try_emplace(ChildKey{parent, name}, index);
    if (!made) return {at->second, false};
    Node node;
    node.name = std::string(name);
    node.parent = parent;
    node.directory = directory;
    node.entry = entry;
    nodes_.push_back(std::move(node));
    nodes_[parent].children.push_back(index);
    return {index, true};
  }

  std::vector<Node>& nodes_;
  std::unordered_map<ChildKey, std::uint32_t, ChildKeyHash> children_;
  std::deque<std::string> made_;  // a deque: its strings never move, so views of them hold
};

// An entry that passed the checks of its own: the folder its file goes in, made already, and
// the file's name there.
struct Candidate {
  std::size_t entry = 0;
  std::uint32_t folder = 0;
  std::string_view last;
  std::size_t pathLength = 0;
};

// Makes the folders on the way of `name`, a path `pathLength` bytes long, and says where its
// file goes.
Candidate Place(NodeMaker& maker, std::size_t entry, std::string_view name,
                std::size_t pathLength) {
  Candidate candidate;
  candidate.entry = entry;
  candidate.pathLength = pathLength;
  std::optional<std::string_view> previous;
  ForEachComponent(name, [&](std::string_view component) {
    if (previous) candidate.folder = maker.Folder(candidate.folder, *previous);
    previous = component;
  });
  candidate.last = *previous;
  return candidate;
}

// The first name "LAST~N" free in the folder of `candidate`, if one is short enough to reach.
std::optional<std::string> NameBeside(const NodeMaker& maker, const Candidate& candidate) {
  for (std::size_t n = 1;; ++n) {
    std::string name = std::string(candidate.last) + "~" + std::to_string(n);
    const std::size_t longer = name.size() - candidate.last.size();
    if (name.size() > kMaxComponent || candidate.pathLength + longer > kMaxPath) {
      return std::nullopt;  // and every later N is longer still
    }
    if (!maker.Child(candidate.folder, name)) return name;
  }
}

}  // namespace

Tree Tree::Build(const std::vector<Entry>& entries, std::int64_t fileSize) {
  Tree tree;
  NodeMaker maker(tree.nodes_, entries.size());
  // First every folder, so that a file whose path is a folder is known for one as it comes.
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Extent extent = ExtentOf(entries[i].name);
    if (const std::optional<Hidden> refusal = Refusal(entries[i], extent, fileSize)) {
      tree.hidden_.push_back({i, *refusal});
    } else {
      candidates.push_back(Place(maker, i, entries[i].name, extent.path));
    }
  }
  // Then the files: the first of a path wins, and one whose path is a folder waits until every
  // entry's own path is taken, so that the name it gets beside the folder is none of theirs.
  std::unordered_set<std::uint32_t> claimedFolders;
  std::vector<const Candidate*> clashing;
  for (const Candidate& candidate : candidates) {
    const std::optional<std::uint32_t> taken =
        maker.AddFile(candidate.folder, candidate.last, candidate.entry);
    if (!taken) continue;
    if (tree.nodes_[*taken].directory && claimedFolders.insert(*taken).second) {
      clashing.push_back(&candidate);
    } else {
      tree.hidden_.push_back({candidate.entry, Hidden::kDuplicate});
    }
  }
  for (const Candidate* candidate : clashing) {
    std::optional<std::string> name = NameBeside(maker, *candidate);
    if (!name) {
      tree.hidden_.push_back({candidate->entry, Hidden::kNoNameBeside});
      continue;
    }
    std::string servedAs = maker.PathOf(candidate->folder);
    if (!servedAs.empty()) servedAs += '/';
    servedAs += *name;
    maker.AddFileNamed(candidate->folder, std::move(*name), candidate->entry);
    tree.renamed_.push_back({candidate->entry, std::move(servedAs)});
  }
  std::sort(tree.hidden_.begin(), tree.hidden_.end(),
            [](const HiddenEntry& a, const HiddenEntry& b) { return a.entry < b.entry; });
  for (Node& node : tree.nodes_) {
    std::sort(node.children.begin(), node.children.end(),
              [&tree](std::uint32_t a, std::uint32_t b) {
                return tree.nodes_[a].name < tree.nodes_[b].name;
              });
  }
  return tree;
}

std::optional<std::uint32_t> Tree::Lookup(std::uint32_t parent, std::string_view name) const {
  const std::vector<std::uint32_t>& children = nodes_[parent].children;
  const auto found = std::lower_bound(
      children.begin(), children.end(), name,
      [this](std::uint32_t child, std::string_view wanted) { return nodes_[child].name < wanted; });
  if (found == children.end() || nodes_[*found].name != name) return std::nullopt;
  return *found;
}

std::optional<std::uint32_t> Tree::Find(std::string_view path) const {
  std::uint32_t at = kRoot;
  for (const std::string_view component : names::Components(path)) {
    if (!nodes_[at].directory) return std::nullopt;
    const std::optional<std::uint32_t> child = Lookup(at, component);
    if (!child) return std::nullopt;
    at = *child;
  }
  return at;
}

namespace {

const char* Why(Hidden reason) {
  switch (reason) {
    case Hidden::kUnsafeName:
      return "not served, unsafe name: ";
    case Hidden::kTooLong:
      return "not served, a component is longer than 255 bytes: ";
    case Hidden::kPathTooLong:
      return "not served, the path is longer than 4,095 bytes: ";
    case Hidden::kOutside:
      return "not served, data outside the package file: ";
    case Hidden::kDuplicate:
      return "not served, an earlier resource has the same path: ";
    case Hidden::kNoNameBeside:
      return "not served, a folder has its name and a name beside it would be too long: ";
  }
  return "not served: ";
}

}  // namespace

std::vector<std::string> DescribeHidden(const Tree& tree, const std::vector<Entry>& entries) {
  std::vector<std::pair<std::size_t, std::string>> lines;
  for (const HiddenEntry& hidden : tree.hidden()) {
    lines.emplace_back(hidden.entry, Why(hidden.reason) + entries[hidden.entry].name);
  }
  for (const RenamedEntry& renamed : tree.renamed()) {
    lines.emplace_back(renamed.entry,
                       "served as " + renamed.servedAs +
                           ", a folder has its name: " + entries[renamed.entry].name);
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> result;
  for (auto& line : lines) result.push_back(std::move(line.second));
  return result;
}

}  // namespace tzk::mount
