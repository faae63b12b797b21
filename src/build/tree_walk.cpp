#include "build/tree_walk.h"

#include <algorithm>
#include <utility>

#include "common/error_from.h"
#include "format/format.h"

namespace tzk::walk {

namespace {

// The longest path of a directory the walk goes into, as POSIX systems take a path (PATH_MAX,
// its terminator aside); Windows refuses long paths of its own accord. It bounds what the walk
// holds: one open directory and one name per level of the path walked.
constexpr std::size_t kLongestPath = 4095;

// A directory on the path walked, and how far its listing has been taken.
struct Level {
  std::shared_ptr<const platform::Dir> dir;
  platform::FileId id;
  bool knowsId = false;
  std::string relDir;
  std::vector<platform::DirEntry> listing;
  std::size_t next = 0;
};

class Walker {
 public:
  Walker(const Tree& tree, Visitor& visitor, const Options& options)
      : tree_(tree), visitor_(visitor), options_(options) {}

  bool Run() {
    Level top;
    top.dir = tree_.dir;
    top.knowsId = tree_.dir->Id(&top.id);
    top.listing = tree_.top;
    levels_.push_back(std::move(top));
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.next == level.listing.size()) {
        levels_.pop_back();
        continue;
      }
      // Visit may go into a directory, which moves the levels: it takes copies of what it needs.
      const platform::DirEntry entry = level.listing[level.next++];
      if (!Visit(entry)) return false;
    }
    return true;
  }

 private:
  bool Visit(const platform::DirEntry& entry) {
    const std::shared_ptr<const platform::Dir> dir = levels_.back().dir;
    const std::string relDir = levels_.back().relDir;
    const bool folder = entry.kind == platform::EntryKind::kDirectory;
    if (entry.kind != platform::EntryKind::kLink && Excluded(relDir, entry.name, folder)) {
      return true;
    }
    if (!folder && entry.kind != platform::EntryKind::kLink && !Selected(relDir, entry.name)) {
      return true;
    }
    switch (entry.kind) {
      case platform::EntryKind::kDirectory: {
        auto sub = std::make_shared<platform::Dir>();
        const bool opened = sub->OpenListed(*dir, entry.name);
        GoInto(relDir, entry.name, opened, std::move(sub));
        return true;
      }
      case platform::EntryKind::kLink:
        return Follow(*dir, relDir, entry.name);
      case platform::EntryKind::kInexact:
        // Opened under its look-alike name, it would be another file, or one outside the tree.
        visitor_.LeftOut(
            MakeError(ErrorCode::kInexactName, Subject::kResourceFile, Shown(relDir, entry.name)));
        return true;
      case platform::EntryKind::kOther:
        // Reading a FIFO would wait for a writer; devices and sockets hold no resource.
        visitor_.LeftOut(
            MakeError(ErrorCode::kNotRegular, Subject::kResourceFile, Shown(relDir, entry.name)));
        return true;
      case platform::EntryKind::kFile:
        return Pack(relDir, entry.name, Place{dir, entry.name});
    }
    return true;
  }

  // The file `name` in root/relDir to pack, unless its name in the package would be longer than
  // a record holds: no package carries such a name.
  bool Pack(const std::string& relDir, const std::string& name, Place place) {
    if (!format::NameFits(relDir.empty() ? name : relDir + "/" + name)) {
      visitor_.LeftOut(MakeError(ErrorCode::kTooLong, Subject::kResourceFile, Shown(relDir, name)));
      return true;
    }
    return visitor_.File(relDir, name, place);
  }

  // The link `name` in `dir`, which is root/relDir.
  bool Follow(const platform::Dir& dir, const std::string& relDir, const std::string& name) {
    platform::LinkTarget target;
    if (!dir.Follow(name, &target)) {
      // Dangling, a loop, or a directory on the way that cannot be searched: as a file that
      // cannot be opened.
      if (!Excluded(relDir, name, /*folder=*/false) && Selected(relDir, name)) {
        visitor_.LeftOut(
            ErrorFrom(ErrorCode::kOpenError, Subject::kResourceFile, Shown(relDir, name)));
      }
      return true;
    }
    const bool directory = target.kind == platform::NodeKind::kDirectory;
    if (Excluded(relDir, name, directory)) return true;
    if (!directory && !Selected(relDir, name)) return true;
    const bool inside = std::any_of(target.below.begin(), target.below.end(),
                                    [this](const platform::FileId& id) { return OnPath(id); });
    if (!directory) {
      if (!inside && !Allowed(target)) {
        visitor_.LeftOut(MakeError(ErrorCode::kLink, Subject::kResourceFile, Shown(relDir, name)));
        return true;
      }
      if (target.kind != platform::NodeKind::kFile) {
        visitor_.LeftOut(
            MakeError(ErrorCode::kNotRegular, Subject::kResourceFile, Shown(relDir, name)));
        return true;
      }
      auto holder = std::make_shared<platform::Dir>(std::move(target.dir));
      return Pack(relDir, name, Place{std::move(holder), target.name});
    }
    auto sub = std::make_shared<platform::Dir>();
    const bool opened = sub->OpenListed(target.dir, target.name);
    platform::FileId id;
    // A link back up the path is inside the tree, wherever the way to it went.
    if (opened && !inside && !(sub->Id(&id) && OnPath(id)) && !Allowed(target)) {
      visitor_.LeftOut(MakeError(ErrorCode::kLink, Subject::kDirectory, Shown(relDir, name)));
      return true;
    }
    GoInto(relDir, name, opened, std::move(sub));
    return true;
  }

  bool Allowed(const platform::LinkTarget& target) const {
    return options_.followLinks || target.trusted;
  }

  // The directory `name` in root/relDir, `opened` as `sub` or not: goes into it, unless it is on
  // the path walked already (a cycle).
  void GoInto(const std::string& relDir, const std::string& name, bool opened,
              std::shared_ptr<platform::Dir> sub) {
    Level level;
    level.relDir = relDir.empty() ? name : relDir + "/" + name;
    const bool tooLong = tree_.root.size() + 1 + level.relDir.size() > kLongestPath;
    level.knowsId = opened && !tooLong && sub->Id(&level.id);
    if (level.knowsId && OnPath(level.id)) return;  // a link back up the path: a cycle
    if (!level.knowsId || !sub->ListEntries(&level.listing)) {
      // Not searchable, not listable, or a path longer than the system takes: its files are
      // lost to the package, and the user hears which directory they were in.
      visitor_.LeftOut(
          tooLong ? MakeError(ErrorCode::kReadError, Subject::kDirectory, Shown(relDir, name))
                  : ErrorFrom(ErrorCode::kReadError, Subject::kDirectory, Shown(relDir, name)));
      return;
    }
    level.dir = std::move(sub);
    levels_.push_back(std::move(level));
  }

  bool OnPath(const platform::FileId& id) const {
    return std::any_of(levels_.begin(), levels_.end(),
                       [&id](const Level& level) { return level.knowsId && level.id == id; });
  }

  std::string Shown(const std::string& relDir, const std::string& name) const {
    return tree_.root + "/" + relDir + "/" + name;
  }

  // Whether an exclude takes the file or folder `name` in root/relDir: told to the visitor.
  bool Excluded(const std::string& relDir, const std::string& name, bool folder) {
    if (options_.excludes == nullptr) return false;
    std::string inPackage = relDir.empty() ? name : relDir + "/" + name;
    const std::size_t by = options_.excludes->ExcludedItselfBy(inPackage, folder);
    if (by == glob::Filter::kNone) return false;
    visitor_.Excluded(Exclusion{std::move(inPackage), folder, by});
    return true;
  }

  bool Selected(const std::string& relDir, const std::string& name) const {
    return !options_.select || options_.select(relDir.empty() ? name : relDir + "/" + name);
  }

  const Tree& tree_;
  Visitor& visitor_;
  const Options& options_;
  std::vector<Level> levels_;  // the directories on the walk's current path, the root first
};

class Counter : public Visitor {
 public:
  bool File(const std::string&, const std::string&, const Place& place) override {
    ++totals.files;
    platform::File file;
    std::int64_t size = 0;
    if (place.Open(&file) && file.SizeAtOpen(&size)) totals.bytes += size;
    return true;
  }
  void LeftOut(const Error&) override {}

  Totals totals;
};

}  // namespace

bool OpenTree(const std::string& root, Tree* tree) {
  auto dir = std::make_shared<platform::Dir>();
  std::vector<platform::DirEntry> top;
  if (!dir->Open(root) || !dir->ListEntries(&top)) return false;
  tree->root = root;
  tree->dir = std::move(dir);
  tree->top = std::move(top);
  return true;
}

bool Walk(const Tree& tree, Visitor& visitor, const Options& options) {
  return Walker(tree, visitor, options).Run();
}

Totals Count(const Tree& tree, const Options& options) {
  Counter counter;
  Walk(tree, counter, options);
  return counter.totals;
}

}  // namespace tzk::walk
