// The package object's life: empty, opened or built.
#include <tzk/package/ostrane_tzk.h>

#include <utility>

#include "faces/object_state.h"

// The state behind `known` must exist before the body runs, because Reset dereferences it.
OstraneTzk::OstraneTzk() : known(std::make_unique<Known>()) { Reset(); }

OstraneTzk::~OstraneTzk() { Close(); }

// The progress callback, the link setting and the left-out and extract-failed counts are not
// touched, so they outlast a Close or a new Open.
void OstraneTzk::Reset() {
  path.reset();
  known->seen.reset();
  trailer = TzkTrailer{};
  entries.reset();
  known->names.Clear();
  replacementPaths.clear();
  // Goes back to zero together with the paths, as ReplaceResource uses this count as the index of
  // the path it has just appended.
  replacementCount = 0;
}

void OstraneTzk::Close() {
  // The strings and arrays free themselves; what is left is to forget them.
  Reset();
}

// A built object has entries but no path, so a true result does not promise a file to read from.
bool OstraneTzk::IsOpen() const { return path.has_value() || entries.has_value(); }

int OstraneTzk::GetResourceCount() const { return trailer.resourceCount; }

int OstraneTzk::GetLeftOutCount() const { return leftOutCount; }

const std::vector<TzkEntry>& OstraneTzk::GetEntries() const {
  static const std::vector<TzkEntry> kNone;
  return entries ? *entries : kNone;
}

void OstraneTzk::SetProgressCallback(TzkProgressCallback callback) {
  progress = std::move(callback);
}

int OstraneTzk::GetExtractFailedCount() const { return extractFailedCount; }

void OstraneTzk::SetExtractFollowsLinks(bool follow) { extractFollowsLinks = follow; }
