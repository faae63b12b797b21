// tzk conflicts and tzk merge: packages and folders of loose files seen as one, the later layer
// winning a name.
#include <tzk/platform/output.h>
#include <tzk/tzk.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/path_name.h"
#include "driver/commands.h"
#include "driver/progress.h"
#include "platform/json.h"

namespace tzk::cli {

namespace {

// Each said in one line, before anything is opened for writing.
constexpr const char* kNoLayer = "tzk: no such layer: %s\n";
constexpr const char* kNotALayer = "tzk: neither a package nor a folder: %s\n";
constexpr const char* kLayerTwice = "tzk: layer given twice: %s\n";
constexpr const char* kOutputIsALayer = "tzk: the output is one of the layers: %s\n";
constexpr const char* kLeftOut = "tzk: left out: %s\n";

// Why `error` of opening the layers stopped them, in one line.
void SayNotOpened(const Error& error) {
  // A stop by signal gets no line here, but OpenLayers still returns nothing, so its caller fails
  // as for any other error.
  if (StoppedBySignal(error)) return;
  const std::string shown = platform::Escaped(error.path);
  switch (error.code) {
    case ErrorCode::kNotFound:
      return SayOwn(kNoLayer, shown.c_str());
    case ErrorCode::kNotAPackage:
    case ErrorCode::kNotRegular:
      return SayOwn(kNotALayer, shown.c_str());
    // kSameFile means here that two of the layers are one; in Merge the same code is about the
    // output.
    case ErrorCode::kSameFile:
      return SayOwn(kLayerTwice, shown.c_str());
    default:
      return SayOwn("tzk: %s\n", Describe(error).c_str());
  }
}

// `layers` must be the list the overlay was opened from, in the same order, since the conflicts
// name layers only by index into it. With no conflicts the document still holds both arrays, the
// second one empty.
void PrintConflictsJson(const std::vector<std::string>& layers,
                        const std::vector<Overlay::Conflict>& conflicts) {
  platform::JsonWriter json;
  json.BeginObject().Key("layers").BeginArray();
  for (const std::string& layer : layers) json.String(layer);
  json.EndArray().Key("conflicts").BeginArray();
  for (const Overlay::Conflict& conflict : conflicts) {
    json.BeginObject().Field("name", conflict.winner.entry->name.view());
    json.Key("winner").String(layers[conflict.winner.layer]).Key("shadowed").BeginArray();
    for (const std::size_t layer : conflict.shadowed) json.String(layers[layer]);
    json.EndArray().EndObject();
  }
  json.EndArray().EndObject();
  PrintJson(json.text());
}

// One line a conflict, in text: with layers base, patch and mod, a winner of index 2 and shadowed
// 1, 0 gives "a.wav: mod over patch, base". The indexes are looked up in `layers` as in the JSON,
// but names and layers are escaped here.
void PrintConflicts(const std::vector<std::string>& layers,
                    const std::vector<Overlay::Conflict>& conflicts) {
  for (const Overlay::Conflict& conflict : conflicts) {
    std::string line = platform::Escaped(conflict.winner.entry->name.view()) + ": " +
                       platform::Escaped(layers[conflict.winner.layer]) + " over ";
    for (std::size_t k = 0; k < conflict.shadowed.size(); ++k) {
      line += (k == 0 ? "" : ", ") + platform::Escaped(layers[conflict.shadowed[k]]);
    }
    PrintBytes(line, true);
  }
}

}  // namespace

// Gives no overlay once the reason has been said. One path is pushed for each layer, in order,
// which lets callers use a layer's index on their own list of words. `leftOut` is only added to,
// so the caller sets it to zero first; null means the warnings are said but not counted.
std::optional<Overlay> OpenLayers(const std::vector<std::string>& layers, std::size_t* leftOut) {
  std::vector<std::filesystem::path> paths;
  for (const std::string& layer : layers) paths.push_back(PathOfName(layer));
  OverlayOptions options;
  options.warning = [leftOut](const Error& why) {
    SayOwn(kLeftOut, Describe(why).c_str());
    if (leftOut != nullptr) ++*leftOut;
  };
  Result<Overlay> opened = Overlay::Open(std::move(paths), options);
  if (!opened) {
    SayNotOpened(opened.error());
    return std::nullopt;
  }
  return std::move(opened.value());
}

// Finding conflicts is not a failure: the status is the same with or without them. No counter is
// passed to OpenLayers, so what it leaves out is said but does not change the status either.
int Conflicts(const std::vector<std::string>& layers, bool json) {
  const std::optional<Overlay> overlay = OpenLayers(layers);
  if (!overlay) return kFailed;
  Result<std::vector<Overlay::Conflict>> conflicts = overlay->Conflicts();
  if (!conflicts) {
    SayOwn("tzk: %s\n", Describe(conflicts.error()).c_str());
    return kFailed;
  }
  if (json) {
    PrintConflictsJson(layers, conflicts.value());
  } else {
    PrintConflicts(layers, conflicts.value());
  }
  return kSucceeded;
}

int Merge(const std::vector<std::string>& layers, const std::string& output) {
  // Declared before the overlay, so that it outlives it: the warning callback holds its address.
  // It is read only after the merge has succeeded, when anything above 0 makes the status a
  // failure although the output was merged.
  std::size_t leftOut = 0;
  const std::optional<Overlay> overlay = OpenLayers(layers, &leftOut);
  if (!overlay) return kFailed;
  Result<std::vector<Entry>> merged = tzk::Merge(*overlay, PathOfName(output));
  if (!merged) {
    const Error& error = merged.error();
    if (StoppedBySignal(error)) return kFailed;
    if (error.code == ErrorCode::kSameFile) {
      SayOwn(kOutputIsALayer, platform::Escaped(error.path).c_str());
    } else {
      SayOwn("tzk: %s\n", Describe(error).c_str());
    }
    return kFailed;
  }
  // What a build leaves out of a folder, the merged package lacks too, and says so as a build
  // does: the names it would have won are the earlier layers'.
  return StatusOf(leftOut == 0);
}

}  // namespace tzk::cli
