// Where an extraction writes: the directories below the destination, held open one below the
// other, and the file staged beside a resource's file that takes its name only when whole.
//
// Below the destination nothing is looked up by path: each directory is opened through the
// handle of the one above it, and a link met on the way refuses the resource, so that neither a
// link in the tree nor one swapped in for a directory just made can take a write outside. The
// file is staged through its directory's handle too; a link standing at its name is replaced by
// the new file, never written through, and never lends it its target's permissions. Callers who
// want links in the tree followed ask for the path-based way.
#pragma once

#include <tzk/error.h>
#include <tzk/name.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dir.h"
#include "platform/fs.h"
#include "platform/staged_file.h"

namespace tzk::extract {

// The Error of a platform call that failed while extracting the resource `name`, with the
// system's reason. `code` says what failed and stays as it is, but that an open of something
// missing is kNotFound and a call that cancelling cut short kCancelled, `step` saying what
// failed: the faces tell of it as of the failure it caused, and the tools can tell a stop.
Error Failed(ErrorCode code, Subject subject, const std::string& path, const std::string& name);

// The directories below the destination held open while one run extracts: the destination
// itself, and the chain of directories the last resource went through. The resources of one
// directory follow one another in a package, so the chain mostly serves the next one as it is;
// it never holds more handles than a name has components.
class DirChain {
 public:
  explicit DirChain(const std::string& destDir) : destDir_(destDir) {}

  // The destination directory; null when it cannot be opened.
  const platform::Dir* Base();
  // The directory that `components[0..count)` name below the destination, each made where
  // nothing stands; `*made` says whether this call, or the one that opened it for the chain,
  // made it. Null when one cannot be made or opened; LastError() is kLink when it is a link.
  const platform::Dir* Below(const std::vector<std::string_view>& components, std::size_t count,
                             bool* made);

 private:
  struct Step {
    std::string name;
    platform::Dir dir;
    bool made;  // by this extraction
  };
  const std::string& destDir_;
  platform::Dir base_;
  std::vector<Step> chain_;
};

// Creates every directory of `name` but its last component below `destDir`, by path, one level
// per call, and says whether the last of them was made here (by this call or an earlier one
// recorded in `seen`). One that exists already is what a second resource of the same directory
// finds; any other failure ends the chain, and opening the destination then decides.
bool CreateParents(const std::string& destDir, std::string_view name,
                   std::unordered_map<std::string, bool>* seen);

// A file staged beside the destination, under a name nobody can guess, that takes the
// destination's place only when whole, so that no short file is ever left under a resource's
// name and a failed extraction leaves an earlier file as it was. Where nothing stood the staged
// file is moved without replacing, so that what has appeared there in the meantime is neither
// replaced nor written through. Made through the handle of its directory, or, with links
// followed, by path. Every failure is an Error about the resource `name`.
class Destination {
 public:
  // With `keep`, whatever stands at the destination, or comes to stand there before the file
  // takes its name, stays as it is: the open or Finish fails with kExists.
  Destination(const Name& name, bool keep) : name_(name), keep_(keep) {}
  ~Destination() { Abandon(); }
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  // Opens `leaf` inside `dir` for writing (`shown` is its path, for errors), unless it is the
  // file `package`. Where nothing stands, the staged file gets the default permissions; over a
  // regular file it takes that one's permission bits (never the set-ID and sticky ones) and
  // owner; over a link, the link is what the staged file replaces, with the default permissions.
  Result<void> OpenIn(const platform::Dir& dir, const std::string& leaf, const std::string& shown,
                      const platform::FileId& package);
  // As OpenIn, where nothing is expected at `leaf`: in a directory this run made, where no
  // resource of it went before. Nothing is looked up. Should something stand at the name all
  // the same (a directory this run made for another resource), it is left as it is, the write
  // fails and Taken() says so: the caller then goes the way of OpenIn.
  Result<void> OpenNewIn(const platform::Dir& dir, const std::string& leaf,
                         const std::string& shown);
  // Opens `destination` for writing by path, links followed, unless it is the file `package`.
  Result<void> Open(const std::string& destination, const platform::FileId& package);

  platform::File& file() { return replacesByPath_ ? byPath_.file() : file_; }

  // Closes the file and puts it in place.
  Result<void> Finish();
  // Finish found the name taken where it expected nothing (OpenNewIn).
  bool Taken() const { return taken_; }
  // After a failure: the staged file is removed (one without a name is gone as it is closed),
  // and what stands at the destination stays as it was.
  void Abandon();

 private:
  Result<void> StageNew();
  Result<void> Stage(std::uint32_t bits);
  Result<void> MayWrite(const std::string& destination, const platform::FileId& package) const;
  Error Fails(ErrorCode code) const {
    return Failed(code, Subject::kDestination, path_, name_.str());
  }
  Error IsThePackage() const;
  Error Kept() const;  // something stands at the destination, and is kept

  const Name& name_;  // the resource's
  const bool keep_;
  std::string path_;   // the destination's path, for errors
  std::string final_;  // its name in `dir_`, or its path
  std::string staged_;
  platform::File file_;
  bool replaces_ = false;        // something stood at the name, which the staged file replaces
  bool pending_ = false;         // a staged file made that is not in place yet
  bool unnamed_ = false;         // the file has no name yet; Name gives it the destination's
  bool expectsNothing_ = false;  // opened by OpenNewIn
  bool taken_ = false;
  const platform::Dir* dir_ = nullptr;  // null: by path
  // By path, with links followed, over something that stands:
  platform::StagedFile byPath_;
  bool replacesByPath_ = false;
};

}  // namespace tzk::extract
