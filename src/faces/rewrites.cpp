/*
 * Carries the package object's state into a core rewrite and the outcome back. SourceOf and
 * HooksOf prepare the call, and Take runs only once a rewrite in place has succeeded, so a failed
 * one leaves the object's directory alone.
 */
#include "faces/rewrites.h"

#include "faces/lines.h"

namespace tzk::rewrite::face {

Source SourceOf(const std::string& path, const PackageFileSeen& seen,
                const std::vector<Entry>& entries, const TzkTrailer& trailer) {
  Source source;
  source.path = path;
  source.seen = FileSeen{platform::FileId{seen.volume, seen.index}, seen.size};
  // Borrowed, not copied: the caller's vector must outlive the returned Source.
  source.entries = &entries;
  source.trailer = format::Trailer{trailer.resourceCount, trailer.directoryOffset, trailer.status};
  return source;
}

Hooks HooksOf(const TzkProgressCallback& progress) {
  Hooks hooks;
  if (progress) {
    // Holds a reference to the caller's callback, which must live as long as the hooks; an empty
    // callback leaves the hook unset.
    hooks.progress = [&progress](const Progress& now) {
      progress(TzkProgress{now.resourcesDone, now.resourcesTotal, now.bytesDone, now.bytesTotal});
      return true;
    };
  }
  hooks.warning = lines::SayRewrite;
  return hooks;
}

void Take(const Rewritten& done, std::vector<TzkEntry>* entries, TzkTrailer* trailer,
          PackageFileSeen* seen) {
  ForEachPlace(
      done, entries->size(),
      [entries](std::size_t i) { return static_cast<std::uint32_t>((*entries)[i].size); },
      [entries](std::size_t i, std::uint32_t offset, std::uint32_t size) {
        (*entries)[i].offset = static_cast<std::int32_t>(offset);
        (*entries)[i].size = static_cast<std::int32_t>(size);
      });
  // The resource count and status keep their values, since Take changes entries in place and
  // neither adds nor removes one.
  trailer->directoryOffset = done.directoryOffset;
  *seen = PackageFileSeen{done.seen.id.volume, done.seen.id.index, done.seen.size};
}

}  // namespace tzk::rewrite::face
