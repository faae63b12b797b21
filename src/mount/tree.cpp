#include "mount/tree.h"

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>

#include "format/format.h"
#include "format/names.h"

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
  std::size_t components = 0;
};

Extent ExtentOf(std::string_view name) {
  Extent extent;
  ForEachComponent(name, [&extent](std::string_view component) {
    extent.path += (extent.path == 0 ? 0 : 1) + component.size();
    extent.longestComponent = std::max(extent.longestComponent, component.size());
    ++extent.components;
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

// Makes the nodes of a tree, finding each child by its folder and name in constant time, so
// that each component of a name costs the same however deep it lies.
class NodeMaker {
 public:
  // About `expected` nodes, which sizes the table at first.
  NodeMaker(std::vector<Node>& nodes, std::size_t expected) : nodes_(nodes) {
    nodes_.push_back(Node{});
    nodes_.back().directory = true;
    std::size_t size = 16;
    while (size < 2 * expected) size *= 2;
    slots_.resize(size);
  }

  std::optional<std::uint32_t> Child(std::uint32_t parent, NodeName name) const {
    const std::uint32_t node = slots_[SlotOf(parent, name, HashOf(parent, name))].node;
    if (node == 0) return std::nullopt;
    return node;
  }

  // The folder `name` in `parent`, made when missing. Only while no file is made: until then
  // every node is a folder.
  std::uint32_t Folder(std::uint32_t parent, NodeName name) {
    const auto [index, made] = Add(parent, name, /*directory=*/true, 0);
    if (made) ++nodes_[parent].subdirectories;
    return index;
  }

  // The file `name` in `parent`, serving `entry`, when nothing has that name there; else what
  // has it.
  std::optional<std::uint32_t> AddFile(std::uint32_t parent, NodeName name, std::uint32_t entry) {
    const auto [index, made] = Add(parent, name, /*directory=*/false, entry);
    if (made) return std::nullopt;
    return index;
  }

  // The path of `index`, its components joined with "/"; a walk up, as deep as the node.
  std::string PathOf(std::uint32_t index) const {
    std::vector<std::uint32_t> up;
    for (std::uint32_t at = index; at != Tree::kRoot; at = nodes_[at].parent) up.push_back(at);
    std::string path;
    for (auto it = up.rbegin(); it != up.rend(); ++it) {
      if (!path.empty()) path += '/';
      path += nodes_[*it].name.view();
    }
    return path;
  }

 private:
  // A child in the table: its node (0 for none, the root being no one's child) and the hash of
  // its folder and name, so that neither growing nor a miss reads the node.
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

  // Where the child `name` of `parent` is in the table, or the free slot it would go in.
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

  // The node `name` in `parent`, and true when it is made now; a node already there is left as
  // it is.
  std::pair<std::uint32_t, bool> Add(std::uint32_t parent, NodeName name, bool directory,
                                     std::uint32_t entry) {
    const std::uint32_t hash = HashOf(parent, name);
    std::size_t at = SlotOf(parent, name, hash);
    if (slots_[at].node != 0) return {slots_[at].node, false};
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    Node node;
    node.name = name;
    node.parent = parent;
    node.directory = directory;
    node.entry = entry;
    nodes_.push_back(node);
    if (2 * (std::size_t{index} + 1) > slots_.size()) {
      Grow();
      at = SlotOf(parent, name, hash);
    }
    slots_[at] = {index, hash};
    return {index, true};
  }

  std::vector<Node>& nodes_;
  std::vector<Slot> slots_;  // a power of two of them
};

// The bytes `part` of `name` as a node's name; `part` lies within it.
NodeName NameIn(std::string_view name, std::string_view part) {
  return NodeName(name.data() + (part.data() - name.data()),
                  static_cast<std::uint32_t>(part.size()));
}

// An entry that passed the checks of its own: the folder its file goes in, made already, and
// the file's name there, as where it lies in the entry's name. Sixteen bytes, one per entry.
struct Candidate {
  std::uint32_t entry = 0;
  std::uint32_t folder = 0;
  std::uint32_t lastAt = 0;
  std::uint32_t lastSize = 0;

  NodeName Last(std::string_view name) const { return NodeName(name.data() + lastAt, lastSize); }
  void SetLast(std::string_view name, std::string_view last) {
    lastAt = static_cast<std::uint32_t>(last.data() - name.data());
    lastSize = static_cast<std::uint32_t>(last.size());
  }
};

// Makes the folders on the way of `name`, the name of `candidate`'s entry, and says where its
// file goes.
void Place(NodeMaker& maker, std::string_view name, Candidate& candidate) {
  std::optional<std::string_view> previous;
  ForEachComponent(name, [&](std::string_view component) {
    if (previous) candidate.folder = maker.Folder(candidate.folder, NameIn(name, *previous));
    previous = component;
  });
  candidate.SetLast(name, *previous);
}

// The first name "LAST~N" free in the folder of `candidate`, whose entry is named `name`, if one
// is short enough to reach.
std::optional<std::string> NameBeside(const NodeMaker& maker, std::string_view name,
                                      const Candidate& candidate) {
  const std::string_view last = candidate.Last(name).view();
  const std::size_t pathLength = ExtentOf(name).path;
  for (std::size_t n = 1;; ++n) {
    std::string beside = std::string(last) + "~" + std::to_string(n);
    const std::size_t longer = beside.size() - last.size();
    if (beside.size() > kMaxComponent || pathLength + longer > kMaxPath) {
      return std::nullopt;  // and every later N is longer still
    }
    if (!maker.Child(candidate.folder,
                     NodeName(beside.data(), static_cast<std::uint32_t>(beside.size())))) {
      return beside;
    }
  }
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
  // The entries served at all, and the most nodes they can make: one for each component.
  std::vector<Candidate> candidates;
  std::size_t mostNodes = 1;
  for (std::size_t i = 0; i < count; ++i) {
    const Entry& entry = entryAt(i);
    const Extent extent = ExtentOf(entry.name);
    if (const std::optional<Hidden> refusal = Refusal(entry, extent, fileSizeOf(i))) {
      tree.hidden_.push_back({i, *refusal});
    } else {
      candidates.push_back({static_cast<std::uint32_t>(i), Tree::kRoot, 0, 0});
      mostNodes += extent.components;
    }
  }
  // Room for them all at once: a vector of nodes grown by doubling would hold the old and the
  // new together, and the pages of room that no node takes are never touched.
  tree.nodes_.reserve(mostNodes);
  NodeMaker maker(tree.nodes_, candidates.size());
  // First every folder, so that a file whose path is a folder is known for one as it comes.
  // Names come mostly grouped by folder, so a name whose folder is spelt, byte for byte, as the
  // name before it's is in the same folder node: its folders need no looking up again.
  std::string_view lastFolderPath;
  std::uint32_t lastFolder = Tree::kRoot;
  bool known = false;
  for (Candidate& candidate : candidates) {
    const std::string_view name = entryAt(candidate.entry).name;
    std::size_t cut = name.size();
    while (cut > 0 && !names::IsSeparator(name[cut - 1])) --cut;
    const std::string_view folderPath = name.substr(0, cut);
    if (cut < name.size() && known && folderPath == lastFolderPath) {
      candidate.folder = lastFolder;
      candidate.SetLast(name, name.substr(cut));
      continue;
    }
    Place(maker, name, candidate);
    // A name ending in a separator has its last component before it: not one to go by.
    known = cut < name.size();
    lastFolderPath = folderPath;
    lastFolder = candidate.folder;
  }
  // Then the files: the first of a path wins, and one whose path is a folder waits until every
  // entry's own path is taken, so that the name it gets beside the folder is none of theirs.
  std::unordered_set<std::uint32_t> claimedFolders;
  std::vector<const Candidate*> clashing;
  for (const Candidate& candidate : candidates) {
    const std::string_view name = entryAt(candidate.entry).name;
    const std::optional<std::uint32_t> taken =
        maker.AddFile(candidate.folder, candidate.Last(name), candidate.entry);
    if (!taken) continue;
    if (tree.nodes_[*taken].directory && claimedFolders.insert(*taken).second) {
      clashing.push_back(&candidate);
    } else {
      tree.hidden_.push_back({candidate.entry, Hidden::kDuplicate});
    }
  }
  // The names beside folders are the tree's own: reserved first, so that none moves once a
  // node's name lies in it.
  tree.ownNames_.reserve(clashing.size());
  for (const Candidate* candidate : clashing) {
    const std::string_view entryName = entryAt(candidate->entry).name;
    std::optional<std::string> name = NameBeside(maker, entryName, *candidate);
    if (!name) {
      tree.hidden_.push_back({candidate->entry, Hidden::kNoNameBeside});
      continue;
    }
    std::string servedAs = maker.PathOf(candidate->folder);
    if (!servedAs.empty()) servedAs += '/';
    servedAs += *name;
    tree.ownNames_.push_back(std::move(*name));
    const std::string& own = tree.ownNames_.back();
    maker.AddFile(candidate->folder, NodeName(own.data(), static_cast<std::uint32_t>(own.size())),
                  candidate->entry);
    tree.renamed_.push_back({candidate->entry, std::move(servedAs)});
  }
  std::sort(tree.hidden_.begin(), tree.hidden_.end(),
            [](const HiddenEntry& a, const HiddenEntry& b) { return a.entry < b.entry; });
  tree.LinkChildren();
  return tree;
}

void Tree::LinkChildren() {
  // Each directory's children side by side in one array, in the order they were made: counted,
  // then placed.
  std::vector<std::uint32_t> start(nodes_.size() + 1, 0);
  for (std::size_t i = 1; i < nodes_.size(); ++i) ++start[nodes_[i].parent + 1];
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  children_.resize(nodes_.size() - 1);
  std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
  for (std::size_t i = 1; i < nodes_.size(); ++i) {
    children_[next[nodes_[i].parent]++] = static_cast<std::uint32_t>(i);
  }
  // A package's names are mostly in order already, each folder's children with them.
  const auto byName = [this](std::uint32_t a, std::uint32_t b) {
    return nodes_[a].name < nodes_[b].name;
  };
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const auto first = children_.begin() + start[i];
    const auto last = children_.begin() + start[i + 1];
    if (!std::is_sorted(first, last, byName)) std::sort(first, last, byName);
    nodes_[i].children = Children(children_.data() + start[i], start[i + 1] - start[i]);
  }
}

std::optional<std::uint32_t> Tree::Lookup(std::uint32_t parent, std::string_view name) const {
  const Children& children = nodes_[parent].children;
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
