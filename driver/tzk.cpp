// tzk: every operation on tzk packages and lip files at the command line.
//
// Exit status: 0 when all went well, 1 when the operation or any part of it failed, 2 for a
// usage error. Standard output carries data only: names, listings, contents, lip fields. The
// library's messages go to standard error unless --messages=stdout; tzk's own lines (errors,
// hints, the system's reasons), usage errors and the progress line (on a terminal only) always
// go to standard error.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "driver/commands.h"
#ifdef TZK_MOUNT
#include "driver/mount.h"
#endif
#include <tzk/platform/cancel.h>
#include <tzk/platform/output.h>

#include "platform/fs.h"

#ifndef TZK_VERSION
#define TZK_VERSION "0.0.0"
#endif

namespace {

using namespace tzk::cli;

// The command that ran, and what it returns once run.
struct Chosen {
  std::function<int()> run;
};

constexpr const char* kPatternText =
    "Part of the name, in any case; with *, ? or [ a glob over the whole name (** crosses /); "
    "any one of them selects";

constexpr const char* kFooter =
    "Exit status: 0 when all went well, 1 when the operation or any part of it failed, 2 for a\n"
    "usage error, 128+N when stopped by signal N.\n"
    "\n"
    "Examples:\n"
    "  tzk build game.tzk assets                  pack every file below assets\n"
    "  tzk extract game.tzk out .lip              extract the resources whose names hold .lip\n"
    "  tzk extract game.tzk out \"**/*.wav\" --exclude \"old/**\"\n"
    "                                             every .wav, but those below old/\n"
    "  tzk cat game.tzk level.cfg                 the bytes of one resource, to standard output\n"
    "  tzk replace game.tzk speech/hello.lip hello.lip --backup undo.tzk\n"
    "                                             replace one, keeping what it held in undo.tzk\n"
    "  tzk diff game.tzk patched.tzk              the names that differ between the two";

// The usage line shows that replace takes pairs, as many as wanted, and the two forms of the lip
// commands: a lip file and its value, or a package, the lip file in it, and its value.
class Formatter : public CLI::Formatter {
 public:
  std::string make_option_usage(const CLI::Option* option) const override {
    if (option->get_name() == "NAME FILE") return "NAME FILE [NAME FILE ...]";
    return CLI::Formatter::make_option_usage(option);
  }
  std::string make_usage(const CLI::App* app, std::string name) const override {
    const CLI::App* parent = app->get_parent();
    if (parent == nullptr || parent->get_name() != "lip") {
      return CLI::Formatter::make_usage(app, std::move(name));
    }
    const std::string value = app->get_name() == "text" ? "[TEXT]" : "[NAME]";
    return "Usage: " + name + " [OPTIONS] FILE " + value + "\n   or: " + name +
           " [OPTIONS] PACKAGE RESOURCE " + value + "\n";
  }
};

bool IsHelpOrVersion(const std::string& arg) {
  return arg == "--help" || arg == "-h" || arg == "--version";
}

// The option `name` ("-q", "--exclude") of `level` or of a level above it, whose options are
// taken after its commands too (fallthrough); null when there is none.
const CLI::Option* FindOption(const CLI::App* level, const std::string& name) {
  for (const CLI::App* at = level; at != nullptr; at = at->get_parent()) {
    if (const CLI::Option* option = at->get_option_no_throw(name)) return option;
  }
  return nullptr;
}

// How many of the words after `option` CLI11 takes as its values whatever they are: none for a
// flag.
std::size_t ValuesTaken(const CLI::Option& option) {
  if (option.get_items_expected_max() == 0) return 0;
  return static_cast<std::size_t>(
      std::max(0, std::min(option.get_type_size_min(), option.get_items_expected_min())));
}

// CLI11 says only "A subcommand is required" of a word that names no command, or of an option
// that the level before the commands does not know. This walks the levels that hold commands
// and says which word is wrong, with the usage of its level. "help" at such a level stands for
// --help of what follows it. Returns the exit status when the command line cannot run; else
// `*command` is the command that runs and `*at` the index of its word in `args`, or `*command`
// is null when help or the version was asked for before it.
std::optional<int> CheckCommands(CLI::App& app, std::vector<std::string>& args,
                                 const CLI::App** command, std::size_t* at) {
  *command = nullptr;
  CLI::App* level = &app;
  std::string path;   // the commands before `level`, each followed by a space
  std::string above;  // the names of the levels above `level`, for its usage line
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (IsHelpOrVersion(arg)) return std::nullopt;
    if (arg == "help" && level->get_subcommands({}).size() > 0) {
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      args.push_back("--help");
      --i;
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      const std::string name = arg.substr(0, arg.find('='));
      const CLI::Option* option = FindOption(level, name);
      if (option == nullptr) {
        std::fprintf(stderr, "tzk: unknown option '%s'\n%s", tzk::platform::Escaped(name).c_str(),
                     level->help(above).c_str());
        return kUsage;
      }
      if (name.size() == arg.size()) i += ValuesTaken(*option);
      continue;
    }
    CLI::App* next = nullptr;
    for (CLI::App* candidate : level->get_subcommands({})) {
      if (candidate->get_name() == arg) next = candidate;
    }
    if (next == nullptr) {
      std::fprintf(stderr, "tzk: unknown command '%s%s'\n%s", tzk::platform::Escaped(path).c_str(),
                   tzk::platform::Escaped(arg).c_str(), level->help(above).c_str());
      return kUsage;
    }
    if (next->get_subcommands({}).empty()) {  // CLI11 takes it from here
      *command = next;
      *at = i;
      return std::nullopt;
    }
    above += (above.empty() ? "" : " ") + level->get_name();
    level = next;
    path += arg + " ";
  }
  // No command: the usage of the level reached says which there are.
  std::fprintf(stderr, "%s", level->help(above).c_str());
  return kUsage;
}

// CLI11 reads more into a word than the shell gave it: "[a,b]" is the list of a and b, "[]" no
// word at all, "++" ends a command, a "--" after the words a command needs hands the rest to the
// level above, and "--as=" takes the next word for its value. So that every NAME, PATTERN, path
// and option value reaches its command as typed, each such word goes to CLI11 behind a mark
// that none of that sees, and every option takes the mark off (TakeOffMarks) before its checks
// and its variable see the word.
constexpr char kMark = '\x01';

std::string Marked(const std::string& word) { return kMark + word; }

// What CLI11 says of a command line, each line shown as messages show names (it quotes the
// words it refuses), without the marks of Marked.
std::string Shown(const std::string& said) {
  std::string shown;
  std::size_t begin = 0;
  while (begin < said.size()) {
    std::size_t end = said.find('\n', begin);
    if (end == std::string::npos) end = said.size();
    std::string line = said.substr(begin, end - begin);
    line.erase(std::remove(line.begin(), line.end(), kMark), line.end());
    shown += tzk::platform::Escaped(line);
    if (end < said.size()) shown += '\n';
    begin = end + 1;
  }
  return shown;
}

// The words after the word of `command` (at `at`) as CLI11 is to have them: the options as they
// are, each with its values behind marks ("--as=x" becomes "--as" and the marked x), the
// others marked, and after the first "--" every word marked and the "--" itself dropped. A word
// that starts with "-" but names no option stays as it is, for CLI11 to refuse, or to take as a
// number.
std::vector<std::string> MarkValues(const CLI::App& command, const std::vector<std::string>& args,
                                    std::size_t at) {
  std::vector<std::string> marked(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(at + 1));
  // The next `count` words as values of the option just passed on.
  auto takeValues = [&](std::size_t& i, std::size_t count) {
    for (; count > 0 && i + 1 < args.size(); --count) marked.push_back(Marked(args[++i]));
  };
  bool valuesOnly = false;
  for (std::size_t i = at + 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (valuesOnly || arg.size() < 2 || arg[0] != '-') {
      marked.push_back(Marked(arg));
    } else if (arg == "--") {
      valuesOnly = true;
    } else if (arg[1] == '-') {
      const std::size_t equals = arg.find('=');
      const std::string name = arg.substr(0, equals);
      const CLI::Option* option = FindOption(&command, name);
      if (option == nullptr || option->get_items_expected_max() == 0) {
        marked.push_back(arg);  // unknown, or a flag
        continue;
      }
      marked.push_back(name);
      std::size_t count = ValuesTaken(*option);
      if (equals != std::string::npos) {
        marked.push_back(Marked(arg.substr(equals + 1)));
        if (count > 0) --count;
      }
      takeValues(i, count);
    } else {
      // Short options, each a letter, together ("-qv"); one that takes a value takes the rest
      // of the word ("-j8"), or the next words.
      for (std::size_t letter = 1; letter < arg.size(); ++letter) {
        const std::string name = std::string("-") + arg[letter];
        const CLI::Option* option = FindOption(&command, name);
        if (option == nullptr) {
          marked.push_back("-" + arg.substr(letter));
          break;
        }
        marked.push_back(name);
        if (option->get_items_expected_max() == 0) continue;
        std::size_t count = ValuesTaken(*option);
        if (letter + 1 < arg.size()) {
          marked.push_back(Marked(arg.substr(letter + 1)));
          if (count > 0) --count;
        }
        takeValues(i, count);
        break;
      }
    }
  }
  return marked;
}

// Every option of `app` and of its commands that takes values takes the mark of MarkValues off
// each, first of all its checks.
void TakeOffMarks(CLI::App& app) {
  for (CLI::Option* option : app.get_options()) {
    if (option->get_items_expected_max() == 0) continue;
    option->transform([](const std::string& word) {
      return !word.empty() && word[0] == kMark ? word.substr(1) : word;
    });
  }
  for (CLI::App* command : app.get_subcommands({})) TakeOffMarks(*command);
}

// -q and -v, for the commands that pack or extract: what each drops, and what each adds.
void MannerFlags(CLI::App* command, Manners& manners, const char* quietText,
                 const char* verboseText) {
  CLI::Option* quiet = command->add_flag("-q,--quiet", manners.quiet, quietText);
  command->add_flag("-v,--verbose", manners.verbose, verboseText)->excludes(quiet);
}

// --exclude, as often as wanted, one pattern each.
void ExcludeOption(CLI::App* command, std::vector<std::string>& excludes, const char* what) {
  command->add_option("--exclude", excludes, std::string(what) + "; given as often as wanted")
      ->type_name("PATTERN")
      ->allow_extra_args(false);
}

// How many threads a command works on; the results are the same whatever it is.
void JobsOption(CLI::App* command, int& jobs, const char* what) {
  command
      ->add_option("-j,--jobs", jobs,
                   std::string(what) +
                       " on N threads; 0, the default: one "
                       "a core, at most 8 (the output is the same)")
      ->type_name("N")
      ->check(CLI::Range(0, 64));
}

// An example at the end of a command's help.
void Example(CLI::App* command, const char* example) {
  command->footer(std::string("Example:\n  ") + example);
}

// A package is read from its end, where its directory is: standard output can take one as it
// is written (`tzk build - DIR`), but no package can be read from a stream.
const CLI::Validator kNotAStream(
    [](std::string& text) {
      return text == "-" ? std::string(
                               "a package is read from its end, so it cannot come from "
                               "standard input; save it to a file first")
                         : std::string();
    },
    "");

// A package other than build's own output: written to a file, from which it can be read.
const CLI::Validator kFileOnly(
    [](std::string& text) {
      return text == "-" ? std::string(
                               "only build writes a package to standard output; give a "
                               "file")
                         : std::string();
    },
    "");

// The package a command reads (and may rewrite).
CLI::Option* PackageArgument(CLI::App* command, std::string& package, const char* description,
                             const char* name = "PACKAGE") {
  return command->add_option(name, package, description)->required()->check(kNotAStream);
}

CLI::App* Command(CLI::App& parent, const char* name, const char* description, Chosen& chosen,
                  std::function<int()> run) {
  CLI::App* command = parent.add_subcommand(name, description);
  command->callback([&chosen, run] { chosen.run = run; });
  return command;
}

// The arguments of the edits, each command's own.
struct EditArguments {
  AddArguments add;
  std::vector<std::string> names;
  std::string from, to;
  std::optional<std::string> output, backup;
  CLI::App* addCommand = nullptr;
};

void TargetOption(CLI::App* command, std::optional<std::string>& output) {
  command->add_option("--output", output, "Write the result to TARGET, leaving PACKAGE as it is")
      ->type_name("TARGET")
      ->check(kFileOnly);
}

void AddCommand(CLI::App& app, Chosen& chosen, std::string& package, EditArguments& edit) {
  CLI::App* add =
      Command(app, "add", "Add files as new resources, after the last one", chosen, [&] {
        edit.add.package = package;
        return Add(edit.add);
      });
  PackageArgument(add, package, "Package to add to");
  add->add_option("NAME FILE", edit.add.pairs, "Resource name and the file it holds");
  CLI::Option* dir = add->add_option("--dir", edit.add.dir,
                                     "Add every regular file below DIR, named as a build names it")
                         ->type_name("DIR");
  add->add_option("--prefix", edit.add.prefix, "With --dir: the names go below P/")
      ->type_name("P")
      ->needs(dir);
  add->add_flag("--follow-links", edit.add.followLinks,
                "With --dir: follow links out of DIR whoever owns them (by default only your own "
                "and root's)")
      ->needs(dir);
  TargetOption(add, edit.add.output);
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
  edit.addCommand = add;
}

void RemoveCommand(CLI::App& app, Chosen& chosen, std::string& package, EditArguments& edit) {
  CLI::App* remove =
      Command(app, "remove", "Remove resources, all or none, optionally keeping a backup of them",
              chosen, [&] { return Remove(package, edit.names, edit.output, edit.backup); });
  PackageArgument(remove, package, "Package to remove from");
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
  rename->add_option("OLD", edit.from, "Name of the resource")->required();
  rename->add_option("NEW", edit.to, "Its new name, one the package does not have")->required();
  TargetOption(rename, edit.output);
  Example(rename, "tzk rename game.tzk level.cfg levels/first.cfg");
}

// What CLI11 cannot say of add's arguments: pairs whole, and either pairs or --dir.
void CheckAddArguments(const EditArguments& edit) {
  if (edit.add.pairs.size() % 2 != 0) {
    throw CLI::ArgumentMismatch("NAME FILE: every NAME needs its FILE");
  }
  if (!edit.addCommand->parsed()) return;
  if (edit.add.pairs.empty() && !edit.add.dir) {
    throw CLI::RequiredError("NAME FILE or --dir");
  }
  if (!edit.add.pairs.empty() && edit.add.dir) {
    throw CLI::ExcludesError("NAME FILE", "--dir");
  }
}

// Where the parsed arguments of every command go: one command runs, so those of several share
// their storage (the package, --output, --json).
struct Arguments {
  Manners manners;
  std::string package, dir, backup, other, offsetText, unmountPoint;
  std::vector<std::string> buildExcludes, names, pairs;
  int buildJobs = 0;
  bool buildFollowsLinks = false;
  ListForm listForm;
  tzk::NameFilter listed;
  ExtractOptions extract;
  std::optional<std::string> output, backupOut;
  bool patch = false, portable = false, json = false, diffRaw = false;
  EditArguments edit;
  LipArguments lip;
#ifdef TZK_MOUNT
  MountOptions mount;
  CLI::App* mountCommand = nullptr;
#endif
};

void BuildCommand(CLI::App& app, Chosen& chosen, Arguments& a) {
  CLI::App* build = Command(
      app, "build", "Pack every regular file below DIR into PACKAGE", chosen,
      [&] { return Build(a.package, a.dir, a.buildExcludes, a.buildJobs, a.buildFollowsLinks); });
  build->add_option("PACKAGE", a.package, "Package to write; - for standard output")->required();
  MannerFlags(build, a.manners,
              "Without the Starting package build... and completion lines (warnings and errors "
              "stay)",
              "Packed: NAME (SIZE bytes) for each resource as it is packed");
  build->add_option("DIR", a.dir, "Directory to pack")->required();
  ExcludeOption(build, a.buildExcludes,
                "Leave out the files whose names in the package (a/b.wav) match PATTERN");
  JobsOption(build, a.buildJobs, "Read the files ahead");
  build->add_flag(
      "--follow-links", a.buildFollowsLinks,
      "Follow links out of DIR whoever owns them (by default only your own and root's)");
  Example(build, "tzk build game.tzk assets --exclude \"**/*.bak\"");
}

void ListCommand(CLI::App& app, Chosen& chosen, Arguments& a) {
  CLI::App* list =
      Command(app, "list", "Print the name of each resource PATTERN selects (all without one)",
              chosen, [&] { return List(a.package, a.listed, a.listForm); });
  PackageArgument(list, a.package, "Package to list");
  list->add_option("PATTERN", a.listed.patterns, kPatternText);
  ExcludeOption(list, a.listed.excludes, "Leave out the resources whose names match PATTERN");
  CLI::Option* longOption = list->add_flag("--long", a.listForm.longForm,
                                           "Offset, size and name, tab-separated, and a total");
  CLI::Option* rawOption = list->add_flag(
      "--raw", a.listForm.raw, "Names as stored, control bytes and all (else each as \\xNN)");
  list->add_flag("--human", a.listForm.human, "With --long: sizes as 1.5K, 20M (powers of 1024)")
      ->needs(longOption);
  CLI::Option* jsonOption =
      list->add_flag("--json", a.listForm.json,
                     "One JSON document: the package, each resource's name, offset and size, and "
                     "the total bytes")
          ->excludes(longOption)
          ->excludes(rawOption);
  list->add_flag("-0,--null", a.listForm.null,
                 "Names as stored, each ended by a zero byte instead of a line end (for xargs -0)")
      ->excludes(longOption)
      ->excludes(jsonOption);
  Example(list, "tzk list game.tzk \"**/*.wav\" --long");
}

void ExtractCommand(CLI::App& app, Chosen& chosen, Arguments& a) {
  ExtractOptions& extract = a.extract;
  CLI::App* command =
      Command(app, "extract", "Extract the resources PATTERN selects (all without one)", chosen,
              [&] { return Extract(extract); });
  PackageArgument(command, extract.package, "Package to extract from");
  command
      ->add_option("DESTDIR", extract.destDir,
                   "Directory the resources go below; created when something is extracted")
      ->required();
  command->add_option("PATTERN", extract.filter.patterns, kPatternText);
  ExcludeOption(command, extract.filter.excludes,
                "Leave out the resources whose names match PATTERN");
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
  cat->add_option("NAME", a.names,
                  "Resource name, exact; one that no resource has but that holds *, ? or [ "
                  "writes every resource it matches")
      ->required();
  Example(cat, "tzk cat game.tzk level.cfg > level.orig");
}

// replace, and compact, which is a replace of nothing.
void ReplaceCommands(CLI::App& app, Chosen& chosen, Arguments& a) {
  CLI::App* replace =
      Command(app, "replace",
              "Replace resources with files, all or none, optionally keeping "
              "a backup of what they held",
              chosen, [&] { return Replace(a.package, a.pairs, a.output, a.backupOut, a.patch); });
  PackageArgument(replace, a.package, "Package whose resources are replaced");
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
  replace
      ->add_flag("--patch", a.patch,
                 "Write only the new data, directory and trailer, after the package's end, in "
                 "place; what they replace stays as dead bytes (tzk compact drops them)")
      ->excludes(replaceOutput);
  Example(replace,
          "tzk replace game.tzk readme.txt new.txt --backup undo.tzk\n"
          "  tzk replace game.tzk level.cfg new.cfg --patch");

  CLI::App* compact = Command(app, "compact", "Write the package anew without dead bytes", chosen,
                              [&] { return Compact(a.package, a.output); });
  PackageArgument(compact, a.package, "Package to compact");
  TargetOption(compact, a.output);
  Example(compact, "tzk compact game.tzk");
}

void RestoreCommand(CLI::App& app, Chosen& chosen, Arguments& a) {
  CLI::App* restore = Command(app, "restore", "Put back the contents held in BACKUP", chosen,
                              [&] { return Restore(a.package, a.backup); });
  PackageArgument(restore, a.package, "Package to restore, in place");
  restore->add_option("BACKUP", a.backup, "A backup written by replace --backup")
      ->required()
      ->check(kNotAStream);
  Example(restore, "tzk restore game.tzk undo.tzk");
}

void WhichCommand(CLI::App& app, Chosen& chosen, Arguments& a) {
  CLI::App* which = Command(app, "which", "Print the name of the resource whose data covers OFFSET",
                            chosen, [&] { return Which(a.package, *ParseOffset(a.offsetText)); });
  PackageArgument(which, a.package, "Package to look in");
  which->add_option("OFFSET", a.offsetText, "Decimal, or hex after 0x")
      ->required()
      ->check(CLI::Validator(
          [](std::string& text) {
            return ParseOffset(text) ? std::string() : "not an offset in a package: " + text;
          },
          "OFFSET"));
  Example(which, "tzk which game.tzk 0x410");
}

void VerifyCommand(CLI::App& app, Chosen& chosen, Arguments& a) {
  CLI::App* verify = Command(app, "verify", "Check the package's structure", chosen,
                             [&] { return Verify(a.package, a.portable, a.json); });
  PackageArgument(verify, a.package, "Package to check");
#ifdef _WIN32
  const char* otherSystems = "POSIX systems";
#else
  const char* otherSystems = "Windows";
#endif
  verify->add_flag("--portable", a.portable,
                   std::string("Also report names that would not be extracted on ") + otherSystems +
                       "; they count as problems");
  verify->add_flag("--json", a.json,
                   "One JSON document of the problems, and nothing on standard error");
  Example(verify, "tzk verify game.tzk --portable");
}

void DiffCommand(CLI::App& app, Chosen& chosen, Arguments& a) {
  CLI::App* diff = Command(app, "diff",
                           "Compare two packages by name: + only in B, - only in A, ~ contents "
                           "differ",
                           chosen, [&] { return Diff(a.package, a.other, a.json, a.diffRaw); });
  PackageArgument(diff, a.package, "The package compared from", "A");
  PackageArgument(diff, a.other, "The package compared to", "B");
  CLI::Option* diffJson =
      diff->add_flag("--json", a.json, "One JSON document: the names that differ, and how");
  diff->add_flag("--raw", a.diffRaw, "Names as stored, control bytes and all (else each as \\xNN)")
      ->excludes(diffJson);
  Example(diff, "tzk diff game.tzk patched.tzk");
}

void RecoverCommand(CLI::App& app, Chosen& chosen, Arguments& a) {
  CLI::App* recover =
      Command(app, "recover",
              "After an interrupted rewrite of PACKAGE, clear what it left beside it, or put "
              "back the tmp.tzk it left",
              chosen, [&] { return Recover(a.package); });
  PackageArgument(recover, a.package, "Package or lip file (.lip) whose rewrite was interrupted");
  Example(recover, "tzk recover game.tzk");
}

#ifdef TZK_MOUNT
void MountCommands(CLI::App& app, Chosen& chosen, Arguments& a) {
  MountOptions& mount = a.mount;
  CLI::App* command =
      Command(app, "mount", "Serve PACKAGE as a read-only folder at MOUNTPOINT, through FUSE",
              chosen, [&] { return Mount(mount); });
  PackageArgument(command, mount.package, "Package to serve");
  command->add_option("MOUNTPOINT", mount.mountpoint,
                      "Empty directory the package's tree appears in");
  command->add_flag("--foreground", mount.foreground,
                    "Stay in the foreground until unmounted or stopped (Ctrl-C unmounts)");
  command->add_flag("--allow-other", mount.allowOther,
                    "Let other users see the mount too (user_allow_other in /etc/fuse.conf)");
  command->add_flag("--list-hidden", mount.listHidden,
                    "Print the resources not served, or served under another name, and why; "
                    "mount nothing");
  Example(command, "tzk mount game.tzk /mnt/game");
  a.mountCommand = command;
  CLI::App* unmount = Command(app, "unmount", "End the mount of tzk mount at MOUNTPOINT", chosen,
                              [&] { return Unmount(a.unmountPoint); });
  unmount->add_option("MOUNTPOINT", a.unmountPoint, "Where the package is mounted")->required();
  Example(unmount, "tzk unmount /mnt/game");
}
#endif

// FILE and what follows it, and the options of a lip file in a package, as replace has them.
void LipArgumentsOf(CLI::App* command, LipArguments& lip, const std::string& value) {
  command
      ->add_option("FILE", lip.file,
                   "Lip file, or a tzk package holding the lip file as its resource RESOURCE")
      ->required();
  command
      ->add_option("[RESOURCE] " + value, lip.values,
                   "After a package, the lip file in it (its resource name); then the new " +
                       value + ". Without the " + value + ", it is printed")
      ->type_name("")
      ->expected(0, 2);
  CLI::Option* output =
      command
          ->add_option("--output", lip.output,
                       "With a package: write the result to TARGET, leaving PACKAGE as it is")
          ->type_name("TARGET")
          ->check(kFileOnly);
  command
      ->add_option("--backup", lip.backup,
                   "With a package: write the lip file it held to BACKUP, for tzk restore")
      ->type_name("BACKUP")
      ->check(kFileOnly);
  command
      ->add_flag("--patch", lip.patch,
                 "With a package: write only the new lip file, directory and trailer, after "
                 "its end, in place")
      ->excludes(output);
}

void LipCommands(CLI::App& app, Chosen& chosen, Arguments& a) {
  CLI::App* lip = app.add_subcommand("lip", "Read or set a text field of a lip file");
  lip->require_subcommand(1);
  CLI::App* text = Command(*lip, "text", "Print the plain text, or set it and the unicode phrase",
                           chosen, [&] { return LipText(a.lip); });
  LipArgumentsOf(text, a.lip, "TEXT");
  text->add_flag("--raw", a.lip.raw,
                 "Print the text as stored, control bytes and all (else each as \\xNN)");
  Example(text,
          "tzk lip text assets/speech/hello.lip \"Hello there\"\n"
          "  tzk lip text game.tzk speech/hello.lip \"Hello there\" --backup undo.tzk");
  CLI::App* speaker = Command(*lip, "speaker", "Print the speaker name, or set it", chosen,
                              [&] { return LipSpeaker(a.lip); });
  LipArgumentsOf(speaker, a.lip, "NAME");
  Example(speaker,
          "tzk lip speaker assets/speech/hello.lip \"Old Salt\"\n"
          "  tzk lip speaker game.tzk speech/hello.lip");
}

// Every command, in the order the help lists them.
void AddCommands(CLI::App& app, Chosen& chosen, Arguments& a) {
  BuildCommand(app, chosen, a);
  ListCommand(app, chosen, a);
  ExtractCommand(app, chosen, a);
  CatCommand(app, chosen, a);
  ReplaceCommands(app, chosen, a);
  AddCommand(app, chosen, a.package, a.edit);
  RemoveCommand(app, chosen, a.package, a.edit);
  RenameCommand(app, chosen, a.package, a.edit);
  RestoreCommand(app, chosen, a);
  WhichCommand(app, chosen, a);
  VerifyCommand(app, chosen, a);
  DiffCommand(app, chosen, a);
  RecoverCommand(app, chosen, a);
#ifdef TZK_MOUNT
  MountCommands(app, chosen, a);
#endif
  LipCommands(app, chosen, a);
}

// The command line parsed into `a` and `chosen`: the exit status when no command is to run
// (help, the version, a usage error).
std::optional<int> Parse(CLI::App& app, const Chosen& chosen, Arguments& a, int argc, char** argv) {
  // On Windows the arguments are taken as the system keeps them; one that the system code page
  // cannot hold exactly would reach the library as a look-alike naming another file.
  std::vector<std::string> args;
  std::string inexact;
  if (!tzk::platform::ProcessArguments(argc, argv, &args, &inexact)) {
    std::fprintf(stderr, "tzk: argument has no exact form in the system code page: %s\n",
                 tzk::platform::Escaped(inexact).c_str());
    return kUsage;
  }
  const CLI::App* command = nullptr;
  std::size_t at = 0;
  if (const std::optional<int> status = CheckCommands(app, args, &command, &at)) return *status;
  if (command != nullptr) args = MarkValues(*command, args, at);
  std::vector<const char*> pointers;
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
    if (a.pairs.size() % 2 != 0) {
      throw CLI::ArgumentMismatch("NAME FILE: every NAME needs its FILE");
    }
    CheckAddArguments(a.edit);
  } catch (const CLI::ParseError& error) {
    // Help and the version are what was asked for; anything else is a usage error.
    return app.exit(error) == 0 ? kSucceeded : kUsage;
  }
  if (!chosen.run) return kUsage;
#ifdef TZK_MOUNT
  if (a.mountCommand->parsed() && !a.mount.listHidden && a.mount.mountpoint.empty()) {
    std::fprintf(stderr, "tzk: mount needs MOUNTPOINT (or --list-hidden)\n%s",
                 a.mountCommand->help().c_str());
    return kUsage;
  }
#endif
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) try {
  CLI::App app{"Builds, lists, extracts, replaces and restores tzk packages; edits lip files.",
               "tzk"};
  app.set_version_flag("--version", "tzk " TZK_VERSION, "Print the version and exit");
  app.set_help_flag("-h,--help", "Print this help and exit; also: tzk help [COMMAND]");
  app.require_subcommand(1);
  app.formatter(std::make_shared<Formatter>());
  std::string messages = "stderr";
  app.add_option("--messages", messages,
                 "Where the library's messages go (every line but data and tzk's own): stderr, "
                 "the default, or stdout as tzkbuilder prints them")
      ->check(CLI::IsMember({"stderr", "stdout"}))
      ->type_name("STREAM");
  app.fallthrough();  // given after the command, too
  Chosen chosen;
  Arguments a;
  AddCommands(app, chosen, a);
  app.footer(kFooter);  // set after the commands, which would take it too
  TakeOffMarks(app);
  app.failure_message([](const CLI::App* failed, const CLI::Error& error) {
    return Shown(CLI::FailureMessage::simple(failed, error));
  });
  // A positional still without a description is the package its command works on.
  for (CLI::App* command : app.get_subcommands({})) {
    for (CLI::Option* option : command->get_options()) {
      if (option->get_positional() && option->get_description().empty()) {
        option->description("The package");
      }
    }
  }
  if (const std::optional<int> status = Parse(app, chosen, a, argc, argv)) return *status;

  // Ctrl-C, SIGTERM and SIGHUP end the command through the way out of a failure, so that the
  // files are left as they were; a file size limit is a write error like any other.
  SetManners(a.manners);
  tzk::platform::SendMessagesTo(messages == "stdout" ? stdout : stderr);
  tzk::platform::HandleStopSignals();
  const int status = chosen.run();
  // A command that finished before it saw the signal has done all it was asked to.
  if (const int signal = tzk::platform::StopSignal(); signal != 0 && status != kSucceeded) {
    std::fprintf(stderr, "tzk: stopped by %s\n", tzk::platform::StopSignalName(signal));
    return 128 + signal;
  }
  return status;
} catch (const std::bad_alloc&) {
  // Memory ran out outside what the library turns into an error: what the command was changing
  // has rolled back as it unwound.
  std::fputs("tzk: not enough memory\n", stderr);
  return kFailed;
}
