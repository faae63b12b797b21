// The commands that rewrite a package: replace, compact, add, remove, rename, restore and apply.
#include <CLI/CLI.hpp>
#include <string>

#include "driver/parse.h"

namespace tzk::cli {

// replace, and compact, which is a replace of nothing.
void ReplaceCommands(CLI::App& app, Chosen& chosen, Arguments& a) {
  // The lambda holds references into `a` and reads them once the parse has filled them, so `a`
  // must outlive it. Replace and compact bind to the same package and output fields, since only
  // one of them runs.
  CLI::App* replace =
      Command(app, "replace",
              "Replace resources with files, all or none, optionally keeping "
              "a backup of what they held",
              chosen, [&] { return Replace(a.package, a.pairs, a.output, a.backupOut, a.patch); });
  PackageArgument(replace, a.package, "Package whose resources are replaced");
  // A flat list that alternates names and files: `replace game.tzk readme.txt new.txt` gives
  // a.pairs two entries, the name first. Further pairs simply follow.
  replace->add_option("NAME FILE", a.pairs, "Resource name and the file that replaces it")
      ->required();
  CLI::Option* replaceOutput =
      replace
          ->add_option("--output", a.output, "Write the result to TARGET, leaving PACKAGE as it is")
          ->type_name("TARGET")
          ->check(kFileOnly);
  replace->add_option("--backup", a.backupOut, "Write the replaced contents to BACKUP")
      ->type_name("BACKUP")
      ->check(kFileOnly);
  // Appending to the package in place cannot go with a separate TARGET, hence the exclusion.
  // --backup may accompany either.
  replace
      ->add_flag("--patch", a.patch,
                 "Write only the new data, directory and trailer, after the package's end, in "
                 "place; what they replace stays as dead bytes (tzk compact drops them)")
      ->excludes(replaceOutput);
  Example(replace,
          "tzk replace game.tzk readme.txt new.txt --backup undo.tzk\n"
          "  tzk replace game.tzk level.cfg new.cfg --patch");

  // Takes no pairs and has no --patch: appending is what leaves dead bytes, and this command is
  // there to drop them.
  CLI::App* compact = Command(app, "compact", "Write the package anew without dead bytes", chosen,
                              [&] { return Compact(a.package, a.output); });
  PackageArgument(compact, a.package, "Package to compact");
  TargetOption(compact, a.output);
  Example(compact, "tzk compact game.tzk");
}

// NAME FILE is not marked required, because --dir can stand in for it. That one of the two is
// given, and not both, is left to CheckAddArguments, which finds the command through
// edit.addCommand.
void AddCommand(CLI::App& app, Chosen& chosen, std::string& package, EditArguments& edit) {
  CLI::App* add =
      Command(app, "add", "Add files as new resources, after the last one", chosen, [&] {
        // AddArguments carries a package of its own, while the parser writes to the shared one.
        // The copy has to wait until the command runs, since at definition time the string does
        // not hold the argument yet.
        edit.add.package = package;
        return Add(edit.add);
      });
  PackageArgument(add, package, "Package to add to");
  add->add_option("NAME FILE", edit.add.pairs, "Resource name and the file it holds");
  // The handle that --prefix, --exclude and --follow-links name in needs(). Each of them shapes
  // what is taken from DIR, so giving one without --dir is a usage error instead of having no
  // effect.
  CLI::Option* dir = add->add_option("--dir", edit.add.dir,
                                     "Add every regular file below DIR, named as a build names it")
                         ->type_name("DIR");
  add->add_option("--prefix", edit.add.prefix, "With --dir: the names go below P/")
      ->type_name("P")
      ->needs(dir);
  ExcludeOption(add, edit.add.excludes,
                "With --dir: leave out the files and folders whose names below DIR match PATTERN "
                "(see tzk list --help)")
      ->needs(dir);
  add->add_flag("--follow-links", edit.add.followLinks,
                "With --dir: follow links out of DIR whoever owns them (by default only your own "
                "and root's)")
      ->needs(dir);
  TargetOption(add, edit.add.output);
  // --backup below needs this flag, because an add that replaces nothing has no old contents to
  // save.
  CLI::Option* replace = add->add_flag(
      "--replace", edit.add.replace,
      "A name PACKAGE has already is not refused: every resource of that name takes the file");
  add->add_option("--backup", edit.add.backup,
                  "With --replace: write the replaced contents to "
                  "BACKUP")
      ->type_name("BACKUP")
      ->check(kFileOnly)
      ->needs(replace);
  Example(add, "tzk add game.tzk sounds/bell.wav bell.wav");
  // Must be set before CheckAddArguments is called, which dereferences it without a test for null.
  edit.addCommand = add;
}

// Binds to the output and backup of EditArguments, not to the fields of Arguments that replace
// fills. Rename uses the same output; add has its own.
void RemoveCommand(CLI::App& app, Chosen& chosen, std::string& package, EditArguments& edit) {
  CLI::App* remove =
      Command(app, "remove", "Remove resources, all or none, optionally keeping a backup of them",
              chosen, [&] { return Remove(package, edit.names, edit.output, edit.backup); });
  PackageArgument(remove, package, "Package to remove from");
  // Takes one name or several. required() refuses a command line without one, so the list handed
  // to Remove is not empty.
  remove->add_option("NAME", edit.names, "Name of a resource; every resource of that name goes")
      ->required();
  TargetOption(remove, edit.output);
  remove->add_option("--backup", edit.backup, "Write the removed resources to BACKUP")
      ->type_name("BACKUP")
      ->check(kFileOnly);
  Example(remove, "tzk remove game.tzk readme.txt --backup removed.tzk");
}

void RenameCommand(CLI::App& app, Chosen& chosen, std::string& package, EditArguments& edit) {
  CLI::App* rename = Command(app, "rename", "Give every resource named OLD the name NEW", chosen,
                             [&] { return Rename(package, edit.from, edit.to, edit.output); });
  PackageArgument(rename, package, "Package whose resource is renamed");
  // OLD is added before NEW because positionals are filled in that order. In `rename game.tzk
  // level.cfg levels/first.cfg`, edit.from becomes level.cfg and edit.to levels/first.cfg.
  rename->add_option("OLD", edit.from, "Name of the resource")->required();
  rename->add_option("NEW", edit.to, "Its new name, one the package does not have")->required();
  TargetOption(rename, edit.output);
  Example(rename, "tzk rename game.tzk level.cfg levels/first.cfg");
}

// What CLI11 cannot say of add's arguments: pairs whole, and either pairs or --dir.
void CheckAddArguments(const EditArguments& edit) {
  // Tested before asking which command ran: for the others the list stays empty, and 0 is even. A
  // name, a file and a lone name make 3 words, remainder 1, and are refused. The exceptions thrown
  // here are CLI11's own parse errors, so a caller can handle them like those of the parser
  // itself.
  if (edit.add.pairs.size() % 2 != 0) {
    throw CLI::ArgumentMismatch("NAME FILE: every NAME needs its FILE");
  }
  // Without this return, every other command would fail the next test, as its pairs and dir are
  // both empty.
  if (!edit.addCommand->parsed()) return;
  if (edit.add.pairs.empty() && !edit.add.dir) {
    throw CLI::RequiredError("NAME FILE or --dir");
  }
  // Only whole pairs get this far: two words with --dir fail here, while three words with --dir
  // have already failed the count above.
  if (!edit.add.pairs.empty() && edit.add.dir) {
    throw CLI::ExcludesError("NAME FILE", "--dir");
  }
}

// There is no --output, as the package is rewritten in place. BACKUP is a package that gets read,
// hence kNotAStream and not kFileOnly, which is for packages being written.
void RestoreCommand(CLI::App& app, Chosen& chosen, Arguments& a) {
  CLI::App* restore = Command(app, "restore", "Put back the contents held in BACKUP", chosen,
                              [&] { return Restore(a.package, a.backup); });
  PackageArgument(restore, a.package, "Package to restore, in place");
  restore->add_option("BACKUP", a.backup, "A backup written by replace --backup")
      ->required()
      ->check(kNotAStream);
  Example(restore, "tzk restore game.tzk undo.tzk");
}

// Works wholly on its own ApplyArguments: BASE and MOD are parsed straight into the struct handed
// to Apply, so nothing has to be copied at run time as in add.
void ApplyCommand(CLI::App& app, Chosen& chosen, ApplyArguments& apply) {
  CLI::App* command = Command(app, "apply",
                              "Give every resource of BASE that MOD has MOD's contents, all or "
                              "none, optionally keeping a backup of what they held",
                              chosen, [&] { return Apply(apply); });
  PackageArgument(command, apply.base, "Package the mod is applied to", "BASE");
  PackageArgument(command, apply.mod,
                  "The mod: a package (of two resources of one name, the first counts), or a "
                  "directory of loose files, named as a build names them",
                  "MOD");
  CLI::Option* output = command
                            ->add_option("--output", apply.output,
                                         "Write the result to TARGET, leaving BASE as it is")
                            ->type_name("TARGET")
                            ->check(kFileOnly);
  command
      ->add_option("--backup", apply.backup,
                   "Write the replaced contents to BACKUP: tzk restore BASE BACKUP takes the mod "
                   "off")
      ->type_name("BACKUP")
      ->check(kFileOnly);
  CLI::Option* add = command->add_flag(
      "--add", apply.add,
      "Add MOD's names that BASE does not have, after its last resource (a restore leaves them; "
      "the tzk remove that takes them out is printed)");
  // Both exclusions concern --patch alone. `--patch --backup` passes and `--patch --add` is
  // refused, while --add and --output go together, as the last example shows.
  command
      ->add_flag("--patch", apply.patch,
                 "Write only the new data, directory and trailer, after the package's end, in "
                 "place, as tzk replace --patch does")
      ->excludes(output)
      ->excludes(add);
  Example(command,
          "tzk apply game.tzk mod.tzk --backup undo.tzk\n"
          "  tzk restore game.tzk undo.tzk\n"
          "  tzk apply game.tzk mod.tzk --add --output modded.tzk");
}

}  // namespace tzk::cli
