// Directories held open, and files made inside them without following links.
//
// Extraction writes where a package's names say, below a directory the user chose. A path is
// looked up anew at every use, so a link on it, or one put in place of a directory between two
// uses, would take the write elsewhere. A Dir is a handle on one directory: what is made or
// opened through it lands in that directory whatever happens to the path that led there, and a
// name inside it that is a link is refused or replaced, never followed.
//
// On Windows, which has no such handles, a Dir keeps its path, each directory opened or made is
// checked for a reparse point (which is what a link is there), and files are made only where
// nothing stands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace tzk::platform {

// What stands at a name inside a directory: the entry itself, not where a link leads.
enum class NodeKind {
  kFile,       // a regular file
  kDirectory,  // a directory
  kLink,       // a symbolic link (a reparse point on Windows), whatever it leads to
  kOther,      // a FIFO, socket or device
};

struct Node {
  NodeKind kind = NodeKind::kOther;
  FileId id;                // of a kFile
  Permissions permissions;  // of a kFile, as it stands (set-ID and sticky bits included)
};

// A directory as the Env that opened it knows it: a file descriptor on POSIX, unused on Windows;
// and the path it was reached by.
struct DirHandle {
  std::intptr_t value = -1;
  std::string path;
};

struct LinkTarget;

// A directory keeps the Env it was opened with for its life, and so does every file or directory
// opened through it.
//
// A walk of a tree that another user may own (a build, `tzk add --dir`) lists, opens and follows
// through the calls marked "walk" below. On POSIX systems they see a link as a link: the walk
// decides whether to follow it (Follow), and whatever else it meets it opens without following
// one, so that what it looked at is what it reads, whatever the owner of the tree puts in its
// place meanwhile. On Windows, where a Dir holds no handle, they follow links as the paths lead,
// and list what a link leads to, as ListDirectory does.
class Dir {
 public:
  Dir() = default;
  ~Dir();
  Dir(Dir&& other) noexcept;
  Dir& operator=(Dir&& other) noexcept;
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;

  // Opens the directory at `path`. Links on the way to it are followed: it is the directory the
  // caller chose.
  bool Open(const std::string& path);
  // Opens the directory `name` inside `parent`, made first when `create` and nothing stands
  // there; `*made` (when given) says whether this call made it. Fails, opening nothing, with
  //   kLink      `name` is a link
  //   kNotFound  it is missing, or not a directory
  bool OpenIn(const Dir& parent, const std::string& name, bool create, bool* made = nullptr);
  bool IsOpen() const { return open_; }
  void Close();

  // Creates the file `name` here, open for writing, with no more than `createBits` (the umask
  // narrows them further). Fails with kExists when anything stands at the name, a link
  // included, which is neither followed nor touched.
  bool CreateFile(const std::string& name, File* file,
                  std::uint32_t createBits = File::kDefaultBits) const;
  // Creates a file here that has no name yet, open for writing, with no more than `createBits`
  // (the umask narrows them further), for Name to give it one when whole. Closed without a name,
  // it is gone, as it is when the process ends. Fails with kUnsupported where no such file can be
  // made or named (a file system without them, a system without them, Windows): CreateFile
  // under a name of its own is the way there.
  bool CreateUnnamed(File* file, std::uint32_t createBits = File::kDefaultBits) const;
  // Gives `file`, made by CreateUnnamed here and written, the name `name`, only where nothing
  // stands, and closes it. What was written is checked as Close checks it before the file has a
  // name. Fails with kExists, touching what is there (a link included), when something stands at
  // the name; on any failure the file stays open and without a name.
  bool Name(File* file, const std::string& name) const;
  // What stands at `name`; fails with kNotFound when nothing does.
  bool Examine(const std::string& name, Node* node) const;
  // Moves the file `from` over whatever stands at `to`, both here; a link at `to` is replaced
  // by the file, not followed.
  bool MoveReplace(const std::string& from, const std::string& to) const;
  // Moves the file `from` to `to`, both here, only where nothing stands at `to`: fails with
  // kExists, moving nothing and touching what is there (a link included), when something does.
  bool MoveNoReplace(const std::string& from, const std::string& to) const;
  bool Remove(const std::string& name) const;
  // The name of every entry here but "." and "..", in no particular order.
  bool List(std::vector<std::string>* names) const;

  // Walk: every entry here but "." and "..", in ListedBefore order, each with its kind as it
  // stands: kLink for a symbolic link, whatever it leads to (on Windows the kind of what it
  // leads to). What cannot be told from the listing is looked at, not followed.
  bool ListEntries(std::vector<DirEntry>* entries) const;
  // Walk: opens the directory `name` inside `parent`, as OpenIn does without `create`: fails
  // with kLink, opening nothing, when it is a link (on Windows one is followed).
  bool OpenListed(const Dir& parent, const std::string& name);
  // Walk: opens the file `name` here for reading, as File::Open in kRead mode opens a path;
  // fails with kLink when it is a link (on Windows one is followed). A regular file is left
  // non-blocking on POSIX systems, which its reads and copies between files never see; one to
  // be spliced into a pipe would need its blocking back. Its size at the open is known
  // (File::SizeAtOpen).
  bool OpenFile(const std::string& name, File* file) const;
  // Walk: the identity of this directory.
  bool Id(FileId* id) const;
  // Walk: follows the link `name` here to what it leads to, through every link on the way, one
  // component at a time, each opened through the directory before it without following a link
  // (see LinkTarget). Fails with
  //   kNotFound     something on the way is missing or not a directory
  //   kLink         after 40 links (a loop)
  //   kOther        a link cannot be read or a directory searched
  //   kUnsupported  on Windows, whose listings show no links
  bool Follow(const std::string& name, LinkTarget* target) const;

  // `name` inside this directory as a path, for messages.
  std::string PathOf(const std::string& name) const { return JoinPath(handle_.path, name); }

 private:
  // The Env this directory was opened with; the one in use while it has none.
  Env& UsedEnv() const;
  DirHandle handle_;
  bool open_ = false;
  Env* env_ = nullptr;
};

// Where a link leads, as Dir::Follow found it.
struct LinkTarget {
  NodeKind kind = NodeKind::kOther;  // what stands there: kFile, kDirectory or kOther
  Dir dir;                           // the directory that holds it
  std::string name;                  // its name in `dir`; "." when it is `dir` itself
  // The directories it lies below, outermost first, down to `dir`: each one an entry of the one
  // before it as the link was followed. They go up no further than the link's own directory,
  // the directories a ".." on the way took it to, or the root of the file system for a link
  // that names an absolute path.
  std::vector<FileId> below;
  // Whether every link on the way, the first included, belongs to the user this process runs
  // as or to root.
  bool trusted = true;
};

// Splits `path` at its last separator ("/", and on Windows "\" too) into what comes before it
// and what comes after; false, touching neither, when there is no separator.
bool SplitAtLastSeparator(const std::string& path, std::string* dir, std::string* leaf);

// Whether no process numbered `pid` runs any more, as a file named after it (a staged file of a
// run that was killed) needs to know before it is taken for abandoned. True only when the system
// says that no such process exists; false when one does, or when that cannot be told.
bool ProcessEnded(std::uint64_t pid);

}  // namespace tzk::platform
