// What a mount of several layers serves: the merged view of an Overlay, as one tree. Each
// layer's entries in turn, in its order, but for those whose name a later layer holds too, so
// that a name shows the bytes of the last layer that has it; within one layer the tree's own
// rules (mount/tree.h) decide, as they do for a mount of that layer alone.
#pragma once

#include <tzk/overlay.h>
#include <tzk/package.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mount/tree.h"

namespace tzk::mount {

// An entry of one layer: the layer's position among the overlay's, and the entry's among the
// layer's.
struct LayerEntry {
  std::uint32_t layer = 0;
  std::uint32_t index = 0;
};

struct Layered {
  std::vector<LayerEntry> entries;  // a node's `entry` is a position here
  Tree tree;
};

// The entries served of `overlay` and their tree.
Layered BuildLayered(const Overlay& overlay);

// The entry `at` names, and it as the Overlay's Read and ReadAt take it.
const Entry& EntryOf(const Overlay& overlay, LayerEntry at);
OverlayEntry Found(const Overlay& overlay, LayerEntry at);

// As DescribeHidden of mount/tree.h; over more than one layer, each line begins with the
// layer's name as given and ": ".
std::vector<std::string> DescribeHidden(const Overlay& overlay, const Layered& layered);

}  // namespace tzk::mount
