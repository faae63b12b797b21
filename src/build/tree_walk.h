// The walk of a source tree that a build packs, and the counting of what it will meet.
//
// Both the build and the totals of its progress go through this one walk, so that the files
// counted are the files packed: depth first, each directory in the order Dir::ListEntries gives,
// and never a directory that is already on the path walked (a link back up the tree), told
// apart by identity.
//
// The tree may belong to someone else than the user who runs the walk, root among them, and its
// owner may change it while it is walked. Every directory is held open and everything in it is
// looked at and opened through it, never by a path that its owner could lead elsewhere meanwhile
// (platform/dir.h). A link is followed through handles too, to where it leads in the end. One
// that leads to something inside the tree, below a directory on the path walked, is followed
// whoever owns it. One that leads out of the tree is followed only when every link on the way
// belongs to the user who runs the walk or to root, as the system itself reasons about links in
// a directory that others may write to; another user's is left out (kLink), unless links are
// followed whoever owns them (Options::followLinks). A directory a link took the walk to is on
// the path walked like any other, so that the links inside it that stay inside it are followed
// too. On Windows links are followed as their paths lead (see platform/dir.h).
#pragma once

#include <tzk/error.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "format/glob.h"
#include "platform/dir.h"
#include "platform/fs.h"

namespace tzk::walk {

// Where a file the walk met is opened: `name` inside `dir`, without following a link there.
struct Place {
  std::shared_ptr<const platform::Dir> dir;
  std::string name;
  bool Open(platform::File* file) const { return dir->OpenFile(name, file); }
};

// A file or folder an exclude left out: its name as the package would hold it, whether it is a
// folder (which the walk did not go into), and the index of the first exclude that takes it.
struct Exclusion {
  std::string name;
  bool folder = false;
  std::size_t by = 0;
};

// What the walk meets, in the order it meets it.
class Visitor {
 public:
  virtual ~Visitor() = default;
  // A file to pack, `name` in root/relDir, opened from `place`; `relDir` is "" at the top of the
  // tree, else the directories below the root joined by "/". Returning false stops the walk.
  virtual bool File(const std::string& relDir, const std::string& name, const Place& place) = 0;
  // Something left out, with its path shown as root + "/" + relDir + "/" + name:
  //   kReadError or kNotFound   a directory that cannot be read (Subject::kDirectory)
  //   kInexactName              a name with no exact form (Subject::kResourceFile)
  //   kNotRegular               not a regular file (Subject::kResourceFile)
  //   kTooLong                  a file whose name in the package would be longer than a record
  //                             holds (Subject::kResourceFile)
  //   kOpenError or kNotFound   a link that cannot be followed, with the system's reason
  //                             (Subject::kResourceFile)
  //   kLink                     a link that leads out of the tree and belongs to another user:
  //                             Subject::kDirectory when it leads to a directory, else
  //                             Subject::kResourceFile
  virtual void LeftOut(const Error& why) = 0;
  // Something Options::excludes took; by default nothing is made of it.
  virtual void Excluded(const Exclusion& what) { static_cast<void>(what); }
};

// Which names a walk takes (BuildOptions::select): asked of every entry but the directories,
// with the name the package would hold; one it refuses the visitor never hears of.
using Select = std::function<bool(const std::string& name)>;

struct Options {
  Select select;
  // Links that lead out of the tree are followed whoever owns them.
  bool followLinks = false;
  // When set, the files and folders its excludes take (glob::Filter::ExcludedItselfBy) are left
  // out before `select` is asked, each told to Visitor::Excluded, and an excluded folder is not
  // gone into. A link is taken for what it leads to: a folder, or else a file. Outlives the walk.
  const glob::Filter* excludes = nullptr;
};

// A source tree: its top directory, open and listed.
struct Tree {
  std::string root;  // as the paths the walk shows begin
  std::shared_ptr<platform::Dir> dir;
  std::vector<platform::DirEntry> top;
};

// Opens and lists the directory at `root`, following links to it: it is the one the user
// chose. False, with platform::LastError() saying why, when it cannot be.
bool OpenTree(const std::string& root, Tree* tree);

// Walks `tree`. False when the visitor stopped it.
bool Walk(const Tree& tree, Visitor& visitor, const Options& options);

struct Totals {
  int files = 0;
  std::int64_t bytes = 0;
};
// The files a walk of the tree meets, and their sizes (0 for one that cannot be opened).
Totals Count(const Tree& tree, const Options& options);

}  // namespace tzk::walk
