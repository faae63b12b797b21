// tzk: every operation on tzk packages and lip files at the command line.
//
// Exit status: 0 when all went well, 1 when the operation or any part of it failed, 2 for a
// usage error. Messages go to standard output; usage errors, hints and the progress line (on a
// terminal only) to standard error.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver/commands.h"
#include "platform/cancel.h"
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

CLI::App* Command(CLI::App& parent, const char* name, const char* description, Chosen& chosen,
                  std::function<int()> run) {
  CLI::App* command = parent.add_subcommand(name, description);
  command->callback([&chosen, run] { chosen.run = run; });
  return command;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Builds, lists, extracts, replaces and restores tzk packages; edits lip files.",
               "tzk"};
  app.set_version_flag("--version", "tzk " TZK_VERSION);
  app.require_subcommand(1);
  Chosen chosen;

  std::string package, dir, backup, file;
  CLI::App* build = Command(app, "build", "Pack every regular file below DIR into PACKAGE", chosen,
                            [&] { return Build(package, dir); });
  build->add_option("PACKAGE", package, "Package to write")->required();
  build->add_option("DIR", dir, "Directory to pack")->required();

  bool longForm = false;
  CLI::App* list = Command(app, "list", "Print the name of every resource, in entry order", chosen,
                           [&] { return List(package, longForm); });
  list->add_option("PACKAGE", package)->required();
  list->add_flag("--long", longForm, "Offset, size and name, tab-separated, and a total");

  ExtractOptions extract;
  CLI::App* extractCommand =
      Command(app, "extract", "Extract the resources whose names hold PATTERN (all without it)",
              chosen, [&] { return Extract(extract); });
  extractCommand->add_option("PACKAGE", extract.package)->required();
  extractCommand->add_option("DESTDIR", extract.destDir, "Created when missing")->required();
  extractCommand->add_option("PATTERN", extract.pattern, "Part of the name, in any case");
  extractCommand->add_flag("--flat", extract.flat, "Without the resources' directories");
  extractCommand->add_option("--as", extract.as, "Write each match to DESTDIR/NAME")
      ->type_name("NAME");
  extractCommand->add_flag("--first", extract.first, "Stop after the first match");
  extractCommand->add_flag("--follow-links", extract.followLinks,
                           "Follow links below DESTDIR and write through them (by default a "
                           "link on the way refuses the resource, one at a file's name is "
                           "replaced)");

  std::vector<std::string> pairs;
  std::optional<std::string> output, backupOut;
  CLI::App* replace = Command(app, "replace",
                              "Replace resources with files, all or none, optionally keeping "
                              "a backup of what they held",
                              chosen, [&] { return Replace(package, pairs, output, backupOut); });
  replace->add_option("PACKAGE", package)->required();
  replace->add_option("NAME FILE", pairs, "Resource name and the file that replaces it")
      ->required();
  replace->add_option("--output", output, "Write the result to TARGET, leaving PACKAGE as it is")
      ->type_name("TARGET");
  replace->add_option("--backup", backupOut, "Write the replaced contents to BACKUP")
      ->type_name("BACKUP");

  CLI::App* restore = Command(app, "restore", "Put back the contents held in BACKUP", chosen,
                              [&] { return Restore(package, backup); });
  restore->add_option("PACKAGE", package)->required();
  restore->add_option("BACKUP", backup, "A backup written by replace --backup")->required();

  std::string offsetText;
  CLI::App* which = Command(app, "which", "Print the name of the resource whose data covers OFFSET",
                            chosen, [&] { return Which(package, *ParseOffset(offsetText)); });
  which->add_option("PACKAGE", package)->required();
  which->add_option("OFFSET", offsetText, "Decimal, or hex after 0x")
      ->required()
      ->check(CLI::Validator(
          [](std::string& text) {
            return ParseOffset(text) ? std::string() : "not an offset in a package: " + text;
          },
          "OFFSET"));

  bool portable = false;
  CLI::App* verifyCommand = Command(app, "verify", "Check the package's structure", chosen,
                                    [&] { return Verify(package, portable); });
  verifyCommand->add_option("PACKAGE", package)->required();
#ifdef _WIN32
  const char* otherSystems = "POSIX systems";
#else
  const char* otherSystems = "Windows";
#endif
  verifyCommand->add_flag("--portable", portable,
                          std::string("Also report names that would not be extracted on ") +
                              otherSystems + "; they count as problems");

  CLI::App* recoverCommand =
      Command(app, "recover", "After an interrupted rewrite, move tmp.tzk back to PACKAGE", chosen,
              [&] { return Recover(package); });
  recoverCommand->add_option("PACKAGE", package)->required();

  CLI::App* lip = app.add_subcommand("lip", "Read or set a text field of a lip file");
  lip->require_subcommand(1);
  std::optional<std::string> value;
  CLI::App* text = Command(*lip, "text", "Print the plain text, or set it and the unicode phrase",
                           chosen, [&] { return LipText(file, value); });
  text->add_option("FILE", file)->required();
  text->add_option("TEXT", value);
  CLI::App* speaker = Command(*lip, "speaker", "Print the speaker name, or set it", chosen,
                              [&] { return LipSpeaker(file, value); });
  speaker->add_option("FILE", file)->required();
  speaker->add_option("NAME", value);

  // On Windows the arguments are taken as the system keeps them; one that the system code page
  // cannot hold exactly would reach the library as a look-alike naming another file.
  std::vector<std::string> args;
  std::string inexact;
  if (!tzk::platform::ProcessArguments(argc, argv, &args, &inexact)) {
    std::fprintf(stderr, "tzk: argument has no exact form in the system code page: %s\n",
                 inexact.c_str());
    return kUsage;
  }
  std::vector<const char*> pointers;
  for (const std::string& arg : args) pointers.push_back(arg.c_str());

  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
    if (pairs.size() % 2 != 0) {
      throw CLI::ArgumentMismatch("NAME FILE: every NAME needs its FILE");
    }
  } catch (const CLI::ParseError& error) {
    // Help and the version are what was asked for; anything else is a usage error.
    return app.exit(error) == 0 ? kSucceeded : kUsage;
  }
  if (!chosen.run) return kUsage;
  // Ctrl-C, SIGTERM and SIGHUP end the command through the way out of a failure, so that the
  // files are left as they were; a file size limit is a write error like any other.
  tzk::platform::HandleStopSignals();
  const int status = chosen.run();
  // A command that finished before it saw the signal has done all it was asked to.
  if (const int signal = tzk::platform::StopSignal(); signal != 0 && status != kSucceeded) {
    std::fprintf(stderr, "tzk: stopped by %s\n", tzk::platform::StopSignalName(signal));
    return 128 + signal;
  }
  return status;
}
