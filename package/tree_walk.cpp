#include "package/tree_walk.h"

#include <algorithm>

#include "package/error_from.h"
#include "package/format.h"
#include "package/progress.h"

namespace tzk::walk {

namespace {

class Walker {
 public:
  Walker(const std::string& root, Visitor& visitor, const Select& select)
      : root_(root), visitor_(visitor), select_(select) {}

  bool Directory(const std::string& relDir, const std::vector<platform::DirEntry>& listing) {
    for (const platform::DirEntry& entry : listing) {
      if (entry.kind != platform::EntryKind::kDirectory && !Selected(relDir, entry.name)) continue;
      switch (entry.kind) {
        case platform::EntryKind::kDirectory:
          if (!Below(relDir, entry.name)) return false;
          break;
        case platform::EntryKind::kInexact:
          // Opened under its look-alike name, it would be another file, or one outside the tree.
          visitor_.LeftOut(MakeError(ErrorCode::kInexactName, Subject::kResourceFile,
                                     Shown(relDir, entry.name)));
          break;
        case platform::EntryKind::kOther:
          // Reading a FIFO would wait for a writer; devices and sockets hold no resource.
          visitor_.LeftOut(
              MakeError(ErrorCode::kNotRegular, Subject::kResourceFile, Shown(relDir, entry.name)));
          break;
        case platform::EntryKind::kFile:
          // A name no package holds: no record may carry it.
          if (!format::NameFits(relDir.empty() ? entry.name : relDir + "/" + entry.name)) {
            visitor_.LeftOut(
                MakeError(ErrorCode::kTooLong, Subject::kResourceFile, Shown(relDir, entry.name)));
            break;
          }
          if (!visitor_.File(relDir, entry.name)) return false;
          break;
      }
    }
    return true;
  }

  std::vector<platform::FileId> openDirs;  // the directories on the walk's current path

 private:
  // The directory `name` in root/relDir.
  bool Below(const std::string& relDir, const std::string& name) {
    const std::string sub = relDir.empty() ? name : relDir + "/" + name;
    platform::FileId id;
    const bool known = platform::GetFileId(root_ + "/" + sub, &id);
    if (known && std::find(openDirs.begin(), openDirs.end(), id) != openDirs.end()) {
      return true;  // a link back up the path: a cycle
    }
    std::vector<platform::DirEntry> listing;
    if (!known || !platform::ListDirectory(root_ + "/" + sub, &listing)) {
      // Not searchable, not listable, or a path longer than the system takes: its files are
      // lost to the package, and the user hears which directory they were in.
      visitor_.LeftOut(ErrorFrom(ErrorCode::kReadError, Subject::kDirectory, Shown(relDir, name)));
      return true;
    }
    openDirs.push_back(id);
    const bool ok = Directory(sub, listing);
    openDirs.pop_back();
    return ok;
  }

  std::string Shown(const std::string& relDir, const std::string& name) const {
    return root_ + "/" + relDir + "/" + name;
  }

  bool Selected(const std::string& relDir, const std::string& name) const {
    return !select_ || select_(relDir.empty() ? name : relDir + "/" + name);
  }

  const std::string& root_;
  Visitor& visitor_;
  const Select& select_;
};

class Counter : public Visitor {
 public:
  explicit Counter(const std::string& root) : root_(root) {}
  bool File(const std::string& relDir, const std::string& name) override {
    ++totals.files;
    totals.bytes += progress::FileSize(root_ + "/" + relDir + "/" + name);
    return true;
  }
  void LeftOut(const Error&) override {}

  Totals totals;

 private:
  const std::string& root_;
};

}  // namespace

bool Walk(const std::string& root, const std::vector<platform::DirEntry>& top, Visitor& visitor,
          const Select& select) {
  Walker walker(root, visitor, select);
  platform::FileId rootId;
  if (platform::GetFileId(root, &rootId)) walker.openDirs.push_back(rootId);
  return walker.Directory("", top);
}

Totals Count(const std::string& root, const std::vector<platform::DirEntry>& top,
             const Select& select) {
  Counter counter(root);
  Walk(root, top, counter, select);
  return counter.totals;
}

}  // namespace tzk::walk
