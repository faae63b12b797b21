// The command line of tzk: each command's arguments and options defined on CLI11, parsed into
// Arguments, and the command chosen to run with them. The definitions go by what the commands
// do, as the commands themselves (commands.h) do: parse_packs.cpp (build, list, extract, cat,
// which, diff), parse_edits.cpp (replace, compact, add, remove, rename, restore, apply) and
// parse_checks.cpp (verify, sum, recover, mount, unmount, lip).
#pragma once

#include <tzk/name.h>

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver/commands.h"
#ifdef TZK_MOUNT
#include "driver/mount.h"
#endif

namespace tzk::cli {

// The command that ran, and what it returns once run.
struct Chosen {
  std::function<int()> run;
};

// The arguments of the edits, each command's own.
struct EditArguments {
  AddArguments add;
  std::vector<std::string> names;
  std::string from, to;
  std::optional<std::string> output, backup;
  CLI::App* addCommand = nullptr;
  ApplyArguments apply;
};

// Where the parsed arguments of every command go: one command runs, so those of several share
// their storage (the package, --output, --json).
struct Arguments {
  std::string messages = "stderr";  // --messages
  Manners manners;
  std::string package, dir, backup, other, offsetText, unmountPoint;
  std::vector<std::string> buildExcludes, names, pairs;
  std::vector<std::string> layers;  // conflicts, merge
  int buildJobs = 0;
  bool buildFollowsLinks = false;
  ListForm listForm;
  tzk::NameFilter listed;
  ExtractOptions extract;
  std::optional<std::string> output, backupOut;
  bool patch = false, portable = false, json = false, diffRaw = false;
  EditArguments edit;
  LipArguments lip;
  SumArguments sum;
#ifdef TZK_MOUNT
  MountOptions mount;
  CLI::App* mountCommand = nullptr;
#endif
};

// The whole command line of tzk defined on `app`, its parsed arguments going to `a` and the
// command given to `chosen`: the options before the commands, then every command in the order
// the help lists them.
void DefineCommandLine(CLI::App& app, Chosen& chosen, Arguments& a);

// The command line parsed into `a` and `chosen`: the exit status when no command is to run
// (help, the version, a usage error).
std::optional<int> Parse(CLI::App& app, const Chosen& chosen, Arguments& a, int argc, char** argv);

// ---- What the definitions of the commands share (parse.cpp)

CLI::App* Command(CLI::App& parent, const char* name, const char* description, Chosen& chosen,
                  std::function<int()> run);
// The package a command reads (and may rewrite).
CLI::Option* PackageArgument(CLI::App* command, std::string& package, const char* description,
                             const char* name = "PACKAGE");
void TargetOption(CLI::App* command, std::optional<std::string>& output);
// -q and -v, for the commands that pack or extract: what each drops, and what each adds.
void MannerFlags(CLI::App* command, Manners& manners, const char* quietText,
                 const char* verboseText);
// --exclude, as often as wanted, one pattern each.
CLI::Option* ExcludeOption(CLI::App* command, std::vector<std::string>& excludes, const char* what);
// How many threads a command works on, `most` at most on the default; the results are the same
// whatever it is.
void JobsOption(CLI::App* command, int& jobs, const char* what, int most = 8);
// An example at the end of a command's help.
void Example(CLI::App* command, const char* example);
// A package is read from its end, where its directory is: standard output can take one as it
// is written (`tzk build - DIR`), but no package can be read from a stream, "-" or a path that
// leads to one.
extern const CLI::Validator kNotAStream;
// A package other than build's own output: written to a file, from which it can be read.
extern const CLI::Validator kFileOnly;
// What a PATTERN is, for the help of each command that takes them.
extern const char* const kPatternText;
// What --exclude of list and extract takes.
extern const char* const kExcludeText;

// ---- The commands, each defined on `app` (parse_packs.cpp, parse_edits.cpp, parse_checks.cpp)

void BuildCommand(CLI::App& app, Chosen& chosen, Arguments& a);
void ListCommand(CLI::App& app, Chosen& chosen, Arguments& a);
void ExtractCommand(CLI::App& app, Chosen& chosen, Arguments& a);
void CatCommand(CLI::App& app, Chosen& chosen, Arguments& a);
void WhichCommand(CLI::App& app, Chosen& chosen, Arguments& a);
void DiffCommand(CLI::App& app, Chosen& chosen, Arguments& a);
// replace, and compact, which is a replace of nothing.
void ReplaceCommands(CLI::App& app, Chosen& chosen, Arguments& a);
void AddCommand(CLI::App& app, Chosen& chosen, std::string& package, EditArguments& edit);
void RemoveCommand(CLI::App& app, Chosen& chosen, std::string& package, EditArguments& edit);
void RenameCommand(CLI::App& app, Chosen& chosen, std::string& package, EditArguments& edit);
void RestoreCommand(CLI::App& app, Chosen& chosen, Arguments& a);
void ApplyCommand(CLI::App& app, Chosen& chosen, ApplyArguments& apply);
// What CLI11 cannot say of add's arguments: pairs whole, and either pairs or --dir.
void CheckAddArguments(const EditArguments& edit);
void VerifyCommand(CLI::App& app, Chosen& chosen, Arguments& a);
void RecoverCommand(CLI::App& app, Chosen& chosen, Arguments& a);
void SumCommand(CLI::App& app, Chosen& chosen, Arguments& a);
#ifdef TZK_MOUNT
// mount, and unmount.
void MountCommands(CLI::App& app, Chosen& chosen, Arguments& a);
#endif
// conflicts, and merge (parse_overlays.cpp).
void OverlayCommands(CLI::App& app, Chosen& chosen, Arguments& a);
// lip text and lip speaker.
void LipCommands(CLI::App& app, Chosen& chosen, Arguments& a);

}  // namespace tzk::cli
