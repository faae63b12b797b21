#include "mount/tree.h"

#include <algorithm>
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

// An entry that passed the checks of its own, and its path.
struct Candidate {
  std::size_t entry = 0;
  std::string path;
};

std::optional<Hidden> Refusal(const Entry& entry, std::int64_t fileSize) {
  if (!names::IsSafe(entry.name, names::kNativeRules)) return Hidden::kUnsafeName;
  for (const std::string_view component : names::Components(entry.name)) {
    if (component.size() > kMaxComponent) return Hidden::kTooLong;
  }
  if (!format::DataInside(entry.offset, entry.size, fileSize)) return Hidden::kOutside;
  return std::nullopt;
}

std::string Joined(std::string_view name) {
  std::string path;
  for (const std::string_view component : names::Components(name)) {
    if (!path.empty()) path += '/';
    path += component;
  }
  return path;
}

std::string_view Parent(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view Last(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Where each file goes, once the rules have been applied to every entry.
struct Placement {
  std::vector<Candidate> candidates;
  std::unordered_set<std::string_view> folders;  // every proper prefix of a candidate's path
  std::vector<std::pair<std::size_t, std::string>> files;  // entry and path, in entry order
};

// The files of `placement.candidates` and their paths: the first of a path wins; one whose path
// is a folder goes to the first free "PATH~N".
void Place(Placement& placement, std::vector<HiddenEntry>& hidden,
           std::vector<RenamedEntry>& renamed) {
  for (const Candidate& candidate : placement.candidates) {
    const std::string_view path = candidate.path;
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
      placement.folders.insert(path.substr(0, slash));
    }
  }
  std::unordered_set<std::string_view> claimed;  // the paths of the entries' own names
  std::vector<const Candidate*> clashing;
  for (const Candidate& candidate : placement.candidates) {
    if (!claimed.insert(candidate.path).second) {
      hidden.push_back({candidate.entry, Hidden::kDuplicate});
    } else if (placement.folders.count(candidate.path) != 0) {
      clashing.push_back(&candidate);
    } else {
      placement.files.emplace_back(candidate.entry, candidate.path);
    }
  }
  std::unordered_set<std::string> taken;  // the names given to clashing files
  for (const Candidate* candidate : clashing) {
    std::string name;
    for (int n = 1;; ++n) {
      name = candidate->path + "~" + std::to_string(n);
      if (placement.folders.count(name) == 0 && claimed.count(name) == 0 &&
          taken.count(name) == 0) {
        break;
      }
    }
    taken.insert(name);
    renamed.push_back({candidate->entry, name});
    placement.files.emplace_back(candidate->entry, std::move(name));
  }
  std::sort(placement.files.begin(), placement.files.end());
}

// Makes the nodes of the files placed, and the directories on their way.
class NodeMaker {
 public:
  explicit NodeMaker(std::vector<Node>& nodes) : nodes_(nodes) {
    nodes_.push_back(Node{});
    nodes_.back().directory = true;
    directories_.emplace("", Tree::kRoot);
  }

  void AddFile(std::size_t entry, std::string_view path) {
    const std::uint32_t parent = Directory(Parent(path));
    Node file;
    file.name = std::string(Last(path));
    file.parent = parent;
    file.entry = entry;
    Add(std::move(file));
  }

 private:
  std::uint32_t Directory(std::string_view path) {
    const auto found = directories_.find(std::string(path));
    if (found != directories_.end()) return found->second;
    const std::uint32_t parent = Directory(Parent(path));
    Node directory;
    directory.name = std::string(Last(path));
    directory.parent = parent;
    directory.directory = true;
    ++nodes_[parent].subdirectories;
    const std::uint32_t index = Add(std::move(directory));
    directories_.emplace(std::string(path), index);
    return index;
  }

  std::uint32_t Add(Node node) {
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    nodes_[node.parent].children.push_back(index);
    nodes_.push_back(std::move(node));
    return index;
  }

  std::vector<Node>& nodes_;
  std::unordered_map<std::string, std::uint32_t> directories_;
};

}  // namespace

Tree Tree::Build(const std::vector<Entry>& entries, std::int64_t fileSize) {
  Tree tree;
  Placement placement;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (const std::optional<Hidden> refusal = Refusal(entries[i], fileSize)) {
      tree.hidden_.push_back({i, *refusal});
    } else {
      placement.candidates.push_back({i, Joined(entries[i].name)});
    }
  }
  Place(placement, tree.hidden_, tree.renamed_);
  std::sort(tree.hidden_.begin(), tree.hidden_.end(),
            [](const HiddenEntry& a, const HiddenEntry& b) { return a.entry < b.entry; });
  NodeMaker maker(tree.nodes_);
  for (const auto& [entry, path] : placement.files) maker.AddFile(entry, path);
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
    case Hidden::kOutside:
      return "not served, data outside the package file: ";
    case Hidden::kDuplicate:
      return "not served, an earlier resource has the same path: ";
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
