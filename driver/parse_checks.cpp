// The commands that check and recover, and the lip and mount commands: verify, sum, recover,
// mount, unmount, lip text and lip speaker.
#include <CLI/CLI.hpp>
#include <string>

#include "driver/parse.h"

namespace tzk::cli {

namespace {

// FILE and what follows it, and the options of a lip file in a package, as replace has them.
void LipArgumentsOf(CLI::App* command, LipArguments& lip, const std::string& value) {
  // CLI11 fills positionals in the order they are defined, so FILE is added before the list that
  // follows it. The text and speaker commands both bind to the same LipArguments, which works
  // because only one of them runs.
  command
      ->add_option("FILE", lip.file,
                   "Lip file, or a tzk package holding the lip file as its resource RESOURCE")
      ->required();
  // Zero to two words whose meaning depends on what FILE is, so they stay a plain list for the
  // command to sort out. `lip text hello.lip "Hello there"` gives one value, the new text; `lip
  // speaker game.tzk speech/hello.lip` also gives one, but there it is the resource, and the
  // speaker is printed. With both words given, the resource comes first. The empty type name keeps
  // CLI11's own label for strings out of the help, where the name already spells the words out.
  command
      ->add_option("[RESOURCE] " + value, lip.values,
                   "After a package, the lip file in it (its resource name); then the new " +
                       value + ". Without the " + value + ", it is printed")
      ->type_name("")
      ->expected(0, 2);
  // The handle is kept so that --patch below can exclude it.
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
  // Writing in place contradicts writing to TARGET, so the two together are a usage error,
  // whichever comes first. --backup is not excluded and goes with either.
  command
      ->add_flag("--patch", lip.patch,
                 "With a package: write only the new lip file, directory and trailer, after "
                 "its end, in place")
      ->excludes(output);
}

}  // namespace

// Two checks behind one command. sumsFile is optional and stays empty unless --sums is given, so
// its presence picks the branch, and it is tested when the command runs, not when it is defined.
void VerifyCommand(CLI::App& app, Chosen& chosen, Arguments& a) {
  CLI::App* verify =
      Command(app, "verify", "Check the package's structure, or its resources against a sums file",
              chosen, [&] {
                return a.sum.sumsFile ? VerifySums(a.package, a.sum, a.json)
                                      : Verify(a.package, a.portable, a.json);
              });
  PackageArgument(verify, a.package, "Package to check");
#ifdef _WIN32
  // The flag is about names the other platform cannot take, so its help names whichever one this
  // build is not for.
  const char* otherSystems = "POSIX systems";
#else
  const char* otherSystems = "Windows";
#endif
  CLI::Option* portable =
      verify->add_flag("--portable", a.portable,
                       std::string("Also report names that would not be extracted on ") +
                           otherSystems + "; they count as problems");
  verify->add_flag("--json", a.json,
                   "One JSON document of the problems, and nothing on standard error");
  // VerifySums is not passed a.portable, so the two options exclude each other instead of
  // --portable being dropped without a word. CLI11 makes an exclusion mutual, so stating it on one
  // side is enough.
  verify
      ->add_option("--sums", a.sum.sumsFile,
                   "Check each resource FILE lists (lines as tzk sum and sha256sum write "
                   "them) instead of the structure")
      ->type_name("FILE")
      ->excludes(portable);
  // The count lands in a.sum, which goes to VerifySums alone; the structure check is given no
  // thread count.
  JobsOption(verify, a.sum.jobs, "With --sums: sum the resources");
  Example(verify, "tzk verify game.tzk --portable\n  tzk verify game.tzk --sums game.sums");
}

// Shares a.sum with verify --sums, which reads back what this command prints. No option here sets
// sumsFile; that field belongs to verify.
void SumCommand(CLI::App& app, Chosen& chosen, Arguments& a) {
  CLI::App* sum = Command(app, "sum",
                          "Print a digest of each resource PATTERN selects (all without one), "
                          "as sha256sum does",
                          chosen, [&] { return Sum(a.package, a.sum); });
  PackageArgument(sum, a.package, "Package to sum");
  sum->add_option("PATTERN", a.sum.filter.patterns, kPatternText);
  ExcludeOption(sum, a.sum.filter.excludes, "Leave out the resources whose names match PATTERN");
  // IsMember compares the exact spelling, so SHA256 in capitals is a usage error. Without the
  // option, the field keeps the value SumArguments started with.
  sum->add_option("--algo", a.sum.algorithm,
                  "sha256, the default, or xxh128 (xxHash's XXH3-128, fast on large packages)")
      ->check(CLI::IsMember({"sha256", "xxh128"}))
      ->type_name("ALGORITHM");
  JobsOption(sum, a.sum.jobs, "Sum the resources");
  Example(sum,
          "tzk sum game.tzk > game.sums\n"
          "  tzk verify game.tzk --sums game.sums");
}

void RecoverCommand(CLI::App& app, Chosen& chosen, Arguments& a) {
  CLI::App* recover =
      Command(app, "recover",
              "After an interrupted rewrite of PACKAGE, clear what it left beside it, or put "
              "back the tmp.tzk it left",
              chosen, [&] { return Recover(a.package); });
  // The argument is the file whose rewrite was cut short, not what was left beside it. A lip file
  // goes into the same a.package.
  PackageArgument(recover, a.package, "Package or lip file (.lip) whose rewrite was interrupted");
  Example(recover, "tzk recover game.tzk");
}

#ifdef TZK_MOUNT
void MountCommands(CLI::App& app, Chosen& chosen, Arguments& a) {
  // The lambda below runs after this function has returned. Capturing this reference still works
  // then because it refers to a.mount, not to a local object, so `a` has to outlive the run.
  MountOptions& mount = a.mount;
  CLI::App* command =
      Command(app, "mount",
              "Serve the LAYERs, packages or folders, as one read-only folder at MOUNTPOINT, "
              "the later winning a name, through FUSE",
              chosen, [&] { return Mount(mount); });
  // One list takes every bare word, MOUNTPOINT included: `mount base.tzk mod.tzk work /mnt/game`
  // leaves four entries, of which the last is no layer. Code that reads mount.layers has to allow
  // for that. The stream check runs on the mount point as on the others.
  command
      ->add_option("LAYER", mount.layers,
                   "Package or folder of loose files, the base first and a later one winning a "
                   "name; the last word is MOUNTPOINT, the empty directory their tree appears in")
      ->required()
      ->check(kNotAStream);
  command->add_flag("--foreground", mount.foreground,
                    "Stay in the foreground until unmounted or stopped (Ctrl-C unmounts)");
  command->add_flag("--allow-other", mount.allowOther,
                    "Let other users see the mount too (user_allow_other in /etc/fuse.conf)");
  command->add_flag("--list-hidden", mount.listHidden,
                    "Print the resources not served, or served under another name, and why; "
                    "mount nothing");
  Example(command, "tzk mount game.tzk /mnt/game\n  tzk mount base.tzk mod.tzk work /mnt/game");
  // With the handle kept, code that runs after the parse can ask parsed() whether mount was the
  // command given.
  a.mountCommand = command;
  CLI::App* unmount = Command(app, "unmount", "End the mount of tzk mount at MOUNTPOINT", chosen,
                              [&] { return Unmount(a.unmountPoint); });
  unmount->add_option("MOUNTPOINT", a.unmountPoint, "Where the package is mounted")->required();
  Example(unmount, "tzk unmount /mnt/game");
}
#endif

void LipCommands(CLI::App& app, Chosen& chosen, Arguments& a) {
  // Made with add_subcommand and not with Command, because lip by itself has nothing to run.
  // require_subcommand(1) makes a bare `tzk lip` a usage error and admits one of the two commands
  // below, which is what lets them share a.lip.
  CLI::App* lip = app.add_subcommand("lip", "Read or set a text field of a lip file");
  lip->require_subcommand(1);
  CLI::App* text = Command(*lip, "text", "Print the plain text, or set it and the unicode phrase",
                           chosen, [&] { return LipText(a.lip); });
  LipArgumentsOf(text, a.lip, "TEXT");
  // Only text has this flag, so it is added here and not in LipArgumentsOf.
  text->add_flag("--raw", a.lip.raw,
                 "Print the text as stored, control bytes and all (else each as \\xNN)");
  Example(text,
          "tzk lip text assets/speech/hello.lip \"Hello there\"\n"
          "  tzk lip text game.tzk speech/hello.lip \"Hello there\" --backup undo.tzk");
  // The parent is *lip, not app, so the command is reached as `tzk lip speaker`.
  CLI::App* speaker = Command(*lip, "speaker", "Print the speaker name, or set it", chosen,
                              [&] { return LipSpeaker(a.lip); });
  LipArgumentsOf(speaker, a.lip, "NAME");
  Example(speaker,
          "tzk lip speaker assets/speech/hello.lip \"Old Salt\"\n"
          "  tzk lip speaker game.tzk speech/hello.lip");
}

}  // namespace tzk::cli
