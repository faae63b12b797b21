// The walk of a source tree that a build packs, and the counting of what it will meet.
//
// Both the build and the totals of its progress go through this one walk, so that the files
// counted are the files packed: depth first, each directory in the order ListDirectory gives,
// links followed, and never a directory that is already on the path walked (a link back up the
// tree), told apart by identity.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "package/tzk.h"
#include "platform/fs.h"

namespace tzk::walk {

// What the walk meets, in the order it meets it.
class Visitor {
 public:
  virtual ~Visitor() = default;
  // A file to pack, `name` in root/relDir; `relDir` is "" at the top of the tree, else the
  // directories below the root joined by "/". Returning false stops the walk.
  virtual bool File(const std::string& relDir, const std::string& name) = 0;
  // Something left out, with its path shown as root + "/" + relDir + "/" + name: a directory
  // that cannot be read (kReadError or kNotFound, Subject::kDirectory), a name with no exact
  // form (kInexactName), something that is not a regular file (kNotRegular) or a file whose name
  // in the package would be longer than a record holds (kTooLong), all three with
  // Subject::kResourceFile.
  virtual void LeftOut(const Error& why) = 0;
};

// Which names a walk takes (BuildOptions::select): asked of every entry but the directories,
// with the name the package would hold; one it refuses the visitor never hears of.
using Select = std::function<bool(const std::string& name)>;

// Walks the tree below `root`, whose listing is `top`. False when the visitor stopped it.
bool Walk(const std::string& root, const std::vector<platform::DirEntry>& top, Visitor& visitor,
          const Select& select);

struct Totals {
  int files = 0;
  std::int64_t bytes = 0;
};
// The files a walk of the tree meets, and their sizes (0 for one that cannot be opened).
Totals Count(const std::string& root, const std::vector<platform::DirEntry>& top,
             const Select& select);

}  // namespace tzk::walk
