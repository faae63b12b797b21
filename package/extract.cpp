// Extracting resources from an opened package into files below a destination directory.
//
// Everything that can be checked is checked before the destination is touched: the name must
// stay below the destination, the package must open, the resource's bytes must lie inside it,
// and the destination must not be the package itself. Only then are directories created and the
// destination opened, so a refused extraction writes nothing and leaves an existing file at the
// destination as it was. The bytes are streamed in bounded chunks; a copy that fails removes
// what it had written, so no short file is left looking like a resource.
//
// Below the destination nothing is looked up by path: each directory is opened through the
// handle of the one above it, and a link met on the way refuses the resource, so that neither a
// link in the tree nor one swapped in for a directory just made can take a write outside. The
// file is made through its directory's handle too, where nothing stands; a link standing at its
// name is replaced by the new file, never written through, and never lends it its target's
// permissions. Callers who want links in the tree followed ask for the path-based way.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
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
  // nothing stands. Null when one cannot be made or opened; LastError() is kLink when it is a
  // link.
  const tzk::platform::Dir* Below(const std::vector<std::string_view>& components,
                                  std::size_t count) {
    if (Base() == nullptr) return nullptr;
    std::size_t kept = 0;
    while (kept < chain_.size() && kept < count && chain_[kept].name == components[kept]) ++kept;
    chain_.erase(chain_.begin() + static_cast<std::ptrdiff_t>(kept), chain_.end());
    while (chain_.size() < count) {
      Step step{std::string(components[chain_.size()]), tzk::platform::Dir()};
      const tzk::platform::Dir& parent = chain_.empty() ? base_ : chain_.back().dir;
      if (!step.dir.OpenIn(parent, step.name, /*create=*/true)) return nullptr;
      chain_.push_back(std::move(step));
    }
    return count == 0 ? &base_ : &chain_[count - 1].dir;
  }

 private:
  struct Step {
    std::string name;
    tzk::platform::Dir dir;
  };
  const std::string& destDir_;
  tzk::platform::Dir base_;
  std::vector<Step> chain_;
};

// What one call of ExtractResource or ExtractMatching keeps from one extraction to the next.
struct Extraction {
  Extraction(const std::optional<std::string>& path,
             const std::optional<tzk::PackageFileSeen>& seen, const std::string& destDir,
             bool follow)
      : source(path, seen), chain(destDir), followLinks(follow) {}
  PackageSource source;
  DirChain chain;
  const bool followLinks;
  // With links followed: directories of the destination that this call has made or found, so
  // that each is created once, not once per resource in it.
  std::unordered_set<std::string> directories;
};

// Creates every directory of `name` but its last component below `destDir`, one level per
// call. One that exists already is what a second resource of the same directory finds; any
// other failure ends the chain, and opening the destination then decides.
void CreateParents(const std::string& destDir, std::string_view name,
                   std::unordered_set<std::string>* made) {
  const std::vector<std::string_view> components = tzk::names::Components(name);
  std::string dir = destDir;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    dir = tzk::platform::JoinPath(dir, std::string(components[i]));
    if (made->count(dir) != 0) continue;
    if (!tzk::platform::CreateDirectory(dir) &&
        tzk::platform::LastError() != tzk::platform::Error::kExists) {
      return;
    }
    made->insert(dir);
  }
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

// Where an extraction writes: a new file at the destination, or, over a file already there, a
// file staged beside it that takes its place only when whole, so that a failed extraction leaves
// the earlier file as it was. Made through the handle of its directory, or, with links
// followed, by path.
class Destination {
 public:
  Destination() = default;
  ~Destination() {
    if (dir_ != nullptr && pending_) Abandon();
  }
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  // Opens `leaf` inside `dir` for writing (`shown` is its path, for messages), unless it is the
  // package. Nothing standing there, it is created at once; over a regular file, a staged file
  // takes that one's permission bits (never the set-ID and sticky ones) and owner; over a link,
  // the link is what the staged file replaces, and it gets the default permissions.
  bool OpenIn(const tzk::platform::Dir& dir, const std::string& leaf, const std::string& shown,
              const PackageSource& source) {
    dir_ = &dir;
    leaf_ = leaf;
    path_ = shown;
    if (dir.CreateFile(leaf, &direct_)) {
      created_ = true;
      pending_ = true;
      return true;
    }
    if (tzk::platform::LastError() != tzk::platform::Error::kExists) {
      Print(kCannotOpenDestination, shown.c_str());
      return false;
    }
    tzk::platform::Node node;
    if (!dir.Examine(leaf, &node) || node.kind == tzk::platform::NodeKind::kDirectory) {
      Print(kCannotOpenDestination, shown.c_str());
      return false;
    }
    const bool carries = node.kind == tzk::platform::NodeKind::kFile;
    if (carries && node.id == source.id()) {
      Print(kIsThePackage, shown.c_str());
      return false;
    }
    tzk::platform::Permissions like = node.permissions;
    like.bits &= 0777;
    for (int attempt = 0;; ++attempt) {
      if (attempt == 100) {
        Print(kCannotOpenDestination, shown.c_str());
        return false;
      }
      staged_ = tzk::platform::StagedNameFor(leaf);
      // Open to its owner alone until it has the old file's owner and bits.
      if (dir.CreateFile(staged_, &direct_,
                         carries ? like.bits & 0700 : tzk::platform::File::kDefaultBits)) {
        break;
      }
      if (tzk::platform::LastError() != tzk::platform::Error::kExists) {
        Print(kCannotOpenDestination, shown.c_str());
        return false;
      }
    }
    pending_ = true;
    if (carries && !direct_.SetPermissions(like)) {
      Abandon();
      Print(kCannotOpenDestination, shown.c_str());
      return false;
    }
    return true;
  }

  // Opens the destination for writing by path, links followed, unless it is the package. A
  // destination where nothing stands cannot be the package: it is created at once, without
  // looking first.
  bool Open(const std::string& destination, const PackageSource& source) {
    path_ = destination;
    if (direct_.Open(destination, tzk::platform::File::Mode::kCreateNew)) {
      created_ = true;
      return true;
    }
    if (tzk::platform::LastError() != tzk::platform::Error::kExists) {
      Print(kCannotOpenDestination, destination.c_str());
      return false;
    }
    if (!MayWrite(destination, source)) return false;
    if (!byPath_.Create(destination)) {
      Print(kCannotOpenDestination, destination.c_str());
      return false;
    }
    return true;
  }

  tzk::platform::File& file() { return created_ || dir_ != nullptr ? direct_ : byPath_.file(); }

  // Closes the file and puts it in place; says why when it cannot.
  bool Finish() {
    if (dir_ != nullptr) {
      if (!direct_.Close()) {
        Print(kCannotWriteDestination, path_.c_str());
        return false;
      }
      if (!created_ && !dir_->MoveReplace(staged_, leaf_)) {
        Print(kCannotOpenDestination, path_.c_str());
        return false;
      }
      pending_ = false;
      return true;
    }
    if (created_) {
      if (direct_.Close()) return true;
      Print(kCannotWriteDestination, path_.c_str());
      return false;
    }
    if (byPath_.Commit(/*sync=*/false)) return true;
    // What stands there (a directory, say) could not be replaced.
    Print(kCannotOpenDestination, path_.c_str());
    return false;
  }

  // After a failed copy: no partial file is left, and an earlier one stays as it was.
  void Abandon() {
    direct_.Close();
    if (dir_ != nullptr) {
      if (pending_) dir_->Remove(created_ ? leaf_ : staged_);
      pending_ = false;
    } else if (created_) {
      tzk::platform::RemoveFile(path_);
    } else {
      byPath_.Discard();
    }
  }

 private:
  std::string path_;
  tzk::platform::File direct_;  // the file made at the destination, or the one staged beside it
  bool created_ = false;        // made at the destination, where nothing stood
  // Through a directory handle:
  const tzk::platform::Dir* dir_ = nullptr;
  std::string leaf_;
  std::string staged_;
  bool pending_ = false;  // a file made that is not in place yet
  // By path, with links followed:
  tzk::platform::StagedFile byPath_;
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
  if (run.followLinks) {
    if (!named && !flat) CreateParents(destDir, entry.name, &run.directories);
    Destination out;
    if (!out.Open(destination, source)) return false;
    return CopyOut(entry, source, out, destination, readAhead);
  }
  // The directory that holds the file, and the file's name in it.
  tzk::platform::Dir given;  // the directories of a name the caller gave are the caller's
  const tzk::platform::Dir* dir = nullptr;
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
    dir = run.chain.Below(components, components.size() - 1);
  }
  if (dir == nullptr) {
    if (tzk::platform::LastError() == tzk::platform::Error::kLink) {
      Print(kLinkOnTheWay, entry.name.c_str());
    } else {
      Print(kCannotOpenDestination, destination.c_str());
    }
    return false;
  }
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
  Extraction run(path, seen, dir, extractFollowsLinks);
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
  Extraction run(path, seen, dir, extractFollowsLinks);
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
    if (!ExtractEntry(entry, run, dir, flat, destName, readAhead)) ++extractFailedCount;
    reporter.Done(entry.size);
  }
  return true;
}
