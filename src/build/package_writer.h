// A package written from resources handed over one at a time, as a build writes one: staged
// beside its path, each resource's bytes appended in turn, the directory and trailer after them,
// and the path taken only once the package is whole. For the operations that make a package of
// something other than a tree of files: a merge of several.
#pragma once

#include <tzk/error.h>
#include <tzk/package.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/format.h"
#include "platform/buffered.h"
#include "platform/fs.h"
#include "platform/staged_file.h"

namespace tzk::build {

class PackageWriter {
 public:
  // `subject` names the package in the errors; `limit` is where it must end, as BuildAt has it.
  PackageWriter(std::string packagePath, Subject subject, std::int64_t limit = format::kMaxOffset);

  // Creates the staged file beside the path. Fails, creating nothing, with
  //   kOpenError (or kNotFound)   it cannot be created
  Result<void> Create();
  // Whether `id` is the file being written or the one it will replace: what a build leaves out
  // of its own package.
  bool Excluded(const platform::FileId& id) const;
  // Appends the `size` bytes of `from` at `offset` as the resource `name`; `shown` names `from`
  // in the errors (Subject::kResourceFile). Fails with
  //   kTooLarge                 the package, its directory and trailer would end past the limit
  //   kReadError (kNotFound)    `from` cannot be read, or ends first
  //   kWriteError               the package cannot be written
  // and may not be called again after a failure.
  Result<void> Add(const Name& name, platform::File& from, std::int64_t offset, std::int64_t size,
                   const std::string& shown);
  // Writes the directory and trailer and puts the package at its path; with an earlier file
  // there, only once the package has reached the disk. The entries written, in order. Fails
  // with kWriteError, the path untouched.
  Result<std::vector<Entry>> Finish();

 private:
  Error WriteError() const;

  std::string path_;
  Subject subject_;
  std::int64_t limit_;
  platform::StagedFile staged_;
  std::optional<platform::BufferedWriter> out_;
  std::vector<platform::FileId> excluded_;
  bool replacing_ = false;
  std::vector<Entry> written_;
  std::int64_t position_ = 0;  // where the next resource's data starts
  std::int64_t records_ = 0;   // the bytes of the directory records so far
};

}  // namespace tzk::build
