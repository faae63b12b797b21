// Copying resource data to the end of a package being written, every failure naming the file on
// the side that failed.
#pragma once

#include <tzk/contents.h>

#include <cstdint>
#include <string>

#include "edit/plan.h"
#include "platform/fs.h"

namespace tzk::rewrite {

// Copies `size` bytes at `offset` of `from` to the end of `to`. Fails with
//   kReadError   about `fromName`
//   kWriteError  about `toName`
Result<void> CopyData(platform::File& from, const Named& fromName, std::int64_t offset,
                      std::int64_t size, platform::File& to, const Named& toName);

// Writes what `contents` make to the end of `to`. Fails with
//   kWriteError  about `toName`
//   kChanged     they are not `size` bytes (Subject::kResourceFile, about `name`)
//   the Error of `contents` itself
Result<void> WriteContents(const Contents& contents, const std::string& name, platform::File& to,
                           const Named& toName);

// Copies as CopyData does, but joins the data of resources that lie one after the other in the
// same file into one copy: a package of many small resources is then copied in a few large
// pieces, each a single copy by the system.
class DataCopier {
 public:
  DataCopier(platform::File& to, Named toName) : to_(to), toName_(std::move(toName)) {}

  // Copies `size` bytes at `offset` of `from` after everything added before. The copy may wait
  // for the next Add or Flush; `from` and `fromName` must live until then.
  Result<void> Add(platform::File& from, const Named& fromName, std::int64_t offset,
                   std::int64_t size) {
    if (from_ == &from && offset == offset_ + size_) {
      size_ += size;
      return {};
    }
    return Start(from, fromName, offset, size);
  }
  // Copies whatever waits.
  Result<void> Flush();
  // What a failure found outside the copies becomes: whatever waits is copied first, and a
  // failure of that copy is the one that counts, as when each resource was copied on its own.
  Error Settle(Error failure);

 private:
  // Add of bytes that do not follow what waits: that is copied first.
  Result<void> Start(platform::File& from, const Named& fromName, std::int64_t offset,
                     std::int64_t size);

  platform::File& to_;
  Named toName_;
  platform::File* from_ = nullptr;  // null: nothing waits
  const Named* fromName_ = nullptr;
  std::int64_t offset_ = 0;
  std::int64_t size_ = 0;
};

}  // namespace tzk::rewrite
