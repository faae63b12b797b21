// Replacing in place by a patch: the new data of the resources replaced, a new directory and a
// new trailer go after the package's end, in the package file itself, and nothing it holds
// moves. What they replace stays behind as dead bytes, which every reader skips, since each
// entry says where its data lies.
//
// The file reads as the whole old package or the whole new one at every moment:
//   1. a copy of the old trailer goes where the new package will end, one write that crosses
//      no 512-byte boundary (the space before it is a hole), flushed. The file is the old
//      package still: its trailer points at the old directory, whose records now end in the
//      old trailer and the space after it (Verify tells that apart from a damaged directory);
//   2. the new data and the new directory fill the space before it, flushed;
//   3. the new trailer goes over the copy, one write within one 512-byte block, flushed.
// A failure before the new trailer is durable puts the old trailer back and cuts the file to
// its old size again; should that fail, the file is still the old package, or the new one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "edit/engine.h"
#include "format/format.h"

namespace tzk::rewrite {

struct PatchRequest {
  std::vector<Taking> taking;  // the entries that take a replacement file, in entry order
  MadeContents made;           // what the files that mark contents stand for
  std::optional<std::string> backup;
  // Where the new directory must begin at the latest: the 2 GiB limit, or a smaller one (tests).
  std::int64_t limit = format::kMaxOffset;
};

// Replaces in place by a patch, or by the full rewrite (ReplaceFile, holding the new file) when
// the dead bytes would exceed the live data (kDeadBytes) or the new directory would begin past
// `limit` (kFull), either told to `hooks.warning` first. `done` describes the new package; after
// a patch `done->file` stays closed: the file is the one the package was opened from.
Result<void> PatchFile(const Source& source, const PatchRequest& request, const Hooks& hooks,
                       Rewritten* done);

}  // namespace tzk::rewrite
