// The commands over several layers at once, packages and folders seen as one: conflicts and
// merge.
#include <CLI/CLI.hpp>
#include <string>

#include "driver/parse.h"

namespace tzk::cli {

namespace {

// The list keeps the words in the order given, and that order is the precedence: the last layer
// holding a name wins it. The stream check runs on each word.
void LayersArgument(CLI::App* command, std::vector<std::string>& layers) {
  command
      ->add_option("LAYER", layers,
                   "Package or folder of loose files, the base first; a later one wins a name")
      ->required()
      ->check(kNotAStream);
}

}  // namespace

void OverlayCommands(CLI::App& app, Chosen& chosen, Arguments& a) {
  CLI::App* conflicts =
      Command(app, "conflicts",
              "Print every name more than one LAYER holds, the layer that wins it and those it "
              "shadows",
              chosen, [&] { return Conflicts(a.layers, a.json); });
  LayersArgument(conflicts, a.layers);
  conflicts->add_flag("--json", a.json, "One JSON document: the layers, and each conflict");
  Example(conflicts, "tzk conflicts base.tzk mod.tzk work --json");
  // Dereferencing a.output relies on required() below: without the option the parse fails and
  // Merge is not run.
  CLI::App* merge =
      Command(app, "merge", "Write the LAYERs seen as one, the later winning a name, to OUT",
              chosen, [&] { return Merge(a.layers, *a.output); });
  LayersArgument(merge, a.layers);
  // OUT is an option because every bare word goes to LAYER. `merge base.tzk mod.tzk work -o
  // game.tzk` gives three layers and one output.
  merge->add_option("-o,--output", a.output, "The package to write; none of the LAYERs")
      ->type_name("OUT")
      ->required()
      ->check(kFileOnly);
  Example(merge, "tzk merge base.tzk mod.tzk work -o game.tzk");
}

}  // namespace tzk::cli
