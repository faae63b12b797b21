#include "faces/rewrites.h"

#include "faces/lines.h"

namespace tzk::rewrite::face {

Source SourceOf(const std::string& path, const PackageFileSeen& seen,
                const std::vector<Entry>& entries, const TzkTrailer& trailer) {
  Source source;
  source.path = path;
  source.seen = FileSeen{platform::FileId{seen.volume, seen.index}, seen.size};
  source.entries = &entries;
  source.trailer = format::Trailer{trailer.resourceCount, trailer.directoryOffset, trailer.status};
  return source;
}

Hooks HooksOf(const TzkProgressCallback& progress) {
  Hooks hooks;
  if (progress) {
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
  for (std::size_t i = 0; i < entries->size(); ++i) {
    (*entries)[i].offset = static_cast<std::int32_t>(done.entries[i].offset);
    (*entries)[i].size = static_cast<std::int32_t>(done.entries[i].size);
  }
  trailer->directoryOffset = done.directoryOffset;
  *seen = PackageFileSeen{done.seen.id.volume, done.seen.id.index, done.seen.size};
}

}  // namespace tzk::rewrite::face
