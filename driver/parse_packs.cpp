// The commands that pack, list and read out: build, list, extract, cat, which and diff.
#include <CLI/CLI.hpp>
#include <string>

#include "driver/parse.h"

namespace tzk::cli {

void BuildCommand(CLI::App& app, Chosen& chosen, Arguments& a) {
  CLI::App* build = Command(
      app, "build", "Pack every regular file below DIR into PACKAGE", chosen,
      [&] { return Build(a.package, a.dir, a.buildExcludes, a.buildJobs, a.buildFollowsLinks); });
  // Added directly, with neither stream validator, because build writes this package and does not
  // read it, so `-` has to get through. It is defined before DIR, so `build game.tzk assets` puts
  // game.tzk in a.package and assets in a.dir.
  build->add_option("PACKAGE", a.package, "Package to write; - for standard output")->required();
  MannerFlags(build, a.manners,
              "Without the Starting package build... and completion lines (warnings and errors "
              "stay)",
              "Packed: NAME (SIZE bytes) for each resource as it is packed");
  build->add_option("DIR", a.dir, "Directory to pack")->required();
  ExcludeOption(build, a.buildExcludes,
                "Leave out the files and folders PATTERN takes, by their names in the package "
                "(a/b.wav): a word, each file or folder of that name; a glob, as a PATTERN's; "
                "a folder, with all below it, which is not walked");
  // The default goes up to 4 threads here, where leaving out the last argument would allow 8.
  JobsOption(build, a.buildJobs, "Read the files ahead", 4);
  build->add_flag(
      "--follow-links", a.buildFollowsLinks,
      "Follow links out of DIR whoever owns them (by default only your own and root's)");
  // The glob is quoted so that the shell passes it on whole; unquoted, it could be expanded to
  // matching files of the current directory before tzk sees it.
  Example(build, "tzk build game.tzk assets --exclude \"*.bak\" --exclude tmp");
}

void ListCommand(CLI::App& app, Chosen& chosen, Arguments& a) {
  CLI::App* list =
      Command(app, "list", "Print the name of each resource PATTERN selects (all without one)",
              chosen, [&] { return List(a.package, a.listed, a.listForm); });
  PackageArgument(list, a.package, "Package to list");
  list->add_option("PATTERN", a.listed.patterns, kPatternText);
  ExcludeOption(list, a.listed.excludes, kExcludeText);
  // The handles of --long, --raw and --json are kept because the output forms restrict one
  // another, and each rule needs the option it refers to defined first.
  CLI::Option* longOption = list->add_flag("--long", a.listForm.longForm,
                                           "Offset, size and name, tab-separated, and a total");
  CLI::Option* rawOption = list->add_flag(
      "--raw", a.listForm.raw, "Names as stored, control bytes and all (else each as \\xNN)");
  // Needs --long, the form that prints sizes as columns. It cannot be had with --json either:
  // alone it lacks --long, and with --long added the two forms exclude each other.
  list->add_flag("--human", a.listForm.human, "With --long: sizes as 1.5K, 20M (powers of 1024)")
      ->needs(longOption);
  // The document has its own layout, so neither the columns of --long nor the stored names of
  // --raw can be combined with it.
  CLI::Option* jsonOption =
      list->add_flag("--json", a.listForm.json,
                     "One JSON document: the package, each resource's name, offset and size, and "
                     "the total bytes")
          ->excludes(longOption)
          ->excludes(rawOption);
  // Excludes the two forms that print more than names. --raw is left out of the exclusions, as
  // both print names as stored and do not contradict each other.
  list->add_flag("-0,--null", a.listForm.null,
                 "Names as stored, each ended by a zero byte instead of a line end (for xargs -0)")
      ->excludes(longOption)
      ->excludes(jsonOption);
  Example(list, "tzk list game.tzk \"**/*.wav\" --long");
}

void ExtractCommand(CLI::App& app, Chosen& chosen, Arguments& a) {
  // Extract takes one struct with its own package and filter, so the options bind to it directly.
  // The lambda captures this reference, which refers to a.extract and so remains usable after the
  // function returns.
  ExtractOptions& extract = a.extract;
  CLI::App* command =
      Command(app, "extract", "Extract the resources PATTERN selects (all without one)", chosen,
              [&] { return Extract(extract); });
  PackageArgument(command, extract.package, "Package to extract from");
  // Defined between the package and the patterns, which fixes the order of the words: `extract
  // game.tzk out .wav` gives out as destDir and .wav as the one pattern. Being required, it cannot
  // be left out to extract into the current directory.
  command
      ->add_option("DESTDIR", extract.destDir,
                   "Directory the resources go below; created when something is extracted")
      ->required();
  command->add_option("PATTERN", extract.filter.patterns, kPatternText);
  ExcludeOption(command, extract.filter.excludes, kExcludeText);
  MannerFlags(command, a.manners, "Without the Extracting: lines (warnings and errors stay)",
              "Extracting: NAME (SIZE bytes) for each resource");
  Example(command, "tzk extract game.tzk out .wav --flat");
  command->add_flag("--flat", extract.flat, "Without the resources' directories");
  command->add_option("--as", extract.as, "Write each match to DESTDIR/NAME")->type_name("NAME");
  command->add_flag("--first", extract.first, "Stop after the first match");
  command->add_flag("--follow-links", extract.followLinks,
                    "Follow links below DESTDIR and write through them (by default a link on the "
                    "way refuses the resource, one at a file's name is replaced)");
  command->add_flag("-k,--keep", extract.keep,
                    "Leave whatever stands where a resource goes (a file, a link, a directory) as "
                    "it is, and say at the end how many were kept");
  JobsOption(command, extract.jobs, "Write the files");
}

void CatCommand(CLI::App& app, Chosen& chosen, Arguments& a) {
  CLI::App* cat = Command(app, "cat", "Write the bytes of each resource NAME to standard output",
                          chosen, [&] { return Cat(a.package, a.names); });
  PackageArgument(cat, a.package, "Package to read from");
  // The names are handed to Cat as typed; telling an exact name from a glob takes the package's
  // own names, so it cannot be done while parsing.
  cat->add_option("NAME", a.names,
                  "Resource name, exact; one that no resource has but that holds *, ? or [ "
                  "writes every resource it matches")
      ->required();
  Example(cat, "tzk cat game.tzk level.cfg > level.orig");
}

void WhichCommand(CLI::App& app, Chosen& chosen, Arguments& a) {
  // The offset is kept as text and parsed again here. Dereferencing the result relies on the
  // validator below having accepted the same text with the same function; if the check goes, an
  // unreadable offset would dereference an empty optional.
  CLI::App* which = Command(app, "which", "Print the name of the resource whose data covers OFFSET",
                            chosen, [&] { return Which(a.package, *ParseOffset(a.offsetText)); });
  PackageArgument(which, a.package, "Package to look in");
  which->add_option("OFFSET", a.offsetText, "Decimal, or hex after 0x")
      ->required()
      ->check(CLI::Validator(
          [](std::string& text) {
            // CLI11 takes an empty string as acceptance and anything else as the error message. So
            // 0x410, which is 1040, passes, and a text ParseOffset rejects becomes a usage error
            // before Which is run.
            return ParseOffset(text) ? std::string() : "not an offset in a package: " + text;
          },
          "OFFSET"));
  Example(which, "tzk which game.tzk 0x410");
}

void DiffCommand(CLI::App& app, Chosen& chosen, Arguments& a) {
  CLI::App* diff = Command(app, "diff",
                           "Compare two packages by name: + only in B, - only in A, ~ contents "
                           "differ",
                           chosen, [&] { return Diff(a.package, a.other, a.json, a.diffRaw); });
  // The order of the two arguments gives the signs their meaning: in `diff game.tzk patched.tzk` a
  // name found only in patched.tzk is a +, and swapping the packages turns it into a -.
  PackageArgument(diff, a.package, "The package compared from", "A");
  PackageArgument(diff, a.other, "The package compared to", "B");
  CLI::Option* diffJson =
      diff->add_flag("--json", a.json, "One JSON document: the names that differ, and how");
  // Applies to the line output only, so it is refused together with --json, as in list.
  diff->add_flag("--raw", a.diffRaw, "Names as stored, control bytes and all (else each as \\xNN)")
      ->excludes(diffJson);
  Example(diff, "tzk diff game.tzk patched.tzk");
}

}  // namespace tzk::cli
