#include "mount/layers.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "format/format.h"
#include "format/names.h"
#include "overlay/overlay_state.h"
#include "read/held_file.h"

namespace tzk::mount {

namespace {

const std::vector<Entry>& EntriesOf(const Overlay& overlay, std::size_t layer) {
  return OverlayAccess::Of(overlay).layers[layer].Entries();
}

// How far into its file an entry of `layer` may lie: a package's size, and for a loose file
// its own, which its entry says (at offset 0).
std::int64_t FileSizeOf(const Overlay& overlay, std::size_t layer) {
  if (const Package* package = overlay.PackageOf(layer)) return read::HeldFileOf(*package).size;
  return format::kMaxOffset;
}

}  // namespace

Layered BuildLayered(const Overlay& overlay) {
  Layered layered;
  const std::size_t layers = overlay.Layers().size();
  // One layer's entries are all served (or hidden by the tree): room for them at once.
  if (layers == 1) layered.entries.reserve(EntriesOf(overlay, 0).size());
  // The paths that a later layer spells otherwise than "a/b" ("a\\b", "a//b"), with the last
  // layer that does: a later layer wins a path however either layer spells it.
  std::unordered_map<std::string, std::size_t> otherwise;
  for (std::size_t l = 1; l < layers; ++l) {
    for (const Entry& entry : EntriesOf(overlay, l)) {
      if (names::SpeltOtherwise(entry.name.view())) otherwise[names::PathOf(entry.name.view())] = l;
    }
  }
  auto wonLater = [&](std::string_view name, std::size_t l) {
    if (overlay.Find(name).layer != l) return true;
    const bool spelt = names::SpeltOtherwise(name);
    if (!spelt && otherwise.empty()) return false;
    const std::string path = spelt ? names::PathOf(name) : std::string(name);
    const auto later = otherwise.find(path);
    if (later != otherwise.end() && later->second > l) return true;
    const OverlayEntry plain = spelt ? overlay.Find(path) : OverlayEntry{};
    return plain && plain.layer > l;
  };
  for (std::size_t l = 0; l < layers; ++l) {
    const std::vector<Entry>& entries = EntriesOf(overlay, l);
    // No layer after the last one wins a name of it: a mount of one package looks nothing up.
    const bool last = l + 1 == layers;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // A later layer's entry wins the name, or its path spelt otherwise; one the same layer
      // holds again is the tree's to hide, as in a mount of that layer alone.
      if (!last && wonLater(entries[i].name.view(), l)) continue;
      layered.entries.push_back({static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(i)});
    }
  }
  std::vector<std::int64_t> sizes;
  for (std::size_t l = 0; l < layers; ++l) sizes.push_back(FileSizeOf(overlay, l));
  layered.tree = Tree::Build(
      layered.entries.size(),
      [&](std::size_t i) -> const Entry& { return EntryOf(overlay, layered.entries[i]); },
      [&](std::size_t i) { return sizes[layered.entries[i].layer]; });
  return layered;
}

const Entry& EntryOf(const Overlay& overlay, LayerEntry at) {
  return EntriesOf(overlay, at.layer)[at.index];
}

OverlayEntry Found(const Overlay& overlay, LayerEntry at) {
  return {&EntryOf(overlay, at), at.layer, &overlay.Layers()[at.layer]};
}

std::vector<std::string> DescribeHidden(const Overlay& overlay, const Layered& layered) {
  std::vector<std::string> lines = DescribeHidden(layered.tree, [&](std::size_t i) -> const Entry& {
    return EntryOf(overlay, layered.entries[i]);
  });
  if (overlay.Layers().size() < 2) return lines;
  // The lines come in the order of the entries, and so of the layers.
  std::vector<std::size_t> order;
  for (const HiddenEntry& hidden : layered.tree.hidden()) order.push_back(hidden.entry);
  for (const RenamedEntry& renamed : layered.tree.renamed()) order.push_back(renamed.entry);
  std::sort(order.begin(), order.end());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::uint32_t layer = layered.entries[order[k]].layer;
    lines[k] = OverlayAccess::Of(overlay).layers[layer].name + ": " + lines[k];
  }
  return lines;
}

}  // namespace tzk::mount
