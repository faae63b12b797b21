#include "mount/tree.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "format/format.h"
#include "format/names.h"
#include "platform/fs.h"

namespace tzk::mount {

namespace {

// The longest component a POSIX file system takes (NAME_MAX): the kernel refuses a longer one
// before any lookup reaches the mount.
constexpr std::size_t kMaxComponent = 255;
// The longest path one call can name (PATH_MAX, less its NUL): a file deeper below the mount's
// root than that could not be opened from there, nor copied or extracted by path.
constexpr std::size_t kMaxPath = 4095;

// The length of the path a name is served at, its components joined with "/", and of its
// longest component.
struct Extent {
  std::size_t path = 0;
  std::size_t longestComponent = 0;

  // The name's next component.
  void Add(std::string_view component) {
    path += (path == 0 ? 0 : 1) + component.size();
    longestComponent = std::max(longestComponent, component.size());
  }
};

Extent ExtentOf(std::string_view name) {
  Extent extent;
  names::ForEachComponent(name, [&extent](std::string_view component) {
    extent.Add(component);
    return true;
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

// Makes the folders of a tree, finding each by its parent and name in constant time, so that
// each component of a name costs the same however deep it lies. Files are not looked up here:
// there are many more of them, each would be a miss of the caches in a table this size, and
// the few that share a path with a folder or another file are found side by side once each
// folder's children are in order.
class FolderMaker {
 public:
  explicit FolderMaker(std::vector<Node>& nodes) : nodes_(nodes), slots_(64) {
    nodes_.push_back(Node{});
    nodes_.back().directory = true;
  }

  // The folder `name` in `parent`, made when missing.
  std::uint32_t Folder(std::uint32_t parent, NodeName name) {
    const std::uint32_t hash = HashOf(parent, name);
    std::size_t at = SlotOf(parent, name, hash);
    if (slots_[at].node != 0) return slots_[at].node;
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    Node node;
    node.name = name;
    node.parent = parent;
    node.directory = true;
    nodes_.push_back(node);
    ++nodes_[parent].subdirectories;
    if (2 * ++folders_ > slots_.size()) {
      Grow();
      at = SlotOf(parent, name, hash);
    }
    slots_[at] = {index, hash};
    return index;
  }

 private:
  // A folder in the table: its node (0 for none, the root being no one's child) and the hash of
  // its parent and name, so that neither growing nor a miss reads the node.
  struct Slot {
    std::uint32_t node = 0;
    std::uint32_t hash = 0;
  };

  static std::uint32_t HashOf(std::uint32_t parent, NodeName name) {
    std::uint64_t hash = std::hash<std::string_view>()(name.view());
    hash ^= (std::uint64_t{parent} + 0x9e3779b97f4a7c15u) * 0xbf58476d1ce4e5b9u;
    hash ^= hash >> 31;
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
  }

  // Where the folder `name` of `parent` is in the table, or the free slot it would go in.
  std::size_t SlotOf(std::uint32_t parent, NodeName name, std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.node == 0) return i;
      if (slot.hash == hash && nodes_[slot.node].parent == parent &&
          nodes_[slot.node].name == name.view()) {
        return i;
      }
    }
  }

  // Twice the slots, kept at most half full so that a look stays short.
  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.node == 0) continue;
      std::size_t i = slot.hash & mask;
      while (slots_[i].node != 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Node>& nodes_;
  std::vector<Slot> slots_;  // a power of two of them
  std::size_t folders_ = 0;
};

// The bytes `part` of `name` as a node's name; `part` lies within it.
NodeName NameIn(std::string_view name, std::string_view part) {
  return NodeName(name.data() + (part.data() - name.data()),
                  static_cast<std::uint32_t>(part.size()));
}

}  // namespace

Tree Tree::Build(const std::vector<Entry>& entries, std::int64_t fileSize) {
  return Build(
      entries.size(), [&entries](std::size_t i) -> const Entry& { return entries[i]; },
      [fileSize](std::size_t) { return fileSize; });
}

Tree Tree::Build(std::vector<Entry>&& entries, std::int64_t fileSize) {
  // A vector moved keeps its elements where they are, and so the bytes of their names.
  std::vector<Entry> kept = std::move(entries);
  Tree tree = Build(kept, fileSize);
  tree.ownEntries_ = std::move(kept);
  return tree;
}

Tree Tree::Build(std::size_t count, const std::function<const Entry&(std::size_t)>& entryAt,
                 const std::function<std::int64_t(std::size_t)>& fileSizeOf) {
  Tree tree;
  // Room for a node for each entry and some folders: a vector of nodes grown by doubling would
  // hold the old and the new together.
  tree.nodes_.reserve(count + count / 8 + 1);
  FolderMaker maker(tree.nodes_);
  // Each entry served becomes a file in its folder, the folders on its way made when missing.
  // Names come mostly grouped by folder, and a walk goes down and up one folder at a time: the
  // folders a name shares with the name before it, component for component, are the same
  // nodes, and only those below them are looked up.
  std::vector<std::pair<std::string_view, std::uint32_t>> chain;  // the last name's folders
  std::vector<std::string_view> components;                       // of the name at hand
  for (std::size_t i = 0; i < count; ++i) {
    const Entry& entry = entryAt(i);
    const std::string_view name = entry.name;
    components.clear();
    Extent extent;
    names::ForEachComponent(name, [&](std::string_view component) {
      extent.Add(component);
      components.push_back(component);
      return true;
    });
    if (const std::optional<Hidden> refusal = Refusal(entry, extent, fileSizeOf(i))) {
      tree.hidden_.push_back({i, *refusal});
      continue;
    }
    const std::size_t folders = components.size() - 1;  // a safe name has a component
    std::size_t shared = 0;
    while (shared < folders && shared < chain.size() && chain[shared].first == components[shared]) {
      ++shared;
    }
    chain.resize(shared);
    for (std::size_t k = shared; k < folders; ++k) {
      const std::uint32_t parent = chain.empty() ? Tree::kRoot : chain.back().second;
      chain.emplace_back(components[k], maker.Folder(parent, NameIn(name, components[k])));
    }
    Node file;
    file.name = NameIn(name, components.back());
    file.parent = chain.empty() ? Tree::kRoot : chain.back().second;
    file.entry = static_cast<std::uint32_t>(i);
    tree.nodes_.push_back(file);
  }
  // Sorting each folder's children puts the nodes of one path side by side: a folder first, then
  // the files in the order of their entries, the first of which wins the path.
  tree.LinkChildren();
  tree.SettleSharedPaths(entryAt);
  std::sort(tree.hidden_.begin(), tree.hidden_.end(),
            [](const HiddenEntry& a, const HiddenEntry& b) { return a.entry < b.entry; });
  return tree;
}

void Tree::SettleSharedPaths(const std::function<const Entry&(std::size_t)>& entryAt) {
  // The files that are not the first of their path: a later file of a path is not served; the
  // first file of a folder's path waits for a name beside it until every entry's own path is
  // taken, so that the name it gets is none of theirs.
  std::vector<std::uint32_t> dropped;
  std::vector<std::uint32_t> clashing;
  for (const Node& folder : nodes_) {
    const Children& children = folder.children;
    std::size_t end = 0;
    for (std::size_t first = 0; first < children.size(); first = end) {
      const std::string_view path = nodes_[children[first]].name.view();
      for (end = first + 1; end < children.size() && nodes_[children[end]].name == path; ++end) {
        const std::uint32_t node = children[end];
        if (nodes_[children[first]].directory && end == first + 1) {
          clashing.push_back(node);
        } else {
          dropped.push_back(node);
          hidden_.push_back({nodes_[node].entry, Hidden::kDuplicate});
        }
      }
    }
  }
  if (dropped.empty() && clashing.empty()) return;
  // In the order of the entries, as the first of several gets the first free name.
  std::sort(clashing.begin(), clashing.end());
  // The names beside folders are the tree's own: reserved first, so that none moves once a
  // node's name lies in it.
  ownNames_.reserve(clashing.size());
  // Each node keeps its name until every one is found, so that the folders' children stay in
  // order for the lookups. No two of them can be given one name: a name given is the file's
  // own, "~" and digits, and the file's own is all of it before its last "~", which is the same
  // for two files of one folder only if they have one path, of which only the first is here.
  std::vector<std::pair<std::uint32_t, std::size_t>> named;  // node, its name in ownNames_
  for (const std::uint32_t node : clashing) {
    const std::uint32_t folder = nodes_[node].parent;
    const std::string_view last = nodes_[node].name.view();
    const std::size_t pathLength = ExtentOf(entryAt(nodes_[node].entry).name).path;
    std::optional<std::string> beside;
    for (std::size_t n = 1;; ++n) {
      std::string name = std::string(last) + "~" + std::to_string(n);
      const std::size_t longer = name.size() - last.size();
      // Too long to reach, and every later N longer still.
      if (name.size() > kMaxComponent || pathLength + longer > kMaxPath) break;
      if (Lookup(folder, name)) continue;  // a folder's or the first file's of that path
      beside = std::move(name);
      break;
    }
    if (!beside) {
      dropped.push_back(node);
      hidden_.push_back({nodes_[node].entry, Hidden::kNoNameBeside});
      continue;
    }
    std::string servedAs = PathOf(folder);
    if (!servedAs.empty()) servedAs += '/';
    servedAs += *beside;
    named.emplace_back(node, ownNames_.size());
    ownNames_.push_back(std::move(*beside));
    renamed_.push_back({nodes_[node].entry, std::move(servedAs)});
  }
  for (const auto& [node, own] : named) {
    const std::string& name = ownNames_[own];
    nodes_[node].name = NodeName(name.data(), static_cast<std::uint32_t>(name.size()));
  }
  // The files not served leave the tree, and every later node takes one place down for each.
  std::sort(dropped.begin(), dropped.end());
  std::vector<std::uint32_t> moved(nodes_.size());
  std::size_t kept = 0;
  std::size_t next = 0;
  for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
    if (next < dropped.size() && dropped[next] == i) {
      ++next;
      continue;
    }
    moved[i] = static_cast<std::uint32_t>(kept);
    nodes_[kept++] = nodes_[i];
  }
  nodes_.resize(kept);
  for (std::size_t i = 1; i < nodes_.size(); ++i) nodes_[i].parent = moved[nodes_[i].parent];
  LinkChildren();
}

std::string Tree::PathOf(std::uint32_t index) const {
  std::vector<std::uint32_t> up;
  for (std::uint32_t at = index; at != kRoot; at = nodes_[at].parent) up.push_back(at);
  std::string path;
  for (auto it = up.rbegin(); it != up.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += nodes_[*it].name.view();
  }
  return path;
}

void Tree::LinkChildren() {
  // Each directory's children side by side in one array, in the order they were made: counted,
  // then placed from the last, so that where node N's end was counted its beginning is left,
  // which is node N - 1's end.
  std::vector<std::uint32_t> start(nodes_.size() + 1, 0);
  for (std::size_t i = 1; i < nodes_.size(); ++i) ++start[nodes_[i].parent + 1];
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  children_.resize(nodes_.size() - 1);
  for (std::size_t i = nodes_.size() - 1; i >= 1; --i) {
    children_[--start[nodes_[i].parent + 1]] = static_cast<std::uint32_t>(i);
  }
  // Children are kept in the order a folder is listed in, the order a build packs a folder's
  // files in: the children of a package built from a tree come in order already.
  // Of the nodes of one name, a folder comes first, then files in the order they were made.
  const auto byName = [this](std::uint32_t a, std::uint32_t b) {
    const std::string_view nameA = nodes_[a].name.view();
    const std::string_view nameB = nodes_[b].name.view();
    if (platform::ListedBefore(nameA, nameB)) return true;
    if (nameA != nameB) return false;
    if (nodes_[a].directory != nodes_[b].directory) return nodes_[a].directory;
    return a < b;
  };
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const std::uint32_t begin = start[i + 1];
    const std::uint32_t end =
        i + 2 < start.size() ? start[i + 2] : static_cast<std::uint32_t>(children_.size());
    const auto first = children_.begin() + begin;
    const auto last = children_.begin() + end;
    if (!std::is_sorted(first, last, byName)) std::sort(first, last, byName);
    nodes_[i].children = Children(children_.data() + begin, end - begin);
  }
}

std::optional<std::uint32_t> Tree::Lookup(std::uint32_t parent, std::string_view name) const {
  const Children& children = nodes_[parent].children;
  const auto found = std::lower_bound(
      children.begin(), children.end(), name, [this](std::uint32_t child, std::string_view wanted) {
        return platform::ListedBefore(nodes_[child].name.view(), wanted);
      });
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
  return DescribeHidden(tree, [&entries](std::size_t i) -> const Entry& { return entries[i]; });
}

std::vector<std::string> DescribeHidden(const Tree& tree,
                                        const std::function<const Entry&(std::size_t)>& entryAt) {
  std::vector<std::pair<std::size_t, std::string>> lines;
  for (const HiddenEntry& hidden : tree.hidden()) {
    lines.emplace_back(hidden.entry, Why(hidden.reason) + entryAt(hidden.entry).name);
  }
  for (const RenamedEntry& renamed : tree.renamed()) {
    lines.emplace_back(renamed.entry,
                       "served as " + renamed.servedAs +
                           ", a folder has its name: " + entryAt(renamed.entry).name);
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> result;
  for (auto& line : lines) result.push_back(std::move(line.second));
  return result;
}

}  // namespace tzk::mount
