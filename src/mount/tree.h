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

struct Node {
  std::string name;  // the last component; empty for the root
  std::uint32_t parent = 0;
  bool directory = false;
  std::size_t entry = 0;                // a file's position in the package's entries
  std::uint32_t subdirectories = 0;     // a directory's, for its link count
  std::vector<std::uint32_t> children;  // a directory's, ordered by name
};

class Tree {
 public:
  // The tree of `entries`, those of a package file of `fileSize` bytes.
  static Tree Build(const std::vector<Entry>& entries, std::int64_t fileSize);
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
  std::vector<Node> nodes_;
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
