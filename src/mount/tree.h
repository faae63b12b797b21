// The directory tree a mount serves: a package's names made into folders and files, with the
// names that cannot be a file left out or moved aside, the same way every time. Built in time
// and memory linear in the bytes of the names, and without recursion, however deep a name.
//
// The rules, in this order:
//   - a name that extraction would refuse here (names::IsSafe with the native rules) is not
//     served, nor is one that no lookup through the kernel can reach: a component longer than
//     255 bytes, or a path (its components joined with "/") longer than 4,095;
//   - an entry whose data is not inside the package file is not served; entries whose data
//     overlaps another's are, since reading shared bytes harms nothing;
//   - "/" and "\" both separate components and runs of them count as one, so "a\b", "a//b" and
//     "a/b" are one path: the first entry of a path wins, as Package::Find takes the first of a
//     name, and the later ones are not served;
//   - a path that is a file and also a folder on the way to another file ("a" and "a/b") is the
//     folder; the file is served beside it as "a~1", or "a~2" and so on, the first such name
//     that is neither a folder nor another file's path; when that name would be too long to
//     reach, the file is not served;
//   - names are compared byte for byte: "A.txt" and "a.txt" are two files.
#pragma once

#include <tzk/package.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tzk::mount {

// Why an entry is not served.
enum class Hidden {
  kUnsafeName,    // extraction here would refuse the name
  kTooLong,       // a component longer than 255 bytes
  kPathTooLong,   // a path longer than 4,095 bytes
  kOutside,       // its data is not inside the package file
  kDuplicate,     // an earlier entry has the same path
  kNoNameBeside,  // a folder has its path, and every name beside it would be too long
};

struct HiddenEntry {
  std::size_t entry = 0;  // its position in the package's entries
  Hidden reason = Hidden::kUnsafeName;
};

// A file served under another path than its name's.
struct RenamedEntry {
  std::size_t entry = 0;
  std::string servedAs;  // the path, components joined with "/"
};

// A node's name: bytes of the name of an entry (a component of it) or of the tree's own, never
// a copy of each, so that a tree costs little more than its entries. Not NUL-terminated.
class NodeName {
 public:
  NodeName() noexcept = default;
  NodeName(const char* data, std::uint32_t size) noexcept : data_(data), size_(size) {}
  std::string_view view() const noexcept { return {data_, size_}; }
  std::size_t size() const noexcept { return size_; }
  operator std::string() const { return std::string(view()); }  // NOLINT: implicit on purpose

  friend bool operator==(const NodeName& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator!=(const NodeName& a, std::string_view b) noexcept { return a.view() != b; }
  friend bool operator<(const NodeName& a, const NodeName& b) noexcept {
    return a.view() < b.view();
  }
  friend bool operator<(const NodeName& a, std::string_view b) noexcept { return a.view() < b; }
  friend std::string operator+(const std::string& a, const NodeName& b) {
    std::string out = a;
    return out.append(b.view());
  }

 private:
  const char* data_ = "";
  std::uint32_t size_ = 0;
};

// A directory's children, in the tree's one array of them.
class Children {
 public:
  Children() noexcept = default;
  Children(const std::uint32_t* first, std::uint32_t count) noexcept
      : first_(first), count_(count) {}
  const std::uint32_t* begin() const noexcept { return first_; }
  const std::uint32_t* end() const noexcept { return first_ + count_; }
  std::size_t size() const noexcept { return count_; }
  std::uint32_t operator[](std::size_t i) const noexcept { return first_[i]; }

 private:
  const std::uint32_t* first_ = nullptr;
  std::uint32_t count_ = 0;
};

struct Node {
  NodeName name;  // the last component; empty for the root
  std::uint32_t parent = 0;
  std::uint32_t entry = 0;           // a file's position in the package's entries
  std::uint32_t subdirectories = 0;  // a directory's, for its link count
  bool directory = false;
  Children children;  // a directory's, in the order a folder is listed in (platform::ListedBefore)
};

// The nodes' names are the entries' bytes: the entries must outlive their tree, and stay where
// they are. A tree is moved, never copied, since its nodes point into its own arrays.
class Tree {
 public:
  Tree() = default;
  Tree(Tree&&) noexcept = default;
  Tree& operator=(Tree&&) noexcept = default;
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // The tree of `entries`, those of a package file of `fileSize` bytes.
  static Tree Build(const std::vector<Entry>& entries, std::int64_t fileSize);
  // The same, the tree keeping the entries for its names.
  static Tree Build(std::vector<Entry>&& entries, std::int64_t fileSize);
  // The tree of `count` entries from several files: `entryAt(i)` the i-th, whose data must lie
  // within the first `fileSizeOf(i)` bytes of its file. A node's and a hidden entry's `entry`
  // is that i.
  static Tree Build(std::size_t count, const std::function<const Entry&(std::size_t)>& entryAt,
                    const std::function<std::int64_t(std::size_t)>& fileSizeOf);

  // Node 0 is the root.
  static constexpr std::uint32_t kRoot = 0;
  std::size_t size() const { return nodes_.size(); }
  const Node& node(std::uint32_t index) const { return nodes_[index]; }
  // The child of directory `parent` named `name`, in O(log n) of the directory's size.
  std::optional<std::uint32_t> Lookup(std::uint32_t parent, std::string_view name) const;
  // The node at `path` (components separated by "/"), for tests and tools.
  std::optional<std::uint32_t> Find(std::string_view path) const;

  // In the order of the entries.
  const std::vector<HiddenEntry>& hidden() const { return hidden_; }
  const std::vector<RenamedEntry>& renamed() const { return renamed_; }

 private:
  // Gives each directory its children, in the order a folder is listed in.
  void LinkChildren();
  // The files whose path a folder or an earlier file has: each is left out, or served beside the
  // folder of its path.
  void SettleSharedPaths(const std::function<const Entry&(std::size_t)>& entryAt);
  // The path of node `index`, its components joined with "/".
  std::string PathOf(std::uint32_t index) const;

  std::vector<Node> nodes_;
  std::vector<std::uint32_t> children_;  // every directory's, one after another
  std::vector<std::string> ownNames_;    // those of files served beside a folder of their path
  std::vector<Entry> ownEntries_;        // those handed over to Build
  std::vector<HiddenEntry> hidden_;
  std::vector<RenamedEntry> renamed_;
};

// One line, unescaped, for each entry not served and each served under another name, in the
// order of the entries: "not served, unsafe name: NAME", "served as PATH: NAME".
std::vector<std::string> DescribeHidden(const Tree& tree, const std::vector<Entry>& entries);
// The same, the entries as Build's `entryAt` gave them.
std::vector<std::string> DescribeHidden(const Tree& tree,
                                        const std::function<const Entry&(std::size_t)>& entryAt);

}  // namespace tzk::mount
