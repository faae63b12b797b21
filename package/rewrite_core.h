// The rewrites of the core (replace, restore) over what a caller knows of the package: the
// public operations of package/tzk.h and the package object's faces both call these.
//
// Each goes in three steps. It plans: every check that needs no file to be opened or moved
// (files both read and written, replacement files among the outputs) and the list of copies.
// It copies, in directory order, checking each resource where it comes. It commits: the new
// files are made durable, then take their places in an order that leaves nothing lost at any
// point. Nothing is printed; a failure leaves every file as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "package/file_identity.h"
#include "package/format.h"
#include "package/progress.h"
#include "package/rewrite_failure.h"
#include "package/tzk.h"
#include "platform/fs.h"

namespace tzk::rewrite {

// The package as its directory was read: what a rewrite reads, and checks is still at `path`.
struct Source {
  std::string path;
  FileSeen seen;
  const std::vector<Entry>* entries = nullptr;
  format::Trailer trailer;  // the new package keeps its count and status
};

struct Hooks {
  ProgressCallback progress;  // returning false stops the rewrite with kCancelled
  FailureSink warning;
};

// What a rewrite in place leaves: the new package's directory and file.
struct Rewritten {
  std::vector<Entry> entries;
  int restored = 0;  // a restore: the resources that took the backup's contents
  std::int32_t directoryOffset = 0;
  FileSeen seen;
  platform::File file;  // the new package open for reading, when it was asked for
};

struct ReplaceRequest {
  std::vector<const std::string*> files;  // by entry: the replacement file it takes, or null
  std::optional<std::string> target;      // none: in place
  std::optional<std::string> backup;
  bool holdNewFile = false;  // in place: the new package is left open in Rewritten::file
};

// Writes the package anew with the replacements. In place, `done` describes the new package.
Status ReplaceFile(const Source& source, const ReplaceRequest& request, const Hooks& hooks,
                   Rewritten* done);
// Writes the package anew in place, each resource named in `backup` taking its contents again.
Status RestoreFile(const Source& source, const std::string& backup, bool holdNewFile,
                   const Hooks& hooks, Rewritten* done);

// Progress through a rewrite; totals are worked out only when there is a callback.
class Tally {
 public:
  explicit Tally(const ProgressCallback& callback) : tracker_(callback) {}
  bool enabled() const { return tracker_.enabled(); }
  void SetTotals(int resources, std::int64_t bytes) { tracker_.SetTotals(resources, bytes); }
  // One more resource of `bytes` bytes is done: kCancelled when the callback says to stop.
  Status Done(std::int64_t bytes);

 private:
  progress::Tracker tracker_;
};

// Before a rewrite in place commits, once the new package is durable and closed: opens it at
// `path` for reading again into `done->file`, checking that it is the file written (kChanged).
Status HoldNewFile(const std::string& path, Rewritten* done);

}  // namespace tzk::rewrite
