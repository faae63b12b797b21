// The package object's side of the rewrites (ApplyReplacements, RestoreBackup): its state to and
// from the core's, and the one line each failure prints.
#pragma once

#include <tzk/package/ostrane_tzk.h>

#include <string>
#include <vector>

#include "edit/engine.h"
#include "faces/object_state.h"

namespace tzk::rewrite::face {

// The package as the object read it; `entries` are its directory as the core's entries.
Source SourceOf(const std::string& path, const PackageFileSeen& seen,
                const std::vector<Entry>& entries, const TzkTrailer& trailer);
// Progress to the object's callback, which never stops a rewrite; warnings printed.
Hooks HooksOf(const TzkProgressCallback& progress);
// After a rewrite in place: the object describes the new package. Names, flags and pending
// replacements stay.
void Take(const Rewritten& done, std::vector<TzkEntry>* entries, TzkTrailer* trailer,
          PackageFileSeen* seen);

}  // namespace tzk::rewrite::face
