// The tree a mount of several layers serves: which layer's entry each path shows, and what is
// not served, named by its layer.
#include "mount/layers.h"

#include <gtest/gtest.h>
#include <tzk/tzk.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/layers.h"
#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

// Each served path with its layer and its bytes, as "PATH@LAYER=BYTES", in path order.
void Served(const Overlay& overlay, const mount::Layered& layered, std::uint32_t at,
            const std::string& path, std::vector<std::string>* served) {
  // Follows the tree's own order of children and goes down into a folder where it is met, so the
  // expected lists check the order as well as the content. Folders add no line of their own.
  for (const std::uint32_t child : layered.tree.node(at).children) {
    const mount::Node& node = layered.tree.node(child);
    // The root is passed as an empty path, which keeps a leading slash off the top names.
    const std::string below = path.empty() ? node.name : path + "/" + node.name;
    if (node.directory) {
      Served(overlay, layered, child, below, served);
      continue;
    }
    // A file node's entry is an index into layered.entries, which says which layer the file comes
    // from. It is not a position in one package's own table.
    const mount::LayerEntry entry = layered.entries[node.entry];
    const Result<std::string> bytes = overlay.Read(mount::Found(overlay, entry));
    // A failed read puts its description where the bytes would be, so it shows up as a mismatch in
    // the list and the rest of the tree is still walked.
    served->push_back(below + "@" + std::to_string(entry.layer) + "=" +
                      (bytes ? bytes.value() : Describe(bytes.error())));
  }
}

TEST(MountLayers, EachPathShowsTheLastLayersBytesAndWhatIsHiddenNamesItsLayer) {
  struct Case {
    const char* what;
    std::vector<LayerPlan> layers;
    std::vector<std::string> served;
    std::vector<std::string> hidden;
  };
  // Layers count from 0 and the number after @ is the layer that won. With a single layer the
  // hidden lines carry no layer name, with several they start with it. A path is compared once its
  // separators are made alike, so "t\w" in layer 0 loses to "t/w" in layer 1 and only t/w@1 is
  // served.
  const std::vector<Case> cases = {
      {"one package, as a mount of it alone",
       {P({{"a/x", "1"}, {"a/x", "2"}, {"b", "3"}})},
       {"a/x@0=1", "b@0=3"},
       {"not served, an earlier resource has the same path: a/x"}},
      {"a name in two packages",
       {P({{"a", "0"}, {"b", "0"}}), P({{"b", "1"}})},
       {"a@0=0", "b@1=1"},
       {}},
      {"a name in all three",
       {P({{"s/n", "0"}}), F({{"s/n", "1"}}), P({{"s/n", "2"}})},
       {"s/n@2=2"},
       {}},
      {"a folder over a package",
       {P({{"a", "0"}, {"d/b", "0"}}), F({{"d/b", "1!"}})},
       {"a@0=0", "d/b@1=1!"},
       {}},
      {"a package over a folder",
       {F({{"d/b", "0"}, {"c", "0"}}), P({{"d/b", "1!"}})},
       {"c@0=0", "d/b@1=1!"},
       {}},
      {"a name a package holds twice, won by a later layer, hides nothing",
       {P({{"a", "0"}, {"a", "00"}}), P({{"a", "1"}})},
       {"a@1=1"},
       {}},
      {"what a layer cannot serve is named by it",
       {P({{"../up", "0"}, {"x", "0"}}), P({{"x", "1"}, {"x", "11"}})},
       {"x@1=1"},
       {"layer0.tzk: not served, unsafe name: ../up",
        "layer1.tzk: not served, an earlier resource has the same path: x"}},
      {"a later layer wins a path however either spells it",
       {P({{"t\\w", "0"}, {"u/v", "0"}, {"x//y", "0"}}), F({{"t/w", "1"}, {"x/y", "1"}}),
        P({{"u\\v", "2"}})},
       {"t/w@1=1", "u/v@2=2", "x/y@1=1"},
       {}},
      {"a file of one layer where another has a folder is served beside it",
       {P({{"a", "0"}}), P({{"a/b", "1"}})},
       {"a/b@1=1", "a~1@0=0"},
       {"layer0.tzk: served as a~1, a folder has its name: a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, because the layers are named by their index and those of one
    // case would otherwise meet those of the next.
    ScratchDir scratch;
    std::vector<fs::path> paths;
    for (std::size_t l = 0; l < c.layers.size(); ++l) paths.push_back(MakeLayer(c.layers[l], l));
    Result<Overlay> opened = Overlay::Open(paths);
    // Stops here on failure, since the lines below take the overlay out of the result.
    ASSERT_TRUE(opened) << Describe(opened.error());
    const mount::Layered layered = mount::BuildLayered(opened.value());
    std::vector<std::string> served;
    Served(opened.value(), layered, mount::Tree::kRoot, "", &served);
    EXPECT_EQ(served, c.served);
    // Compared in order too, so the lines of layer 0 must come before those of layer 1.
    EXPECT_EQ(mount::DescribeHidden(opened.value(), layered), c.hidden);
  }
}

}  // namespace
}  // namespace tzk::test
