// Extracting resources from an opened package into files below a destination directory.
//
// Everything that can be checked is checked before the destination is touched: the name must
// stay below the destination, the package must open, the resource's bytes must lie inside it,
// and the destination must not be the package itself. Only then are directories created and the
// destination opened, so a refused extraction writes nothing and leaves an existing file at the
// destination as it was. The bytes are streamed in bounded chunks; a copy that fails removes
// what it had written, so no short file is left looking like a resource.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/messages.h"
#include "package/names.h"
#include "package/ostrane_tzk.h"
#include "package/progress.h"
#include "platform/fs.h"
#include "platform/output.h"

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

// The package file, opened by the first extraction that needs it and kept open for the ones
// after it, so that ExtractMatching reads every match through one handle.
class PackageSource {
 public:
  explicit PackageSource(const std::optional<std::string>& path) : path_(path) {}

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
    if (!file_.Size(&size_) || !file_.Id(&id_)) {
      Print(kCannotReadPackage, path_->c_str());
      file_.Close();
      return false;
    }
    return true;
  }

  tzk::platform::File& file() { return file_; }
  const std::string& path() const { return *path_; }
  std::int64_t size() const { return size_; }
  const tzk::platform::FileId& id() const { return id_; }

 private:
  const std::optional<std::string>& path_;
  tzk::platform::File file_;
  std::int64_t size_ = 0;
  tzk::platform::FileId id_;
};

// Whether the entry's bytes lie inside the package, compared in 64 bits.
bool InsidePackage(const TzkEntry& entry, std::int64_t packageSize) {
  const std::int64_t begin = entry.offset;
  const std::int64_t size = entry.size;
  return begin >= 0 && size >= 0 && begin + size <= packageSize;
}

// Creates every directory of `name` but its last component below `destDir`, one level per
// call. One that exists already is what a second resource of the same directory finds; any
// other failure ends the chain, and opening the destination then decides.
void CreateParents(const std::string& destDir, std::string_view name) {
  const std::vector<std::string_view> components = tzk::names::Components(name);
  std::string dir = destDir;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    dir = tzk::platform::JoinPath(dir, std::string(components[i]));
    if (!tzk::platform::CreateDirectory(dir) &&
        tzk::platform::LastError() != tzk::platform::Error::kExists) {
      return;
    }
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

// Streams the entry's bytes to a new file at `destination`; removes it again when the copy fails.
bool CopyOut(const TzkEntry& entry, PackageSource& source, const std::string& destination) {
  tzk::platform::File out;
  if (!out.Open(destination, tzk::platform::File::Mode::kWrite)) {
    Print(kCannotOpenDestination, destination.c_str());
    return false;
  }
  const tzk::platform::CopyResult copied =
      tzk::platform::CopyRange(source.file(), entry.offset, entry.size, out);
  bool ok = copied == tzk::platform::CopyResult::kOk;
  if (copied == tzk::platform::CopyResult::kReadFailed) {
    Print(kCannotReadPackage, source.path().c_str());
  } else if (copied == tzk::platform::CopyResult::kWriteFailed) {
    Print(kCannotWriteDestination, destination.c_str());
  }
  // Closing is where a delayed write error shows; it is checked after a good copy only, as a
  // failed one has said its line already.
  if (!out.Close() && ok) {
    Print(kCannotWriteDestination, destination.c_str());
    ok = false;
  }
  if (!ok) tzk::platform::RemoveFile(destination);
  return ok;
}

bool ExtractEntry(const TzkEntry& entry, PackageSource& source, const std::string& destDir,
                  bool flat, const char* destName) {
  // The caller's destination name is used as given; one from the package must stay below it.
  const bool named = destName != nullptr;
  if (!named && !tzk::names::IsSafe(entry.name)) {
    Print(kUnsafeName, entry.name.c_str());
    return false;
  }
  if (!source.Ready(entry.name)) return false;
  if (!InsidePackage(entry, source.size())) {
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
    CreateParents(destDir, entry.name);
    destination = tzk::names::JoinBelow(destDir, entry.name);
  }
  if (!MayWrite(destination, source)) return false;
  return CopyOut(entry, source, destination);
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
  PackageSource source(path);
  return ExtractEntry((*entries)[static_cast<std::size_t>(index)], source, destDir, flat, destName);
}

bool OstraneTzk::ExtractMatching(const char* pattern, const char* destDir, bool flat,
                                 const char* destName, bool all) {
  extractFailedCount = 0;
  if (!IsOpen() || !entries || pattern == nullptr || destDir == nullptr) return false;
  std::string lowered;
  LowerAscii(pattern, &lowered);
  const std::string dir = destDir;
  PackageSource source(path);
  std::string name;
  tzk::progress::Reporter reporter(progress);
  if (reporter.enabled()) {
    int matches = 0;
    std::int64_t bytes = 0;
    for (const TzkEntry& entry : *entries) {
      LowerAscii(entry.name, &name);
      if (name.find(lowered) == std::string::npos) continue;
      ++matches;
      bytes += entry.size;
      if (!all) break;
    }
    reporter.SetTotals(matches, bytes);
  }
  for (const TzkEntry& entry : *entries) {
    LowerAscii(entry.name, &name);
    if (name.find(lowered) == std::string::npos) continue;
    Print(kExtracting, entry.name.c_str());
    // Each failure has said its own line; the count is for callers that must know.
    if (!ExtractEntry(entry, source, dir, flat, destName)) ++extractFailedCount;
    reporter.Done(entry.size);
    if (!all) break;
  }
  return true;
}
