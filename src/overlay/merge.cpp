// The merged view of an Overlay written as one package, with the writer a build writes with.
#include <tzk/overlay.h>

#include <string>
#include <vector>

#include "build/package_writer.h"
#include "common/error_from.h"
#include "common/path_name.h"
#include "overlay/overlay_state.h"
#include "read/package_state.h"

namespace tzk {

namespace {

// Whether the file at `target` is one of the layers: the package would be written over what it
// is made of.
bool IsALayer(const std::string& target, const OverlayAccess::State& state) {
  platform::FileId id;
  if (!platform::GetFileId(target, &id)) return false;
  for (const overlay::Layer& layer : state.layers) {
    platform::FileId layerId;
    if (layer.package) {
      layerId = PackageAccess::Of(*layer.package).id;
    } else if (!platform::GetFileId(layer.name, &layerId)) {
      continue;
    }
    if (layerId == id) return true;
  }
  return false;
}

// Appends `found` to the package: a package's entry from the file the package holds open, a
// loose file once it is checked to be the one it was.
Result<void> Append(build::PackageWriter& writer, const OverlayAccess::State& state,
                    const OverlayEntry& found) {
  const overlay::Layer& layer = state.layers[found.layer];
  const Entry& entry = *found.entry;
  if (layer.package) {
    const auto& package = PackageAccess::Of(*layer.package);
    // Checked against the file before a byte is copied, as Package::Read checks it.
    Result<std::size_t> inside = layer.package->ReadAt(entry, entry.size, nullptr, 0);
    if (!inside) return inside.error();
    return writer.Add(entry.name, package.file, entry.offset, entry.size, layer.name);
  }
  Result<platform::File> file = overlay::OpenLoose(state, found);
  if (!file) return file.error();
  platform::FileId id;
  if (file.value().Id(&id) && writer.Excluded(id)) return {};  // the package itself
  return writer.Add(entry.name, file.value(), 0, entry.size, layer.name + "/" + entry.name.str());
}

}  // namespace

Result<std::vector<Entry>> Merge(const Overlay& overlay, const std::filesystem::path& package) try {
  Result<std::string> target = NameFor(package, Subject::kTarget);
  if (!target) return target.error();
  const OverlayAccess::State& state = OverlayAccess::Of(overlay);
  if (IsALayer(target.value(), state)) {
    return MakeError(ErrorCode::kSameFile, Subject::kTarget, target.value());
  }
  build::PackageWriter writer(target.value(), Subject::kTarget);
  Result<void> created = writer.Create();
  if (!created) return created.error();
  for (const OverlayEntry found : overlay.Entries()) {
    Result<void> appended = Append(writer, state, found);
    if (!appended) return appended.error();
  }
  return writer.Finish();
} catch (const std::bad_alloc&) {
  return NoMemory(Subject::kTarget, {});
}

}  // namespace tzk
