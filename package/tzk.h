// The tzk core: packages opened for reading, with errors returned as values and nothing printed.
//
//   #include <tzk/tzk.h>
//
//   tzk::Result<tzk::Package> opened = tzk::Package::Open("game.tzk");
//   if (!opened) return report(opened.error());
//   const tzk::Package& package = opened.value();
//   if (const tzk::Entry* entry = package.Find("sounds/door.wav")) {
//     tzk::Result<std::string> bytes = package.Read(*entry);
//   }
//
// A Package holds its file open for its whole life and reads only from it: another file taking
// the package's path meanwhile changes nothing of what it reads. ReadAt may be called from
// several threads at once.
//
// Memory: an operation that returns a Result and cannot have the memory it needs fails with
// kNoMemory, once everything it had begun is undone as after any other failure (a rewrite
// rolled back, a staged file deleted); Verify returns it as a problem. Find scans the entries
// instead of ordering them; FindMatching and NameFilter::Selects let std::bad_alloc through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tzk {

// Why an operation failed, or what a warning is about.
enum class ErrorCode {
  kNotFound,        // a file, a directory on its path, or a resource does not exist
  kExists,          // something already stands where a new file or resource was to go
  kNotAPackage,     // the trailer or directory does not fit the file, or it is marked unusable
  kUnsafeName,      // a name that would leave the destination or name a device
  kOpenError,       // a file could not be opened or created, for a reason other than kNotFound
  kReadError,       // a file could not be read
  kWriteError,      // a file could not be written, or not made durable
  kInTheWay,        // a temporary file of another run stands where this one's must go
  kChanged,         // the package at the path is no longer the one that was opened; to recover,
                    // the temporary copy is not the file its note describes
  kCancelled,       // cancelling was asked for (<tzk/platform/cancel.h>, or a progress callback)
  kOutOfRange,      // data lies outside the file, or the entry is not this package's
  kOverlap,         // data shares bytes with another resource's
  kTooLarge,        // the package would grow past its 2 GiB limit, or a file does not fit in one
  kSameFile,        // one file would be both read and written
  kReadOnly,        // the file is marked as not to be changed
  kLink,            // a directory on the way is a link; for a build, a link that leads out of
                    // the tree and belongs to another user (a warning: it is left out)
  kNotRegular,      // not a regular file: a FIFO, socket or device; to recover, a temporary
                    // copy or note that is a link or has more than one name
  kInexactName,     // a name with no exact form in the system code page (Windows)
  kNoFile,          // the package was built, not opened: there is no file to read from
  kNotWhole,        // a file that should be a whole package, or a lip file, is not
  kBothWhole,       // recovery: both the file and its temporary copy are whole
  kNothingToDo,     // recovery: there is no temporary copy
  kMoveBackFailed,  // a file could not be put back; `path` is where it is kept whole
  kNotRemoved,      // a temporary file or note could not be deleted (a warning: the work is done)
  kOverwrites,      // extraction writes over a file it wrote before (a warning)
  kCaseOnly,        // a name differs from an earlier one only in case (a note of verify)
  kUnusable,        // verify: whole, but marked as not to be used (Open refuses it: kNotAPackage)
  kTooLong,         // a lip value does not fit in the readers' buffer, or a name is longer
                    // than a package holds (65,536 bytes)
  kLineBreak,       // a lip value holds a line break, or is missing
  kMalformed,       // a lip file's structure is not as expected (a warning, or an error)
  kNotPortable,     // a name that extraction takes here but refuses on the other family of
                    // systems: on Windows, one holding ":" or naming a device (a warning of build)
  kBackslash,       // a name holding "\", which extraction takes as a separator (a build warning)
  kDuplicateName,   // a name held by an earlier resource too (a note of verify)
  kFull,            // the package has reached its 2 GiB limit: a build leaves out each file that
                    // does not fit in what is left (a warning); a patch that would pass it is a
                    // full rewrite instead (a warning)
  kDeadBytes,       // bytes of the package that nothing uses (a note of verify, Error::bytes the
                    // total); a patch that would leave more of them than live data is a full
                    // rewrite instead (a warning)
  kLocked,          // another run holds the package's lock: it is being patched
  kNoMemory,        // memory for the operation could not be had; nothing was changed
  kNotOwned,        // recovery: another user owns the temporary copy or its note, or others may
                    // write it; nothing was changed
  kNotThisFile,     // recovery: the note says the temporary copy holds another file (`name`);
                    // nothing was changed
  kOther,
};

// Which file an Error's `path` names, where an operation handles several.
enum class Subject {
  kNone,
  kPackage,          // the package the operation works on
  kTarget,           // the package written to another path
  kBackup,           // a backup package
  kResourceFile,     // a file packed, or a replacement read
  kSourceDirectory,  // the directory a build packs
  kDirectory,        // a directory below it, or below an extraction's destination
  kDestination,      // a file extraction writes
  kTemporary,        // the copy a rewrite aside keeps ("tmp.tzk", "liptmp.lip")
  kNote,             // the note kept beside that copy
  kLipFile,          // the lip file an operation works on
};

struct Error {
  ErrorCode code = ErrorCode::kOther;
  // The step that failed, as the operation named it: kOpenError, kReadError, kWriteError and so
  // on. It is `code` itself unless the system's reason made `code` more precise (kNotFound for an
  // open or read of something missing, kCancelled for a call that cancelling cut short).
  ErrorCode step = ErrorCode::kOther;
  Subject subject = Subject::kNone;
  std::string path;  // the file it concerns
  std::string name;  // the resource, where there is one
  // What the system said, where it said anything (errno or GetLastError, and its text).
  int systemCode = 0;
  std::string systemText;
  std::int64_t bytes = 0;  // kDeadBytes: how many
};

// A value, or the Error that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT: implicit on purpose
  Result(Error error) : state_(std::move(error)) {}  // NOLINT: implicit on purpose
  explicit operator bool() const { return state_.index() == 0; }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// Success, or the Error that kept it from happening.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit on purpose
  explicit operator bool() const { return !error_.has_value(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

// How far a long operation has come: resources and bytes done so far, of the totals expected.
struct Progress {
  int resourcesDone = 0;
  int resourcesTotal = 0;
  std::int64_t bytesDone = 0;
  std::int64_t bytesTotal = 0;
};
// Called after each resource an operation has handled. Returning false stops the operation,
// which then fails with kCancelled and leaves every file as a failure does.
using ProgressCallback = std::function<bool(const Progress&)>;
// Called for each condition that lets an operation go on (a file left out of a build, a
// temporary copy that could not be deleted), in the order they happen.
using WarningCallback = std::function<void(const Error&)>;

// A resource's name, as the package stores it: any bytes, NUL among them, in a handle of one
// pointer to a block of [32-bit length][bytes][NUL].
//
// Lifetime: the names of a Package's own entries lie in blocks of memory the Package owns, and
// are valid as long as the Package is and until a rewrite in place gives it new entries. Every
// other Name owns its block: one made from a string, and every COPY of any Name, so that an
// Entry copied out of a Package stays valid when the Package goes. Moving a Name moves what it
// points at, owned or not: an Entry moved out of a Package's entries still borrows. Whether a
// Name owns its block is told by the pointer itself (its lowest bit; borrowed blocks start at
// even addresses), so that a borrowing Name may be destroyed after its blocks are gone.
class Name {
 public:
  Name() noexcept = default;
  Name(std::string_view text);  // NOLINT: implicit on purpose, as a std::string is
  Name(const std::string& text) : Name(std::string_view(text)) {}  // NOLINT
  Name(const char* text) : Name(std::string_view(text)) {}         // NOLINT
  Name(const Name& other) : Name(other.view()) {}
  Name(Name&& other) noexcept : tagged_(other.tagged_) { other.tagged_ = 0; }
  Name& operator=(const Name& other);
  Name& operator=(Name&& other) noexcept;
  ~Name() {
    if (owned()) Free();
  }

  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: implicit on purpose
  std::string str() const { return std::string(view()); }
  std::size_t size() const noexcept { return tagged_ == 0 ? 0 : Length(); }
  bool empty() const noexcept { return size() == 0; }
  const char* data() const noexcept { return tagged_ == 0 ? "" : Block() + kHeaderSize; }
  const char* c_str() const noexcept { return data(); }  // NUL-terminated after size() bytes
  bool owned() const noexcept { return (tagged_ & kOwned) != 0; }

  // For the arena that holds a Package's names: a Name borrowing `block`, at an even address,
  // which must hold the length, the bytes and a NUL, and outlive every use of the Name.
  static Name Borrow(const char* block) noexcept {
    Name name;
    name.tagged_ = reinterpret_cast<std::uintptr_t>(block);
    return name;
  }
  // For the same arena: a Name borrowing this one's block, owned or not, valid while it is.
  Name Borrowed() const noexcept { return Borrow(Block()); }
  static constexpr std::size_t kHeaderSize = 4;
  static constexpr std::size_t kMaxSize = 0x7fffffff;

  // Found only for a Name among the operands, so that they never take part in comparisons of
  // strings alone.
  friend bool operator==(const Name& a, const Name& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const Name& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(std::string_view a, const Name& b) noexcept { return a == b.view(); }
  friend bool operator==(const Name& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const std::string& a, const Name& b) noexcept { return a == b.view(); }
  friend bool operator==(const Name& a, const char* b) noexcept { return a.view() == b; }
  friend bool operator==(const char* a, const Name& b) noexcept { return a == b.view(); }
  friend bool operator!=(const Name& a, const Name& b) noexcept { return !(a == b); }
  friend bool operator!=(const Name& a, std::string_view b) noexcept { return !(a == b); }
  friend bool operator!=(std::string_view a, const Name& b) noexcept { return !(a == b); }
  friend bool operator!=(const Name& a, const std::string& b) noexcept { return !(a == b); }
  friend bool operator!=(const std::string& a, const Name& b) noexcept { return !(a == b); }
  friend bool operator!=(const Name& a, const char* b) noexcept { return !(a == b); }
  friend bool operator!=(const char* a, const Name& b) noexcept { return !(a == b); }
  friend bool operator<(const Name& a, const Name& b) noexcept { return a.view() < b.view(); }
  friend bool operator<(const Name& a, std::string_view b) noexcept { return a.view() < b; }
  friend bool operator<(std::string_view a, const Name& b) noexcept { return a < b.view(); }
  friend bool operator<(const Name& a, const std::string& b) noexcept { return a.view() < b; }
  friend bool operator<(const std::string& a, const Name& b) noexcept { return a < b.view(); }
  friend bool operator<(const Name& a, const char* b) noexcept { return a.view() < b; }
  friend bool operator<(const char* a, const Name& b) noexcept { return a < b.view(); }
  friend std::string operator+(const std::string& a, const Name& b) {
    std::string out = a;
    return out.append(b.view());
  }
  friend std::string operator+(const Name& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const char* a, const Name& b) { return std::string(a) + b.str(); }
  friend std::string operator+(const Name& a, const char* b) { return a.str() + b; }

 private:
  static constexpr std::uintptr_t kOwned = 1;
  const char* Block() const noexcept { return reinterpret_cast<const char*>(tagged_ & ~kOwned); }
  std::size_t Length() const noexcept {
    std::uint32_t length = 0;
    std::memcpy(&length, Block(), kHeaderSize);
    return length;
  }
  void Release() noexcept {
    if (owned()) Free();
    tagged_ = 0;
  }
  void Free() noexcept;
  std::uintptr_t tagged_ = 0;  // the block's address; its lowest bit set when it is owned
};

std::ostream& operator<<(std::ostream& out, const Name& name);
void PrintTo(const Name& name, std::ostream* out);  // for GoogleTest

// One resource: its name (a path with "/" between components, as stored), and where its bytes lie
// in the package.
struct Entry {
  Name name;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};
static_assert(sizeof(void*) != 8 || sizeof(Entry) <= 16, "an entry is 16 bytes on 64-bit");

class Package {
 public:
  // Opens the package at `path` and reads its directory.
  static Result<Package> Open(const std::filesystem::path& path);

  Package(Package&& other) noexcept;
  Package& operator=(Package&& other) noexcept;
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;
  ~Package();

  const std::filesystem::path& path() const;
  // Every resource, in directory order.
  const std::vector<Entry>& Entries() const;
  // The first resource named exactly `name`, byte for byte; null when there is none. The first
  // lookup scans the entries; the second orders them by name, once, and every lookup from then
  // on is O(log n). Safe from several threads at once.
  const Entry* Find(std::string_view name) const;
  // The first resource, in directory order, whose data covers `offset`; null when none does.
  const Entry* At(std::uint64_t offset) const;

  // The bytes of `entry`, one of this package's entries.
  Result<std::string> Read(const Entry& entry) const;
  // Up to `length` bytes of `entry` from `offset` within it into `buffer`: how many were read,
  // fewer only at the end of the entry (0 from its end on). Safe from several threads at once.
  Result<std::size_t> ReadAt(const Entry& entry, std::uint64_t offset, void* buffer,
                             std::size_t length) const;

 private:
  friend struct PackageAccess;  // the operations that make or change a package
  struct State;
  explicit Package(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// ---- Building ---------------------------------------------------------------------------

struct BuildOptions {
  // Totals are worked out, by a walk of the tree before the build's own, only when it is set.
  ProgressCallback progress;
  // Each file or directory left out of the package, in the order of the walk: kOpenError (or
  // kNotFound), kNotRegular, kInexactName, kTooLong (its name longer than a package holds) or
  // kTooLarge (larger than any package holds) with Subject::kResourceFile; kReadError (or
  // kNotFound) with Subject::kDirectory; kLink for a link out of the tree that is not followed
  // (see `followLinks`), with Subject::kDirectory when it leads to a directory, else
  // Subject::kResourceFile. kFull for each file that does not fit in what is left of the 2 GiB,
  // its directory record counted with its data: it is left out, counted in
  // BuildResult::leftOutWhenFull too, and the smaller files after it that still fit go in. And,
  // for a file that is packed, with its `name` in the package: kNotPortable when extraction on
  // Windows will refuse the name, kBackslash when it holds a "" (every extraction takes it for
  // a separator). `path` is the source directory, "/", the directory below it and "/", then the
  // file's or directory's name.
  WarningCallback warning;
  // Each resource once its bytes are in the package, in the order of the walk.
  std::function<void(const Entry&)> packed;
  // When set, only the files it takes go in, `name` as the package would hold it ("a/b.wav"):
  // the others are left out without a warning, neither counted in the progress totals nor in
  // BuildResult::leftOut. It is asked of every name a directory lists but its directories, which
  // are walked whatever it says.
  std::function<bool(const std::string& name)> select;
  // Links that lead out of the source directory are followed whoever owns them. Without it, such
  // a link is followed only when it, and every link on the way from it, belongs to the user the
  // process runs as or to root; another user's is left out (kLink, see `warning`). Links that
  // stay inside the tree are followed whoever owns them. On Windows every link is followed.
  bool followLinks = false;
  // How many threads open and read the files ahead of the one that writes the package: 0, the
  // number of cores (at most 8); 1, the calling thread alone. Whatever it is, the package is the
  // same, byte for byte, and every callback is called on the calling thread with the same values
  // in the same order.
  int jobs = 0;
};

struct BuildResult {
  std::vector<Entry> entries;  // the new package's directory, in the order of the walk
  int leftOut = 0;             // the files and directories left out, leftOutWhenFull included
  int leftOutWhenFull = 0;     // the files warned about with kFull
};

// Packs every regular file below `sourceDir` into a new package at `package`, which replaces
// any file there only once it is whole. Directories are walked depth first, each in the order
// of platform::ListDirectory; links are followed as BuildOptions::followLinks says, but never
// back up the path walked; the package itself, and the one it replaces, are left out without a
// warning. Every directory is held open while it is walked and every file is opened through it,
// so that whoever owns the tree cannot lead the build elsewhere while it runs.
//
// Fails, touching no file, with Subject::kSourceDirectory (kNotFound or kReadError, `path` as
// given) when `sourceDir` is empty or cannot be listed. Then, leaving any earlier package as it
// was: kOpenError (or kNotFound) with Subject::kPackage when the package cannot be created;
// kReadError (or kNotFound, kCancelled) with Subject::kResourceFile when a file opened cannot be
// read; kWriteError (or kCancelled) with Subject::kPackage; kCancelled when `progress` asks.
Result<BuildResult> Build(const std::filesystem::path& package,
                          const std::filesystem::path& sourceDir, const BuildOptions& options = {});

// ---- Extracting -------------------------------------------------------------------------
//
// A resource is written to a file staged beside its destination, which takes the destination's
// name only when whole: a failure or a killed process leaves no short file under a resource's
// name, and a file that stood there stays as it was. Names from the package must stay below the
// destination; directories below it are made as needed and, unless links are followed, opened
// one through the other, refusing a link on the way. Extraction on one thread reads through the
// position of the package's file: while it runs, no other thread may read or extract from the
// same Package. With several jobs it reads at offsets only.

struct ExtractOptions {
  std::filesystem::path destination;  // the directory the resources go below; never created
  bool flat = false;                  // each to the last component of its name only
  // Each resource to this name below `destination` instead, used as given (a package's names
  // are checked, this one is not). Where several go to one file, each writes over the one before.
  std::optional<std::string> fileName;
  bool followLinks = false;  // links below `destination` are followed as paths are
  // Whatever stands at a resource's destination already (a file, a link, a directory) is left
  // as it is and the resource not written: Extract of one fails with kExists (Subject::
  // kDestination), a list counts it in ExtractResult::kept, neither failed nor warned about.
  // Nothing is ever written over, not even what appears at the name while the file is written,
  // nor a file an earlier resource of the list wrote (no kOverwrites then).
  bool keep = false;
  ProgressCallback progress;
  // Called before each resource is extracted.
  std::function<void(const Entry&)> starting;
  // Each resource of a list that could not be extracted, and kOverwrites (a later resource of
  // the list lands on a file an earlier one wrote), as they happen.
  WarningCallback warning;
  // How many threads write the files of a list: 0, the number of cores (at most 8); 1, the
  // calling thread alone. Whatever it is, the files are the same, and `starting`, `warning` and
  // `progress` are called on the calling thread, in the order of the list, with the same values.
  int jobs = 0;
};

struct ExtractResult {
  int extracted = 0;
  int failed = 0;  // each warned about
  int kept = 0;    // with ExtractOptions::keep: left as they were, something standing there
};

// What keeps a resource from being extracted: kUnsafeName (its name would leave the destination
// or name a device), kOutOfRange with Subject::kPackage (its data is not inside the package, or
// it is not the package's), kLink with Subject::kDirectory (a directory on the way is a link),
// kSameFile with Subject::kDestination (the destination is the package file itself), kNoMemory
// with Subject::kPackage (the memory to write it could not be had; nothing of it is left), and
// kOpenError, kNotFound, kNotRegular, kReadError, kWriteError with the file that failed; `name`
// is always the resource's.

// Extracts `entry`, one of `package`'s entries, below `options.destination`. Cancelling stops
// it with kCancelled.
Result<void> Extract(const Package& package, const Entry& entry, const ExtractOptions& options);
// Extracts each of `entries`, in order. A resource that fails is told to `options.warning` and
// counted, and the next is tried; only cancelling (checked before each resource, or asked for by
// `options.progress`) stops the whole, with kCancelled, telling of nothing after it, and memory
// that cannot be had outside any one resource, with kNoMemory. A resource whose copy cancelling
// cut short is told of as failed first: kCancelled, with the read or write it stopped as `step`.
// On one thread nothing after it is tried; with several jobs, the ones already under way end
// first, each whole or rolled back, so that files of resources after it may have been written.
Result<ExtractResult> Extract(const Package& package, const std::vector<const Entry*>& entries,
                              const ExtractOptions& options);

// The first of `package`'s entries, or with `all` every one, in directory order, whose name holds
// `pattern` in any case of the ASCII letters ("" is held by every name).
std::vector<const Entry*> FindMatching(const Package& package, std::string_view pattern,
                                       bool all = true);

// Which names to take. A pattern holding "*", "?" or "[" is a glob over the whole name, the
// ASCII letters in any case:
//   *        any run of bytes but "/"          ?      any one byte but "/"
//   **       any run of bytes, "/" included    **/    at the start or after a "/": also nothing
//   [abc]    one of the bytes listed           [a-z]  one byte in the range
//   [!x]     one byte not listed ([^x] too)    a set never matches "/"
// A "]" right after "[" (or "[!") is listed; a "[" without its "]" is a "[" like any other byte.
// So "**/*.wav" matches "a.wav" and "x/y/a.wav", "sounds/*" matches "sounds/door.wav" but not
// "sounds/old/door.wav". Any other pattern selects the names that hold it, in any case, as the
// FindMatching above does. Matching takes time in proportion to pattern length times name
// length.
struct NameFilter {
  std::vector<std::string> patterns;  // a name must match one of them; none: every name does
  std::vector<std::string> excludes;  // and none of these
  // Reads the patterns for each call: for many names, FindMatching reads them once.
  bool Selects(std::string_view name) const;
};

// The first of `package`'s entries, or with `all` every one, in directory order, that `filter`
// selects.
std::vector<const Entry*> FindMatching(const Package& package, const NameFilter& filter,
                                       bool all = true);

// ---- Replacing and restoring ------------------------------------------------------------
//
// A rewrite reads the package at its path, which must still be the file the Package opened
// (else kChanged), and writes a new package. In place, the new package is written under a staged
// name beside the package, PACKAGE.partPID-XXXXXXXX (the process's number and eight random hex
// digits), open to its owner alone and then given the package's owner, group and mode, and moves
// over the package in one rename once it is whole and on stable storage, the path checked once
// more to name the package opened (kChanged); the directory is flushed after. Every reader sees
// the old package or the new one, never a partial one, and the working directory is not used.
// A run killed part way leaves the package as it was and its staged file, which the next rewrite
// of that package, or Recover, removes once the process that wrote it has ended. A failure
// changes no file: the errors name the file concerned by their Subject: kPackage (the package as
// opened), kTarget (the new package, at its target or, in place, at the package's own path),
// kBackup, kResourceFile (a replacement file).
//
// On Windows a file that is open (as the Package holds it, and as other programs may) can only
// be replaced by a rename of POSIX semantics (Windows 10 1809 and later, NTFS). Where that is
// refused, the package moves aside first, as PACKAGE.oldPID-XXXXXXXX beside it, the new one takes
// its path, and the old one is deleted; for that moment nothing stands at the path. Should the
// new one not get there and the old one not go back, the rewrite fails with kMoveBackFailed
// (Subject::kTemporary, `path` the name the old package is whole under); an old package that
// could not be deleted is a warning, kNotRemoved (Subject::kTemporary, `path` that name).

// Every resource named `name` takes the contents of `file`; of two for one name, the later.
struct Replacement {
  std::string name;
  std::filesystem::path file;
};

struct RewriteOptions {
  ProgressCallback progress;
  // kWriteError (Subject::kTarget): the rewrite succeeded, but the directory could not be
  // flushed after the move; kNotRemoved (Subject::kTemporary, Windows): the rewrite succeeded,
  // but the old package, moved aside for the new one, could not be deleted.
  WarningCallback warning;
};

struct ReplaceOptions : RewriteOptions {
  // The new package goes here, and the package stays as it is; without it, the package is
  // written anew in place, beside it.
  std::optional<std::filesystem::path> target;
  // A backup package of the contents replaced, one item per resource replaced.
  std::optional<std::filesystem::path> backup;
  // Writes only what changes, in the package file itself: the new data of the resources
  // replaced, then a new directory and trailer, after the package's end. What they replace stays
  // in the file as dead bytes (see Verify). Nothing the package holds moves, and at every moment
  // the file reads as the whole old package or the whole new one. Not with `target` (kOther,
  // touching nothing). Refused, touching nothing, with Subject::kPackage: kLink (a link stands
  // at the path: it is not written through), kReadOnly, kChanged, kLocked (another patch runs).
  // The backup, when asked for, is durable at its path before the package is touched, and stays
  // when the patch then fails. The package is written anew in full instead, telling `warning`
  // first with Subject::kPackage, when the dead bytes would exceed the live data (kDeadBytes)
  // or the patch would take the package past its 2 GiB limit (kFull).
  bool patch = false;
};

// Writes the package anew with each replacement (kNotFound, touching nothing, for a name no
// resource has). In place, `package` describes and holds the new package afterwards.
Result<void> Replace(Package& package, const std::vector<Replacement>& replacements,
                     const ReplaceOptions& options = {});

// Where Contents hand their bytes; false once the new package cannot take them.
using ContentSink = std::function<bool(const char* data, std::size_t size)>;
// A resource's new contents made while the package is written, where no file holds them: exactly
// `size` bytes, which `write` hands to the sink it is given, in order, in pieces of any size. Once
// the sink has said false, `write` stops and returns any Error: the rewrite fails with the sink's
// own. Any other Error it returns ends the rewrite with that Error.
struct Contents {
  std::int64_t size = 0;
  std::function<Result<void>(const ContentSink& sink)> write;
};

// Writes the package anew as Replace does, every resource named `name` taking `contents`, which
// are written once for each of them (kNotFound, touching nothing, when no resource has the
// name). `write` giving more or fewer bytes than `size` fails with kChanged
// (Subject::kResourceFile, `path` and `name` the resource's); a `size` below 0, or no `write`, is
// refused with kOther (the same Subject), touching nothing.
Result<void> ReplaceWith(Package& package, std::string_view name, const Contents& contents,
                         const ReplaceOptions& options = {});

struct CompactOptions : RewriteOptions {
  std::optional<std::filesystem::path> target;  // as ReplaceOptions::target
};

// Writes the package anew without dead bytes: the bytes a Replace of nothing writes, each
// resource's data after the one before it in directory order.
Result<void> Compact(Package& package, const CompactOptions& options = {});
struct RestoreResult {
  int restored = 0;  // the resources that took a backup's contents (0: it names none of them)
  // Each name of the backup (its first item, in backup order) that no resource of the package
  // has: nothing of it was restored.
  std::vector<std::string> notInPackage;
};

// Writes the package anew in place, each resource named in the backup taking the backup's
// contents again (the first item of a name); a name of the backup that no resource has is
// told of in RestoreResult::notInPackage, and nothing of it goes in. The backup is checked whole
// before the package is touched. `package` describes and holds the new package afterwards.
Result<RestoreResult> Restore(Package& package, const std::filesystem::path& backup,
                              const RewriteOptions& options = {});

// ---- Adding, removing and renaming ------------------------------------------------------
//
// Rewrites as Replace is one (see above), refusing, touching nothing, a name that would not do:
// kUnsafeName for a name that extraction would refuse on either family of systems, kTooLong for
// one longer than a package holds (65,536 bytes), kExists for
// one the package already has, kDuplicateName for one given twice in a call, kNotFound for a
// name no resource has; each with Subject::kPackage, the package's path and the `name`. In
// place, `package` describes and holds the new package afterwards.

// A new resource named `name`, holding the contents of `file`.
struct Addition {
  std::string name;
  std::filesystem::path file;
};

struct AddOptions : RewriteOptions {
  // The new package goes here, and the package stays as it is; without it, in place.
  std::optional<std::filesystem::path> target;
  // A name the package has is not refused: every resource of that name takes the file, as with
  // Replace.
  bool replace = false;
  // A backup package of the contents replaced, as Replace writes one.
  std::optional<std::filesystem::path> backup;
};

// Writes the package anew with a resource after the last one for each addition, in the order
// given (with `replace`, a name the package has is replaced where it stands instead). kTooLarge
// (Subject::kTarget) when the files would take the package past its 2 GiB limit, found before
// any file is moved.
Result<void> Add(Package& package, const std::vector<Addition>& additions,
                 const AddOptions& options = {});

struct RemoveOptions : RewriteOptions {
  std::optional<std::filesystem::path> target;  // as AddOptions::target
  // A backup package of every resource removed, one item each, in directory order: Restore
  // cannot put them back (it refills existing names only), but Add can.
  std::optional<std::filesystem::path> backup;
};

// Writes the package anew without any resource of each of `names`.
Result<void> Remove(Package& package, const std::vector<std::string>& names,
                    const RemoveOptions& options = {});

struct RenameOptions : RewriteOptions {
  std::optional<std::filesystem::path> target;  // as AddOptions::target
};

// Writes the package anew with every resource named `from` named `to`, which is checked as an
// added name is (`to` equal to `from` is a name the package has: kExists).
Result<void> Rename(Package& package, std::string_view from, std::string_view to,
                    const RenameOptions& options = {});

// ---- Checking and recovering ------------------------------------------------------------

// One problem of a package file; ErrorCode says which: kOpenError (kNotFound) or kReadError
// (nothing else is known then), kNotAPackage (the trailer or directory does not fit the file),
// kUnusable, kNotWhole (the records stop short of the trailer), kOutOfRange (an entry's data
// runs past the data area), kOverlap, kUnsafeName (extraction would refuse the name), kNotPortable
// (asked for: extraction here would take the name, on the other family of systems refuse it),
// and kCaseOnly, kDuplicateName and kDeadBytes for notes that are not problems (IsNote). `name`
// is the entry's, for the entry problems.
//
// Dead bytes are the bytes of the file that no entry's data, no record of the directory and not
// the trailer covers, counted once however many entries share bytes: what patches leave behind
// (ReplaceOptions::patch), the space of a patch cut short among them. The last note, with
// `bytes` their total; none when there are none, nor for a package with kNotWhole or
// kOutOfRange, whose directory says nothing of what is dead. A patch cut short (a kill, a power
// cut) leaves the old package with the space it had taken at its end, after the records, which then
// end in a copy of the trailer: that space is dead bytes too. Records that stop short of the
// trailer in any other way are kNotWhole.
using Problem = Error;

struct VerifyOptions {
  // Also a kNotPortable for each name that extraction would refuse on the other family of
  // systems (on POSIX systems: Windows; names.h has the rules of each).
  bool portable = false;
};

// Every problem of the package at `path`, in file order then entry order; empty when it is
// sound.
std::vector<Problem> Verify(const std::filesystem::path& path, const VerifyOptions& options = {});

// True for the notes among problems: kCaseOnly, kDuplicateName, kDeadBytes.
bool IsNote(const Problem& problem);

enum class Recovered {
  kMovedBack,      // the original is back at its path
  kKeptNew,        // the rewrite had finished: its new file stays, the copy is gone
  kNoteCleared,    // only the note was left (or the file had never left its path), and it is gone
  kStagedRemoved,  // there was no copy, but staged files that killed rewrites left beside the
                   // file, and they are gone
  kOldPutBack,     // nothing stood at the path, and the original, which a rewrite cut short
                   // between its two moves had moved aside beside it (Windows, where a file
                   // cannot be moved over one that is open), is back
};
// Finishes what an interrupted rewrite of `package` left. Beside the package: the staged files of
// rewrites whose process has ended, owned by this user (for root, by the package's owner), are
// removed, and where nothing stands at the package's path, the one original such a rewrite moved
// aside beside it is put back (platform::PutBackAbandonedOld). In the working directory: "tmp.tzk"
// and its note "tmp.tzk.note", which the package object's rewrites leave when cut short. They are
// acted on only when both are regular files with one name, owned by this process's user (root: also
// by the owner of the file at the package's path, or of its directory when nothing stands there),
// that no one else may write; with a note, only when the note names this package and records the
// copy's identity; and only when the copy is a whole, usable package. What lands at the package's
// path is then the very file that was checked, with the mode the note recorded. Fails, changing
// nothing in the working directory, with kNothingToDo (no "tmp.tzk" nor note, and no staged file),
// kOpenError (Subject::kTemporary or kNote: it cannot be looked at; Subject::kPackage: what stands
// at the package's path cannot be read, and might be the only whole copy), kSameFile, kNotOwned,
// kNotRegular, kChanged (the note describes another file), kNotThisFile (the note names another
// package, `name`), kNotWhole (the copy is no whole, usable package), kBothWhole, or
// kMoveBackFailed (`path` is the copy, still whole).
Result<Recovered> Recover(const std::filesystem::path& package);

// ---- Lip files --------------------------------------------------------------------------
//
// A lip file (".lip") is read and rewritten as raw bytes, line by line, in any mix of "\r\n",
// "\n" and "\r" line ends; only the fields set are written anew, every other byte passes
// through. The lines a rewrite writes, the plain-text line and the speaker line, end in "\r\n"
// whatever the line they replace ended in, at the end of the file too. A rewrite writes the new
// file under a staged name beside the file (as a package's rewrite in place does), open to its
// owner alone and then given the file's owner, group and mode, and moves it over the file once
// it is whole and on stable storage; any failure leaves the old file as it was. (OstraneLip
// keeps its own way: the file moved aside as "liptmp.lip" in the working directory, a note
// "liptmp.lip.note" beside it, the new file written at the path.)
//
// A field the file does not have is an answer, not an Error: a reader gives no value, a rewrite
// false, and the file stays as it was. An Error of these operations names the step that failed,
// by its code and Subject: a cancel request (<tzk/platform/cancel.h>) makes the step running
// fail, with kCancelled and the step as `step`. Opening a file that is not there is kNotFound.
// Memory that cannot be had is kNoMemory (Subject::kLipFile), the file as it was.

namespace lip {

// The longest value the readers return by default: the tools read into a buffer of 10240
// bytes, terminator included.
inline constexpr std::size_t kDefaultMaxValue = 10239;

struct ReadOptions {
  std::size_t maxLength = kDefaultMaxValue;  // a longer value fails with kTooLong
  // kInTheWay (Subject::kTemporary): "liptmp.lip" stands in the working directory, left by a
  // rewrite cut short; the file is read all the same, but may be a partial new one.
  WarningCallback warning;
};

// The plain text of the file's last plain-text block (a line holding "PLAINTEXT", a line
// holding "{", then the text line), up to its line end and without trailing spaces; no value
// when the file has no block with a text line. Fails with kOpenError or kNotFound, kReadError,
// kMalformed (no "{" line), kTooLong; all Subject::kLipFile. On a failure once the file is open,
// `partial`, when given, receives what earlier blocks gave (empty when none did); it is left
// alone when the file could not be opened.
Result<std::optional<std::string>> ReadPlainText(const std::filesystem::path& file,
                                                 const ReadOptions& options = {},
                                                 std::optional<std::string>* partial = nullptr);
// The value of the first line holding "speaker_name ": what follows the line's first space, up
// to its line end, trailing spaces kept; no value when there is no such line. Fails as
// ReadPlainText does but for kMalformed; `partial` then receives an empty string.
Result<std::optional<std::string>> ReadSpeakerName(const std::filesystem::path& file,
                                                   const ReadOptions& options = {},
                                                   std::optional<std::string>* partial = nullptr);

struct WriteOptions {
  // The longest value the readers must give back: a longer one fails with kTooLong, for SetText
  // once the trailing spaces ReadPlainText drops are left out.
  std::size_t maxLength = kDefaultMaxValue;
  // kWriteError (Subject::kLipFile): the rewrite succeeded, but the directory could not be
  // flushed after the move; kNotRemoved (Subject::kLipFile, Windows): the rewrite succeeded, but
  // the old file, moved aside for the new one, could not be deleted. Then SetText's own, in file
  // order: kMalformed for each "PHRASE unicode" line it cannot parse (left unchanged), and
  // kNotFound with `name` kPlainTextKey or kPhraseKey when the file has a phrase but no plain-text
  // block, or a block but no phrase.
  WarningCallback warning;
};

inline constexpr const char* kPlainTextKey = "PLAINTEXT";
inline constexpr const char* kPhraseKey = "PHRASE unicode";

// A rewrite fails, the lip file left as it was, with kLineBreak (the value holds a CR or LF and
// would split its line), kTooLong (longer than `maxLength` allows: the readers could not give
// it back), kReadOnly, kNotFound, kOpenError (Subject::kLipFile: the file could not be opened,
// or the new file not be created beside it), kReadError (reading the file), kWriteError, or
// kChanged (another file took the path meanwhile); all Subject::kLipFile. On Windows, where a
// lip file that another program holds open moves aside for the new one as a package does,
// kMoveBackFailed (`path` the name the old file is whole under) when it could not go back, and
// the warning kNotRemoved (`path` that name) when it could not be deleted after.
// Writes `text` as the text line of every plain-text block, its bytes as given followed by
// "\r\n", and as the phrase of every "PHRASE unicode" line in UTF-16LE, the count being its size
// in bytes. The phrase is converted from the encoding narrow strings are in: the system (ANSI)
// code page on Windows, UTF-8 elsewhere (a character above U+FFFF as a surrogate pair); text
// that is not valid in it has each byte widened on its own (the same bytes, for ASCII). True
// when the file was rewritten, false when it has neither a plain-text block nor a phrase and
// stays as it was.
Result<bool> SetText(const std::filesystem::path& file, std::string_view text,
                     const WriteOptions& options = {});
// Replaces the first "speaker_name " line with "speaker_name ", `name` and "\r\n". True when the
// file was rewritten, false when it has no such line and stays as it was.
Result<bool> SetSpeakerName(const std::filesystem::path& file, std::string_view name,
                            const WriteOptions& options = {});

// Finishes what a rewrite of `file` cut short left: the staged files beside it, and
// "liptmp.lip" with its note in the working directory, trusted as the Recover of packages
// trusts "tmp.tzk" (but for the check of a whole package). With a note that describes the two
// files as they stand, keeps the new file when the rewrite had made it durable and puts the
// original back otherwise. Without one, moves "liptmp.lip" back only when nothing, or an empty
// file, stands at `file`: a lip file has no structure that would tell a partial one from a whole
// one. Fails, changing nothing, with kNothingToDo (Subject::kTemporary), kSameFile, kBothWhole,
// kNotOwned, kNotRegular, kChanged, kNotThisFile, kOpenError (Subject::kLipFile: the files could
// not be looked at) or kMoveBackFailed (Subject::kTemporary: "liptmp.lip" is still whole).
Result<Recovered> Recover(const std::filesystem::path& file);

// ---- Lip files in memory, or in a package -----------------------------------------------

// A lip file's bytes wherever they are, for the operations below: `size` bytes, of which `read`
// puts up to `length` from `offset`, which is below `size`, into `buffer` and says how many, at
// least one. An Error it returns ends the operation with that Error. `name` stands for the file
// in the Errors and warnings about what it holds, as their `path` (Subject::kLipFile).
struct Source {
  std::int64_t size = 0;
  std::function<Result<std::size_t>(std::int64_t offset, char* buffer, std::size_t length)> read;
  std::string name;
};

// `bytes` in memory, which must outlive the Source and whatever is made of it.
Source SourceOf(std::string_view bytes, std::string name);
// The resource `entry`, one of `package`'s entries (not a copy of one), read through
// Package::ReadAt and named by the resource's name. The Package must outlive the Source and
// whatever is made of it, and describe the same package until then: Contents made of it are read
// from it while ReplaceWith writes them.
inline Source SourceOf(const Package& package, const Entry& entry) {
  Source source;
  source.size = entry.size;
  source.name = entry.name.str();
  source.read = [&package, &entry](std::int64_t offset, char* buffer, std::size_t length) {
    return package.ReadAt(entry, static_cast<std::uint64_t>(offset), buffer, length);
  };
  return source;
}

// As the readers above, of `source`; there is no working directory to look in.
Result<std::optional<std::string>> ReadPlainText(const Source& source,
                                                 const ReadOptions& options = {},
                                                 std::optional<std::string>* partial = nullptr);
Result<std::optional<std::string>> ReadSpeakerName(const Source& source,
                                                   const ReadOptions& options = {},
                                                   std::optional<std::string>* partial = nullptr);

// What SetText and SetSpeakerName would make of `source`, as the Contents of a resource for
// ReplaceWith: `source` is read through once now, which counts the bytes and tells SetText's
// warnings, and once more when the Contents are written. No value where those give false.
// Fails, before the Contents are made, as they do before touching a file (kLineBreak,
// kTooLong), or with the Error of `source`, or kNoMemory; the Contents, when written, with the
// Error of `source`, or kNoMemory.
Result<std::optional<Contents>> WithText(const Source& source, std::string_view text,
                                         const WriteOptions& options = {});
Result<std::optional<Contents>> WithSpeakerName(const Source& source, std::string_view name,
                                                const WriteOptions& options = {});

}  // namespace lip

}  // namespace tzk
