// The command line of tzk: what the definitions of the commands share, and the parse.
#include "driver/parse.h"

#include <tzk/platform/output.h>

#include <cstdio>
#include <memory>

#include "driver/command_line.h"
#include "platform/fs.h"

#ifndef TZK_VERSION
#define TZK_VERSION "0.0.0"
#endif

namespace tzk::cli {

namespace {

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
  ApplyCommand(app, chosen, a.edit.apply);
  WhichCommand(app, chosen, a);
  VerifyCommand(app, chosen, a);
  SumCommand(app, chosen, a);
  DiffCommand(app, chosen, a);
  OverlayCommands(app, chosen, a);
  RecoverCommand(app, chosen, a);
#ifdef TZK_MOUNT
  MountCommands(app, chosen, a);
#endif
  LipCommands(app, chosen, a);
}

}  // namespace

const char* const kPatternText =
    "Part of the name, in any case; with *, ? or [ a glob over the last component (*.wav at any "
    "depth) or, with a / in it, the whole name (** crosses /; a / at the start anchors it at the "
    "top, one at the end takes all below a folder); any one of them selects";

const char* const kExcludeText =
    "Leave out the resources PATTERN takes: a word, each file or folder of that name at any depth "
    "(log: not catalog.cfg); a glob, as a PATTERN's; and all below a folder it takes";

// A package is read from its end, where its directory is: standard output can take one as it
// is written (`tzk build - DIR`), but no package can be read from a stream, whether "-" or a
// path that leads to one (/dev/stdin from a pipe, a FIFO).
const CLI::Validator kNotAStream(
    [](std::string& text) {
      if (text == "-") {
        return std::string(
            "a package is read from its end, so it cannot come from standard input; save it to "
            "a file first");
      }
      if (platform::IsStream(text)) {
        return "a package is read from its end, so it cannot come from a pipe or a socket: " +
               text + "; save it to a file first";
      }
      return std::string();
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

CLI::App* Command(CLI::App& parent, const char* name, const char* description, Chosen& chosen,
                  std::function<int()> run) {
  CLI::App* command = parent.add_subcommand(name, description);
  command->callback([&chosen, run] { chosen.run = run; });
  return command;
}

CLI::Option* PackageArgument(CLI::App* command, std::string& package, const char* description,
                             const char* name) {
  return command->add_option(name, package, description)->required()->check(kNotAStream);
}

void TargetOption(CLI::App* command, std::optional<std::string>& output) {
  command->add_option("--output", output, "Write the result to TARGET, leaving PACKAGE as it is")
      ->type_name("TARGET")
      ->check(kFileOnly);
}

void MannerFlags(CLI::App* command, Manners& manners, const char* quietText,
                 const char* verboseText) {
  CLI::Option* quiet = command->add_flag("-q,--quiet", manners.quiet, quietText);
  command->add_flag("-v,--verbose", manners.verbose, verboseText)->excludes(quiet);
}

CLI::Option* ExcludeOption(CLI::App* command, std::vector<std::string>& excludes,
                           const char* what) {
  return command
      ->add_option("--exclude", excludes, std::string(what) + "; given as often as wanted")
      ->type_name("PATTERN")
      ->allow_extra_args(false);
}

void JobsOption(CLI::App* command, int& jobs, const char* what, int most) {
  command
      ->add_option("-j,--jobs", jobs,
                   std::string(what) + " on N threads; 0, the default: one a core, at most " +
                       std::to_string(most) + " (the output is the same)")
      ->type_name("N")
      ->check(CLI::Range(0, 64));
}

void Example(CLI::App* command, const char* example) {
  command->footer(std::string("Example:\n  ") + example);
}

void DefineCommandLine(CLI::App& app, Chosen& chosen, Arguments& a) {
  app.set_version_flag("--version", "tzk " TZK_VERSION, "Print the version and exit");
  app.set_help_flag("-h,--help", "Print this help and exit; also: tzk help [COMMAND]");
  app.require_subcommand(1);
  app.formatter(std::make_shared<Formatter>());
  app.add_option("--messages", a.messages,
                 "Where the library's messages go (every line but data and tzk's own): stderr, "
                 "the default, or stdout as tzkbuilder prints them")
      ->check(CLI::IsMember({"stderr", "stdout"}))
      ->type_name("STREAM");
  app.fallthrough();  // given after the command, too
  AddCommands(app, chosen, a);
  app.footer(kFooter);  // set after the commands, which would take it too
  TakeOffMarks(app);
  // A positional still without a description is the package its command works on.
  for (CLI::App* command : app.get_subcommands({})) {
    for (CLI::Option* option : command->get_options()) {
      if (option->get_positional() && option->get_description().empty()) {
        option->description("The package");
      }
    }
  }
}

std::optional<int> Parse(CLI::App& app, const Chosen& chosen, Arguments& a, int argc, char** argv) {
  // On Windows the arguments are taken as the system keeps them; one that the system code page
  // cannot hold exactly would reach the library as a look-alike naming another file.
  std::vector<std::string> args;
  std::string inexact;
  if (!platform::ProcessArguments(argc, argv, &args, &inexact)) {
    std::fprintf(stderr, "tzk: argument has no exact form in the system code page: %s\n",
                 platform::Escaped(inexact).c_str());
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
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      app.exit(error);
      return kSucceeded;
    }
    SayUsageError(app, command, error);
    return kUsage;
  }
  if (!chosen.run) return kUsage;
#ifdef TZK_MOUNT
  if (a.mountCommand->parsed() && !a.mount.listHidden && a.mount.layers.size() < 2) {
    std::fprintf(stderr, "tzk: mount needs MOUNTPOINT (or --list-hidden)\n%s",
                 UsageOf(*a.mountCommand).c_str());
    return kUsage;
  }
#endif
  return std::nullopt;
}

}  // namespace tzk::cli
