// Building a package from a directory tree.
#pragma once

#include <tzk/error.h>
#include <tzk/package.h>
#include <tzk/progress.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tzk {

struct BuildOptions {
  // Totals are worked out, by a walk of the tree before the build's own, only when it is set.
  ProgressCallback progress;
  // Each file or directory left out of the package, in the order of the walk, and each name
  // packed that extraction elsewhere will take otherwise. `path` is the source directory, "/",
  // the directory below it and "/", then the file's or directory's name. With
  // Subject::kResourceFile:
  //   kOpenError (or kNotFound)  a file that cannot be opened
  //   kNotRegular                not a regular file: a FIFO, socket or device
  //   kInexactName               a name with no exact form in the system code page (Windows)
  //   kTooLong                   a name longer than a package holds
  //   kTooLarge                  a file larger than any package holds
  // with Subject::kDirectory:
  //   kReadError (or kNotFound)  a directory that cannot be listed
  // and:
  //   kLink                      a link out of the tree that is not followed (see `followLinks`):
  //                              Subject::kDirectory when it leads to a directory, else
  //                              Subject::kResourceFile
  //   kFull                      a file that does not fit in what is left of the 2 GiB, its
  //                              directory record counted with its data: it is left out, counted
  //                              in BuildResult::leftOutWhenFull too, and the smaller files after
  //                              it that still fit go in
  // and, for a file that is packed, with its `name` in the package:
  //   kNotPortable               extraction on Windows will refuse the name
  //   kBackslash                 the name holds a "\", which every extraction takes for a
  //                              separator
  WarningCallback warning;
  // Each resource once its bytes are in the package, in the order of the walk.
  std::function<void(const Entry&)> packed;
  // When set, only the files it takes go in, `name` as the package would hold it ("a/b.wav"):
  // the others are left out without a warning, neither counted in the progress totals nor in
  // BuildResult::leftOut. It is asked of every name a directory lists but its directories, which
  // are walked whatever it says.
  std::function<bool(const std::string& name)> select;
  // Names to leave out, as NameFilter::excludes takes them (<tzk/name.h>), each `name` as the
  // package would hold it: a file an exclude takes is left out, and so is a folder, which the walk
  // does not go into at all. They are left out before `select` is asked, without a warning, and
  // neither counted in the progress totals nor in BuildResult::leftOut, but in
  // BuildResult::excludedFiles, excludedFolders and excludedBy. A link is taken for what it
  // leads to.
  std::vector<std::string> excludes;
  // Each file or folder `excludes` left out, in the order of the walk: its name as the package
  // would hold it (a folder's without a "/" at its end), whether it is a folder, and the index in
  // `excludes` of the first that takes it.
  std::function<void(const std::string& name, bool folder, std::size_t exclude)> excluded;
  // Links that lead out of the source directory are followed whoever owns them. Without it, such
  // a link is followed only when it, and every link on the way from it, belongs to the user the
  // process runs as or to root; another user's is left out (kLink, see `warning`). Links that
  // stay inside the tree are followed whoever owns them. On Windows every link is followed.
  bool followLinks = false;
  // How many threads open and read the files ahead of the one that writes the package: 0, the
  // number of cores (at most 4; on two cores or fewer, as 1); 1, the calling thread alone. Whatever
  // it is, the package is the same, byte for byte, and every callback is called on the calling
  // thread with the same values in the same order.
  int jobs = 0;
};

struct BuildResult {
  std::vector<Entry> entries;  // the new package's directory, in the order of the walk
  int leftOut = 0;             // the files and directories left out, leftOutWhenFull included
  int leftOutWhenFull = 0;     // the files warned about with kFull
  int excludedFiles = 0;       // the files BuildOptions::excludes left out
  int excludedFolders = 0;     // and the folders, each once, whatever it holds
  // For each of BuildOptions::excludes, the files and folders it was the first to take: 0 for
  // one that left out nothing, a slip of the user's, likely.
  std::vector<int> excludedBy;
};

// Packs every regular file below `sourceDir` into a new package at `package`, which replaces
// any file there only once it is whole. Directories are walked depth first, each in the order
// of platform::ListDirectory; links are followed as BuildOptions::followLinks says, but never
// back up the path walked; the package itself, and the one it replaces, are left out without a
// warning. Every directory is held open while it is walked and every file is opened through it,
// so that whoever owns the tree cannot lead the build elsewhere while it runs.
//
// Fails, touching no file, with
//   kNotFound or kReadError  `sourceDir` is empty or cannot be listed (Subject::kSourceDirectory,
//                            `path` as given)
//   kInexactName             a path with no exact form in the system code page (Windows)
// and then, leaving any earlier package as it was, with
//   kOpenError (or kNotFound)               the package cannot be created (Subject::kPackage)
//   kReadError (or kNotFound, kCancelled)   a file opened cannot be read (Subject::kResourceFile)
//   kWriteError (or kCancelled)             the package cannot be written (Subject::kPackage)
//   kCancelled                              `progress` asked to stop
//   kNoMemory                               memory for the build could not be had
Result<BuildResult> Build(const std::filesystem::path& package,
                          const std::filesystem::path& sourceDir, const BuildOptions& options = {});

}  // namespace tzk
