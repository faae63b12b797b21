// Extracting resources from an opened package into files below a destination directory.
//
// Everything that can be checked is checked before the destination is touched: the name must
// stay below the destination, the package must open, the resource's bytes must lie inside it,
// and the destination must not be the package itself. Only then are directories created and the
// destination opened, so a refused extraction writes nothing and leaves an existing file at the
// destination as it was. The bytes are streamed in bounded chunks into a file staged beside the
// destination, which takes its name only when whole: neither a failed copy nor a killed process
// leaves a short file looking like a resource. The staged files a killed extraction leaves are
// removed by the next extraction of the same resources into the same place.
//
// Below the destination nothing is looked up by path: each directory is opened through the
// handle of the one above it, and a link met on the way refuses the resource, so that neither a
// link in the tree nor one swapped in for a directory just made can take a write outside. The
// file is staged through its directory's handle too; a link standing at its name is replaced by
// the new file, never written through, and never lends it its target's permissions. Callers who
// want links in the tree followed ask for the path-based way.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "package/format.h"
#include "package/messages.h"
#include "package/names.h"
#include "package/ostrane_tzk.h"
#include "package/progress.h"
#include "package/rewrite_support.h"
#include "platform/cancel.h"
#include "platform/dir.h"
#include "platform/fs.h"
#include "platform/output.h"
#include "platform/staged_file.h"

using tzk::platform::Print;

namespace {

constexpr const char* kExtracting = "Extracting: %s\n";
constexpr const char* kCannotOpenDestination =
    "TZK: Error opening extraction destination file: %s\n";
constexpr const char* kCannotOpenPackage = "TZK: Error opening file for extraction: %s\n";
constexpr const char* kCannotReadPackage = "TZK: Error reading file for extraction: %s\n";
constexpr const char* kCannotWriteDestination =
    "TZK: Error writing extraction destination file: %s\n";
constexpr const char* kUnsafeName = "TZK: Unsafe resource name, not extracted: %s\n";
constexpr const char* kOutsidePackage = tzk::messages::kDataOutside;
constexpr const char* kIsThePackage =
    "TZK: Extraction destination is the package file itself: %s\n";
constexpr const char* kNoPackageFile =
    "TZK: Package was built, not opened: no file to extract from: %s\n";
constexpr const char* kLinkOnTheWay = "TZK: A directory on the way is a link, not extracted: %s\n";
constexpr const char* kOverwritesEarlier =
    "TZK: Warning: Writes over a file this extraction wrote before: %s\n";

// Resources up to this size are read through a window of the package that holds the data of
// many of them, one read for all; larger ones are copied by the system straight out.
constexpr std::int64_t kWindowSize = 1 << 20;
// Between two matches of ExtractMatching, a gap up to this size is read with them rather than
// ending the window; a larger one is skipped.
constexpr std::int64_t kWindowGap = 64 << 10;

// The package file, opened by the first extraction that needs it and kept open for the ones
// after it, so that ExtractMatching reads every match through one handle.
class PackageSource {
 public:
  PackageSource(const std::optional<std::string>& path,
                const std::optional<tzk::PackageFileSeen>& seen)
      : path_(path), seen_(seen) {}

  // Opens the package unless it is open already; false, having said why, when it cannot be.
  // `resourceName` is what a package object without a file reports.
  bool Ready(const std::string& resourceName) {
    if (file_.IsOpen()) return true;
    if (!path_) {
      // A Built object has no path: its package may have moved or changed since the build.
      Print(kNoPackageFile, resourceName.c_str());
      return false;
    }
    if (!file_.Open(*path_, tzk::platform::File::Mode::kRead)) {
      Print(kCannotOpenPackage, path_->c_str());
      return false;
    }
    tzk::PackageFileSeen now;
    if (!tzk::rewrite::See(file_, &now)) {
      Print(kCannotReadPackage, path_->c_str());
      file_.Close();
      return false;
    }
    size_ = now.size;
    id_ = tzk::platform::FileId{now.volume, now.index};
    // The offsets in memory are those of the file Open read; another file may have taken its
    // path since (another run rewrote the package), and its bytes would come out as garbage.
    if (seen_ && !(now == *seen_)) {
      Print(tzk::messages::kPackageChanged, path_->c_str());
      file_.Close();
      return false;
    }
    return true;
  }

  tzk::platform::File& file() { return file_; }
  const std::string& path() const { return *path_; }
  std::int64_t size() const { return size_; }
  const tzk::platform::FileId& id() const { return id_; }

  // The `size` bytes at `offset`, which lie inside the package and are at most kWindowSize. When
  // the window does not hold them, it is read anew from `offset` up to `readAhead` (where the
  // data the caller asks for next ends), at most kWindowSize. Null when the read failed.
  const char* Bytes(std::int64_t offset, std::int64_t size, std::int64_t readAhead) {
    if (offset >= windowStart_ && offset + size <= windowStart_ + WindowLength()) {
      return window_.data() + (offset - windowStart_);
    }
    const std::int64_t end =
        std::min({std::max(readAhead, offset + size), offset + kWindowSize, size_});
    window_.resize(static_cast<std::size_t>(end - offset));
    if (!file_.Seek(offset) || !file_.Read(window_.data(), window_.size())) {
      window_.clear();
      return nullptr;
    }
    windowStart_ = offset;
    return window_.data();
  }

 private:
  std::int64_t WindowLength() const { return static_cast<std::int64_t>(window_.size()); }

  const std::optional<std::string>& path_;
  const std::optional<tzk::PackageFileSeen>& seen_;
  tzk::platform::File file_;
  std::int64_t size_ = 0;
  tzk::platform::FileId id_;
  std::vector<char> window_;
  std::int64_t windowStart_ = 0;
};

// The directories below the destination held open while one call extracts: the destination
// itself, and the chain of directories the last resource went through. The resources of one
// directory follow one another in a package, so the chain mostly serves the next one as it is;
// it never holds more handles than a name has components.
class DirChain {
 public:
  explicit DirChain(const std::string& destDir) : destDir_(destDir) {}

  // The destination directory; null when it cannot be opened.
  const tzk::platform::Dir* Base() {
    if (!base_.IsOpen() && !base_.Open(destDir_)) return nullptr;
    return &base_;
  }

  // The directory that `components[0..count)` name below the destination, each made where
  // nothing stands; `*made` says whether this call, or the one that opened it for the chain,
  // made it. Null when one cannot be made or opened; LastError() is kLink when it is a link.
  const tzk::platform::Dir* Below(const std::vector<std::string_view>& components,
                                  std::size_t count, bool* made) {
    *made = false;
    if (Base() == nullptr) return nullptr;
    std::size_t kept = 0;
    while (kept < chain_.size() && kept < count && chain_[kept].name == components[kept]) ++kept;
    chain_.erase(chain_.begin() + static_cast<std::ptrdiff_t>(kept), chain_.end());
    while (chain_.size() < count) {
      Step step{std::string(components[chain_.size()]), tzk::platform::Dir(), false};
      const tzk::platform::Dir& parent = chain_.empty() ? base_ : chain_.back().dir;
      if (!step.dir.OpenIn(parent, step.name, /*create=*/true, &step.made)) return nullptr;
      chain_.push_back(std::move(step));
    }
    if (count == 0) return &base_;
    *made = chain_[count - 1].made;
    return &chain_[count - 1].dir;
  }

 private:
  struct Step {
    std::string name;
    tzk::platform::Dir dir;
    bool made;  // by this extraction
  };
  const std::string& destDir_;
  tzk::platform::Dir base_;
  std::vector<Step> chain_;
};

// The name and process number of a staged file that an extraction writes beside a resource's
// file, NAME.partPID-XXXXXXXX: PID decimal digits, XXXXXXXX eight lowercase hexadecimal ones.
// False for any other name.
bool ParseStagedName(const std::string& entry, std::string* name, std::uint64_t* pid) {
  constexpr std::size_t kRandom = 8;
  constexpr std::string_view kPart = ".part";
  if (entry.size() < kRandom + 1) return false;
  const std::size_t dash = entry.size() - kRandom - 1;
  if (entry[dash] != '-') return false;
  for (std::size_t i = dash + 1; i < entry.size(); ++i) {
    const char c = entry[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // The digits hold no '.', so the last ".part" before them is where NAME ends.
  const std::size_t part = entry.rfind(kPart, dash);
  if (part == std::string::npos || part == 0) return false;
  const std::size_t digits = part + kPart.size();
  // Nineteen digits always fit; no process number has more.
  if (digits == dash || dash - digits > 19) return false;
  std::uint64_t number = 0;
  for (std::size_t i = digits; i < dash; ++i) {
    if (entry[i] < '0' || entry[i] > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(entry[i] - '0');
  }
  *name = entry.substr(0, part);
  *pid = number;
  return true;
}

// Staged files that an extraction killed before it finished left behind. The first time a file
// is to be written in a directory that this extraction did not make, the directory is listed
// once and the names of staged files kept, by the name of the file each was to become; each is
// removed as the resource of that name is extracted there, when it is a regular file (not a
// link) and the process it names has ended. Nothing else is ever removed, directories that the
// extraction only passes through or makes are never listed, and a directory is listed once.
class Leftovers {
 public:
  // Before a file is staged as `leaf` in the directory reached as `dirPath`: through `dir`, or
  // by path when it is null. `made`: this extraction made the directory, which holds nothing
  // from before.
  void Clear(const tzk::platform::Dir* dir, const std::string& dirPath, bool made,
             const std::string& leaf) {
    const auto [at, first] = byDirectory_.try_emplace(dirPath);
    if (first && !made) Find(dir, dirPath, &at->second);
    const auto found = at->second.find(leaf);
    if (found == at->second.end()) return;
    for (const Staged& staged : found->second) RemoveIfAbandoned(dir, dirPath, staged);
    at->second.erase(found);
  }

 private:
  struct Staged {
    std::string name;
    std::uint64_t pid;
  };
  using InDirectory = std::unordered_map<std::string, std::vector<Staged>>;

  // A directory that cannot be listed holds nothing that is known of, and the extraction goes
  // on: what is left there stays, as it would have without this.
  static void Find(const tzk::platform::Dir* dir, const std::string& dirPath, InDirectory* out) {
    std::vector<std::string> names;
    if (dir != nullptr) {
      if (!dir->List(&names)) return;
    } else {
      std::vector<tzk::platform::DirEntry> entries;
      if (!tzk::platform::ListDirectory(dirPath, &entries)) return;
      for (tzk::platform::DirEntry& entry : entries) names.push_back(std::move(entry.name));
    }
    std::string target;
    std::uint64_t pid = 0;
    for (std::string& name : names) {
      if (ParseStagedName(name, &target, &pid)) (*out)[target].push_back({std::move(name), pid});
    }
  }

  static void RemoveIfAbandoned(const tzk::platform::Dir* dir, const std::string& dirPath,
                                const Staged& staged) {
    if (dir != nullptr) {
      tzk::platform::Node node;
      if (!dir->Examine(staged.name, &node) || node.kind != tzk::platform::NodeKind::kFile ||
          !tzk::platform::ProcessEnded(staged.pid)) {
        return;
      }
      dir->Remove(staged.name);
      return;
    }
    const std::string path = tzk::platform::JoinPath(dirPath, staged.name);
    tzk::platform::PathInfo info;
    if (!tzk::platform::LookAt(path, &info) || info.kind != tzk::platform::PathKind::kRegular ||
        !tzk::platform::ProcessEnded(staged.pid)) {
      return;
    }
    tzk::platform::RemoveFile(path);
  }

  std::unordered_map<std::string, InDirectory> byDirectory_;
};

// What one call of ExtractResource or ExtractMatching keeps from one extraction to the next.
struct Extraction {
  Extraction(const std::optional<std::string>& path,
             const std::optional<tzk::PackageFileSeen>& seen, const std::string& destDir,
             bool follow, bool sweep)
      : source(path, seen), chain(destDir), followLinks(follow), sweepLeftovers(sweep) {}
  PackageSource source;
  DirChain chain;
  const bool followLinks;
  // Whether staged files left by a killed extraction are looked for. A caller of
  // ExtractResource, one resource a call, would have a directory listed for every file.
  const bool sweepLeftovers;
  Leftovers leftovers;
  // With links followed: directories of the destination that this call has found (false) or
  // made (true), so that each is created once, not once per resource in it.
  std::unordered_map<std::string, bool> directories;
  // The files this call has written, by their paths as a file system that ignores case compares
  // them, and the path each was written under: a later resource that lands on one of them (a
  // name that differs only in case, or --flat and --as putting two in one place) is told of.
  std::unordered_map<std::string, std::string> written;
  std::string writing;  // the path of the resource being extracted
};

// Says so when `destination` is a file this call has written already: the same path, or another
// that the file system takes for the same file.
void WarnIfWrittenBefore(Extraction& run, const std::string& destination) {
  run.writing = destination;
  const auto earlier = run.written.find(tzk::names::FoldedForCase(destination));
  if (earlier == run.written.end()) return;
  bool same = earlier->second == destination;
  if (!same) {
    tzk::platform::FileId a, b;
    same = tzk::platform::GetFileId(earlier->second, &a) &&
           tzk::platform::GetFileId(destination, &b) && a == b;
  }
  if (same) Print(kOverwritesEarlier, destination.c_str());
}

// Creates every directory of `name` but its last component below `destDir`, one level per
// call, and says whether the last of them was made here (by this call or an earlier one). One
// that exists already is what a second resource of the same directory finds; any other failure
// ends the chain, and opening the destination then decides.
bool CreateParents(const std::string& destDir, std::string_view name,
                   std::unordered_map<std::string, bool>* seen) {
  const std::vector<std::string_view> components = tzk::names::Components(name);
  std::string dir = destDir;
  bool made = false;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    dir = tzk::platform::JoinPath(dir, std::string(components[i]));
    const auto known = seen->find(dir);
    if (known != seen->end()) {
      made = known->second;
      continue;
    }
    made = tzk::platform::CreateDirectory(dir);
    if (!made && tzk::platform::LastError() != tzk::platform::Error::kExists) return false;
    seen->emplace(dir, made);
  }
  return made;
}

// True when `destination` may be opened for writing: it is not the package being read, which
// opening it would truncate. Says why when it may not.
bool MayWrite(const std::string& destination, const PackageSource& source) {
  tzk::platform::FileId id;
  if (tzk::platform::GetFileId(destination, &id)) {
    if (id != source.id()) return true;
    Print(kIsThePackage, destination.c_str());
    return false;
  }
  if (tzk::platform::LastError() == tzk::platform::Error::kNotFound) return true;
  Print(kCannotOpenDestination, destination.c_str());
  return false;
}

// Where an extraction writes: a file staged beside the destination, under a name nobody can
// guess, that takes the destination's place only when whole, so that no short file is ever left
// under a resource's name and a failed extraction leaves an earlier file as it was. Where
// nothing stood the staged file is moved without replacing, so that what has appeared there in
// the meantime is neither replaced nor written through. Made through the handle of its
// directory, or, with links followed, by path.
class Destination {
 public:
  Destination() = default;
  ~Destination() { Abandon(); }
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  // Opens `leaf` inside `dir` for writing (`shown` is its path, for messages), unless it is the
  // package. Where nothing stands, the staged file gets the default permissions; over a regular
  // file it takes that one's permission bits (never the set-ID and sticky ones) and owner; over a
  // link, the link is what the staged file replaces, and it gets the default permissions.
  bool OpenIn(const tzk::platform::Dir& dir, const std::string& leaf, const std::string& shown,
              const PackageSource& source) {
    dir_ = &dir;
    final_ = leaf;
    path_ = shown;
    tzk::platform::Node node;
    if (!dir.Examine(leaf, &node)) {
      if (tzk::platform::LastError() == tzk::platform::Error::kNotFound) return StageNew();
      Print(kCannotOpenDestination, shown.c_str());
      return false;
    }
    if (node.kind == tzk::platform::NodeKind::kDirectory) {
      Print(kCannotOpenDestination, shown.c_str());
      return false;
    }
    replaces_ = true;
    if (node.kind != tzk::platform::NodeKind::kFile) {
      return Stage(tzk::platform::File::kDefaultBits);
    }
    if (node.id == source.id()) {
      Print(kIsThePackage, shown.c_str());
      return false;
    }
    tzk::platform::Permissions like = node.permissions;
    like.bits &= 0777;
    // Open to its owner alone until it has the old file's owner and bits.
    if (!Stage(like.bits & 0700)) return false;
    if (!file_.SetPermissions(like)) {
      Abandon();
      Print(kCannotOpenDestination, shown.c_str());
      return false;
    }
    return true;
  }

  // Opens the destination for writing by path, links followed, unless it is the package. A
  // destination where nothing stands cannot be the package.
  bool Open(const std::string& destination, const PackageSource& source) {
    final_ = destination;
    path_ = destination;
    tzk::platform::PathInfo info;
    if (!tzk::platform::LookAt(destination, &info)) {
      Print(kCannotOpenDestination, destination.c_str());
      return false;
    }
    if (info.kind == tzk::platform::PathKind::kMissing) {
      return Stage(tzk::platform::File::kDefaultBits);
    }
    if (!MayWrite(destination, source)) return false;
    if (!byPath_.Create(destination)) {
      Print(kCannotOpenDestination, destination.c_str());
      return false;
    }
    replacesByPath_ = true;
    return true;
  }

  tzk::platform::File& file() { return replacesByPath_ ? byPath_.file() : file_; }

  // Closes the file and puts it in place; says why when it cannot.
  bool Finish() {
    if (replacesByPath_) {
      if (byPath_.Commit(/*sync=*/false)) return true;
      // What stands there (a directory, say) could not be replaced.
      Print(kCannotOpenDestination, path_.c_str());
      return false;
    }
    if (unnamed_) {
      // Checked as a close checks it, then named where nothing stands: something that has taken
      // the name since it was found free is left as it is.
      if (!dir_->Name(&file_, final_)) {
        Print(kCannotWriteDestination, path_.c_str());
        return false;
      }
      return true;
    }
    if (!file_.Close()) {
      Print(kCannotWriteDestination, path_.c_str());
      return false;
    }
    if (replaces_) {
      if (!dir_->MoveReplace(staged_, final_)) {
        Print(kCannotOpenDestination, path_.c_str());
        return false;
      }
    } else if (!(dir_ != nullptr ? dir_->MoveNoReplace(staged_, final_)
                                 : tzk::platform::MoveNoReplace(staged_, final_))) {
      // Something has taken the name since it was found free: it is left as it is.
      Print(kCannotWriteDestination, path_.c_str());
      return false;
    }
    pending_ = false;
    return true;
  }

  // After a failure: the staged file is removed (one without a name is gone as it is closed),
  // and what stands at the destination stays as it was.
  void Abandon() {
    file_.Close();
    if (pending_) {
      if (dir_ != nullptr) {
        dir_->Remove(staged_);
      } else {
        tzk::platform::RemoveFile(staged_);
      }
    }
    pending_ = false;
    byPath_.Discard();
  }

 private:
  // Where nothing stands at the name: a file without a name in the directory, given its name
  // when whole, so that a killed run leaves nothing at all; where the system or file system has
  // no such files, a staged file. The file gets the default permissions either way.
  bool StageNew() {
    if (dir_->CreateUnnamed(&file_, tzk::platform::File::kDefaultBits)) {
      unnamed_ = true;
      return true;
    }
    if (tzk::platform::LastError() == tzk::platform::Error::kUnsupported) {
      return Stage(tzk::platform::File::kDefaultBits);
    }
    Print(kCannotOpenDestination, path_.c_str());
    return false;
  }

  // Creates the staged file beside the destination, with no more than `bits`; false, having
  // said why, when it cannot be.
  bool Stage(std::uint32_t bits) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      staged_ = tzk::platform::StagedNameFor(final_);
      const bool created = dir_ != nullptr
                               ? dir_->CreateFile(staged_, &file_, bits)
                               : file_.Open(staged_, tzk::platform::File::Mode::kCreateNew, bits);
      if (created) {
        pending_ = true;
        return true;
      }
      if (tzk::platform::LastError() != tzk::platform::Error::kExists) break;
    }
    Print(kCannotOpenDestination, path_.c_str());
    return false;
  }

  std::string path_;   // the destination's path, for messages
  std::string final_;  // its name in `dir_`, or its path
  std::string staged_;
  tzk::platform::File file_;
  bool replaces_ = false;  // something stood at the name, which the staged file replaces
  bool pending_ = false;   // a staged file made that is not in place yet
  bool unnamed_ = false;   // the file has no name yet; Name gives it the destination's
  const tzk::platform::Dir* dir_ = nullptr;  // null: by path
  // By path, with links followed, over something that stands:
  tzk::platform::StagedFile byPath_;
  bool replacesByPath_ = false;
};

// Streams the entry's bytes to the opened destination `out`, at path `destination`. A small
// resource is read through the source's window, read ahead up to `readAhead`.
bool CopyOut(const TzkEntry& entry, PackageSource& source, Destination& out,
             const std::string& destination, std::int64_t readAhead) {
  tzk::platform::CopyResult copied = tzk::platform::CopyResult::kOk;
  if (entry.size > kWindowSize) {
    copied = tzk::platform::CopyRange(source.file(), entry.offset, entry.size, out.file());
  } else if (entry.size > 0) {
    const char* bytes = source.Bytes(entry.offset, entry.size, readAhead);
    if (bytes == nullptr) {
      copied = tzk::platform::CopyResult::kReadFailed;
    } else if (!out.file().Write(bytes, static_cast<std::size_t>(entry.size))) {
      copied = tzk::platform::CopyResult::kWriteFailed;
    }
  }
  if (copied == tzk::platform::CopyResult::kReadFailed) {
    Print(kCannotReadPackage, source.path().c_str());
  } else if (copied == tzk::platform::CopyResult::kWriteFailed) {
    Print(kCannotWriteDestination, destination.c_str());
  }
  // Closing is where a delayed write error shows; it is checked after a good copy only, as a
  // failed one has said its line already.
  if (copied == tzk::platform::CopyResult::kOk && out.Finish()) return true;
  out.Abandon();
  return false;
}

bool ExtractEntry(const TzkEntry& entry, Extraction& run, const std::string& destDir, bool flat,
                  const char* destName, std::int64_t readAhead) {
  PackageSource& source = run.source;
  // The caller's destination name is used as given; one from the package must stay below it.
  const bool named = destName != nullptr;
  if (!named && !tzk::names::IsSafe(entry.name)) {
    Print(kUnsafeName, entry.name.c_str());
    return false;
  }
  if (!source.Ready(entry.name)) return false;
  if (!tzk::format::DataInside(entry.offset, entry.size, source.size())) {
    Print(kOutsidePackage, entry.name.c_str());
    return false;
  }
  std::string destination;
  if (named) {
    destination = tzk::platform::JoinPath(destDir, destName);
  } else if (flat) {
    destination =
        tzk::platform::JoinPath(destDir, std::string(tzk::names::LastComponent(entry.name)));
  } else {
    destination = tzk::names::JoinBelow(destDir, entry.name);
  }
  WarnIfWrittenBefore(run, destination);
  if (run.followLinks) {
    const bool made = !named && !flat && CreateParents(destDir, entry.name, &run.directories);
    if (run.sweepLeftovers) {
      std::string dir;
      std::string leaf;
      if (tzk::platform::SplitAtLastSeparator(destination, &dir, &leaf)) {
        run.leftovers.Clear(nullptr, dir, made, leaf);
      }
    }
    Destination out;
    if (!out.Open(destination, source)) return false;
    return CopyOut(entry, source, out, destination, readAhead);
  }
  // The directory that holds the file, and the file's name in it.
  tzk::platform::Dir given;  // the directories of a name the caller gave are the caller's
  const tzk::platform::Dir* dir = nullptr;
  bool made = false;  // the directory, by this extraction
  std::string leaf;
  std::string givenDir;
  if (named && tzk::platform::SplitAtLastSeparator(destName, &givenDir, &leaf)) {
    if (given.Open(tzk::platform::JoinPath(destDir, givenDir))) dir = &given;
  } else if (named || flat) {
    leaf = named ? destName : std::string(tzk::names::LastComponent(entry.name));
    dir = run.chain.Base();
  } else {
    const std::vector<std::string_view> components = tzk::names::Components(entry.name);
    leaf = std::string(components.back());
    dir = run.chain.Below(components, components.size() - 1, &made);
  }
  if (dir == nullptr) {
    if (tzk::platform::LastError() == tzk::platform::Error::kLink) {
      Print(kLinkOnTheWay, entry.name.c_str());
    } else {
      Print(kCannotOpenDestination, destination.c_str());
    }
    return false;
  }
  if (run.sweepLeftovers) run.leftovers.Clear(dir, dir->PathOf(""), made, leaf);
  Destination out;  // after `given`, which it may still need as it goes
  if (!out.OpenIn(*dir, leaf, destination, source)) return false;
  return CopyOut(entry, source, out, destination, readAhead);
}

// Where the data of `matches[from]` and of the matches after it that follow it in the package,
// with no gap larger than kWindowGap, ends within a window that starts at the first of them.
std::int64_t ReadAheadEnd(const std::vector<const TzkEntry*>& matches, std::size_t from) {
  const std::int64_t start = matches[from]->offset;
  std::int64_t end = start + matches[from]->size;
  for (std::size_t i = from + 1; i < matches.size(); ++i) {
    const std::int64_t offset = matches[i]->offset;
    const std::int64_t next = offset + matches[i]->size;
    if (offset < end || offset - end > kWindowGap || next - start > kWindowSize) break;
    end = next;
  }
  return end;
}

// `text` with the ASCII letters A-Z lowered, into `out`.
void LowerAscii(std::string_view text, std::string* out) {
  out->assign(text.begin(), text.end());
  for (char& c : *out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

}  // namespace

bool OstraneTzk::ExtractResource(int index, const char* destDir, bool flat, const char* destName) {
  if (!IsOpen() || !entries || destDir == nullptr) return false;
  if (index < 0 || index >= GetResourceCount() ||
      static_cast<std::size_t>(index) >= entries->size()) {
    return false;
  }
  const std::string dir = tzk::platform::ResolveDriveRelative(destDir);
  Extraction run(path, seen, dir, extractFollowsLinks, /*sweep=*/false);
  const TzkEntry& entry = (*entries)[static_cast<std::size_t>(index)];
  return ExtractEntry(entry, run, dir, flat, destName, std::int64_t{entry.offset} + entry.size);
}

bool OstraneTzk::ExtractMatching(const char* pattern, const char* destDir, bool flat,
                                 const char* destName, bool all) {
  extractFailedCount = 0;
  if (!IsOpen() || !entries || pattern == nullptr || destDir == nullptr) return false;
  std::string lowered;
  LowerAscii(pattern, &lowered);
  const std::string dir = tzk::platform::ResolveDriveRelative(destDir);
  std::vector<const TzkEntry*> matches;
  std::string name;
  for (const TzkEntry& entry : *entries) {
    LowerAscii(entry.name, &name);
    if (name.find(lowered) == std::string::npos) continue;
    matches.push_back(&entry);
    if (!all) break;
  }
  tzk::progress::Reporter reporter(progress);
  if (reporter.enabled()) {
    std::int64_t bytes = 0;
    for (const TzkEntry* match : matches) bytes += match->size;
    reporter.SetTotals(static_cast<int>(matches.size()), bytes);
  }
  Extraction run(path, seen, dir, extractFollowsLinks, /*sweep=*/true);
  std::int64_t planStart = 0;
  std::int64_t readAhead = -1;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    const TzkEntry& entry = *matches[i];
    // A match outside the run planned last starts the next run: each match is looked at once
    // by a plan, however many there are.
    if (entry.offset < planStart || std::int64_t{entry.offset} + entry.size > readAhead) {
      planStart = entry.offset;
      readAhead = ReadAheadEnd(matches, i);
    }
    // Cancelled: what is left is not tried, so that one stop is not a failure per resource.
    if (tzk::platform::CancelRequested()) {
      extractFailedCount += static_cast<int>(matches.size() - i);
      break;
    }
    Print(kExtracting, entry.name.c_str());
    // Each failure has said its own line; the count is for callers that must know.
    if (ExtractEntry(entry, run, dir, flat, destName, readAhead)) {
      run.written.emplace(tzk::names::FoldedForCase(run.writing), run.writing);
    } else {
      ++extractFailedCount;
    }
    reporter.Done(entry.size);
  }
  return true;
}
