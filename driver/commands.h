// The commands of tzk, one function each, taking their arguments as parsed (parse.h), and what
// they share. Each command returns the process's exit status.
#pragma once

#include <tzk/tzk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "faces/lines.h"
#include "platform/fs.h"

namespace tzk::cli {

enum ExitStatus {
  kSucceeded = 0,
  kFailed = 1,  // the operation, or any part of it, failed
  kUsage = 2,   // the command line was wrong; nothing was done
  // diff, as diff(1) has it: 0 the same, 1 different, and 2 when a package cannot be read
  kTrouble = 2,
};

// ---- What the commands share (commands.cpp)

// How much build and extract say: with `quiet`, neither the "Extracting:" lines nor the
// "Starting package build..." and completion lines (warnings and errors stay); with `verbose`,
// each resource packed or extracted, with its size.
struct Manners {
  bool quiet = false;
  bool verbose = false;
};
void SetManners(const Manners& manners);
const Manners& CurrentManners();

// kSucceeded when `ok`, else kFailed.
int StatusOf(bool ok);

// The package at `path`, opened with the core; says why not when it cannot be.
std::optional<Package> OpenPackage(const std::string& path);

// Whether `error` says no more than that a stop signal (Ctrl-C, SIGTERM, SIGHUP) cut the
// operation short. Nothing is said of such an error: tzk says the stop in one line of its own
// ("tzk: stopped by SIGINT") once the command has ended.
bool StoppedBySignal(const Error& error);
// After the library's line for `error`: "tzk: PATH: TEXT" on standard error, with what the
// system said of the call that failed, when it said anything, and a hint where one is certain.
// `file` is the package or lip file a rewrite in place works on.
void SayReason(const Error& error, const std::string& file = {});
// A rewrite's warning or failure: the library's line, then the system's reason.
void SayRewrite(const Error& error, const std::string& package);
// The library's line for `error` of a lip `operation` on the file shown as `shown`; where the
// library has none for it, tzk's own: "tzk: " and the Error in words (Describe).
void TellLipFailure(lines::LipOperation operation, const Error& error, const std::string& shown);
void TellLipWarning(lines::LipOperation operation, const Error& warning, const std::string& shown);
// After opening or rewriting `file` failed: the hint at tzk recover, when a note in the working
// directory says that an interrupted rewrite left the original of `file` there.
void HintAtRecover(const std::string& file);
// The hint at tzk recover for `file`, whose original a note in the working directory says is
// there under the temporary name of its kind.
void SayRecoverHint(const std::string& file);
// A lip file is known by its extension, in any case: it decides which temporary file is meant.
bool IsLipPath(const std::string& path);
// "tzk: no resource matches: PATTERNS", the patterns joined with ", ".
void SayNoMatch(const std::vector<std::string>& patterns);

// `text` as the shell takes it back as one word that runs nothing: as it is when it holds
// nothing the shell would read, else quoted (POSIX: in single quotes, which keep a newline, a
// "$(...)" or a quote as it is; Windows: in double quotes, for names Windows allows).
std::string ForShell(const std::string& text);
// A resource offset given as decimal or 0x hex digits, up to the largest offset a package holds.
std::optional<int> ParseOffset(const std::string& text);
// A line of data on standard output: as it is with `raw`, else with each control byte as \xNN.
void PrintBytes(const std::string& bytes, bool raw = false);
// A whole JSON document on standard output, on one line.
void PrintJson(const std::string& document);

// ---- Packing, extracting, finding (pack_commands.cpp)

// The files whose names (as the package would hold them) match one of `excludes` are left out.
// `jobs` and `followLinks` as BuildOptions has them.
int Build(const std::string& package, const std::string& dir,
          const std::vector<std::string>& excludes = {}, int jobs = 0, bool followLinks = false);

// What tzk extract is given: the package, DESTDIR, the PATTERNs and the options.
struct ExtractOptions {
  std::string package;
  std::string destDir;
  NameFilter filter;  // no patterns: every resource but those excluded
  bool flat = false;
  bool first = false;
  bool followLinks = false;  // links below DESTDIR followed, as paths would be
  bool keep = false;         // what stands where a resource goes is left as it is
  std::optional<std::string> as;
  int jobs = 0;  // as tzk::ExtractOptions::jobs
};
int Extract(const ExtractOptions& options);

// The name of the first resource whose data covers `offset`.
int Which(const std::string& package, int offset);

// ---- Listing (list_command.cpp)

// How list shows the resources.
struct ListForm {
  bool longForm = false;  // offset, size and name, tab-separated, then a total
  bool raw = false;       // names as stored; else each control byte as \xNN
  bool human = false;     // with longForm: sizes as HumanSize gives them
  bool json = false;      // one JSON document instead (ListJson)
  bool null = false;      // names as stored, each ended by a zero byte instead of a line end
};
// The resources `filter` selects. Patterns that select nothing fail, with "tzk: no resource
// matches:" and the patterns. With `form.null` a name that holds a zero byte cannot be told from
// two names: it is left out, with "tzk: name holds a zero byte, left out of the listing:" and the
// name, and the listing fails once the others are printed.
int List(const std::string& package, const NameFilter& filter, const ListForm& form);
// `entries` of the package at `package` as one JSON document on standard output:
// {"package": PATH, "resources": [{"name", "offset", "size"}...], "total_bytes": N}, the numbers
// as the long listing shows them.
void ListJson(const std::string& package, const std::vector<const Entry*>& entries);
// `bytes` as `ls -lh` shows a size: below 1024 the number itself, else in K, M or G (powers of
// 1024), rounded up, with one decimal below 10: 1.5K, 10K, 20M.
std::string HumanSize(std::int64_t bytes);

// ---- Rewriting (edit_commands.cpp)

// `pairs` alternates resource names and replacement files. With `patch`, in place by a patch
// (ReplaceOptions::patch); never with `output`.
int Replace(const std::string& package, const std::vector<std::string>& pairs,
            const std::optional<std::string>& output, const std::optional<std::string>& backup,
            bool patch = false);
// Writes the package anew without dead bytes, in place or to `output`.
int Compact(const std::string& package, const std::optional<std::string>& output);
// Puts back the contents `backup` holds, in place; a backup that names no resource of the
// package, or names one the package no longer has, fails.
int Restore(const std::string& package, const std::string& backup);

struct AddArguments {
  std::string package;
  std::vector<std::string> pairs;     // resource names and the files they take, alternating
  std::optional<std::string> dir;     // every regular file below it, named as a build names it
  std::string prefix;                 // with `dir`: the names go below it
  bool followLinks = false;           // with `dir`: as BuildOptions::followLinks
  std::vector<std::string> excludes;  // with `dir`: as BuildOptions::excludes, names below it
  std::optional<std::string> output;
  std::optional<std::string> backup;
  bool replace = false;  // a name the package has is replaced, not refused
};
int Add(const AddArguments& args);
// A file that a command taking the files below a directory reads or writes, which it leaves out
// where the directory holds it, as a build leaves its package out, and says so. The package is
// left out under any name of it. A target or a backup takes the place of what stands at its
// path, a link there replaced rather than written through, and a hard link's other names keep
// their bytes: only the regular file at that very place is written over and left out.
struct OwnFile {
  const char* what;  // "the package", "the target" or "the backup", as the line says it
  platform::FileId id;
  std::optional<platform::EntryPlace> place;  // a target's or a backup's: the place written over
};
// The package, and the target and backup where a regular file stands at their paths.
std::vector<OwnFile> OwnFiles(const std::string& package, const std::optional<std::string>& target,
                              const std::optional<std::string>& backup);
// The additions of every regular file below `dir`, named as a build names it (below `prefix/`),
// and the identity of each file as the walk found it, the files of `own` and those `excludes`
// take left out (each of `own` and an exclude that took nothing told of): none when anything
// below it cannot be taken, or nothing is there, each told of.
std::optional<std::vector<Addition>> AdditionsBelow(const std::string& dir, std::string prefix,
                                                    std::vector<OwnFile> own, bool followLinks,
                                                    const std::vector<std::string>& excludes,
                                                    std::vector<platform::FileId>* identities);
int Remove(const std::string& package, const std::vector<std::string>& names,
           const std::optional<std::string>& output, const std::optional<std::string>& backup);
int Rename(const std::string& package, const std::string& from, const std::string& to,
           const std::optional<std::string>& output);

// ---- Applying a mod (apply_command.cpp)

struct ApplyArguments {
  std::string base;
  std::string mod;  // a package
  std::optional<std::string> output;
  std::optional<std::string> backup;
  bool add = false;    // the mod's names the base does not have are added
  bool patch = false;  // in place by a patch (ReplaceOptions::patch); never with output or add
};
// Every resource of the base that the mod has takes the mod's contents (tzk::Apply). The mod's
// other names are told of, and with `add` the `tzk remove` that takes them out again is printed
// on standard output.
int Apply(const ApplyArguments& args);

// ---- Checking and recovering (check_commands.cpp)

// With `portable`, names that extraction on the other family of systems would refuse are
// problems too. With `json`, one JSON document on standard output and nothing else
// (VerifyJson).
int Verify(const std::string& package, bool portable, bool json = false);
// {"package": PATH, "problems": [{"kind", "note", "name" (an entry's), "message"}...],
// "counted": N}: each problem as verify says it, and how many count.
void VerifyJson(const std::string& package, const std::vector<Problem>& problems);
// Puts right what an interrupted rewrite of the package or lip file (.lip) at `file` left.
int Recover(const std::string& file);

// ---- Sums (sum_commands.cpp)

// What tzk sum and tzk verify --sums are given.
struct SumArguments {
  NameFilter filter;                    // sum: no patterns, every resource but those excluded
  std::string algorithm = "sha256";     // sum: sha256 or xxh128
  std::optional<std::string> sumsFile;  // verify: the sums file to check against
  int jobs = 0;                         // as platform::JobsFor has it
};
// A line "DIGEST  NAME" for each resource `args.filter` selects, in directory order, as
// sha256sum writes lines. A name holding a zero byte has no such line: it is left out, with
// "tzk: name holds a zero byte, left out of the sums:" and the name, and sum fails once the
// others are printed; so it does when a resource cannot be read.
int Sum(const std::string& package, const SumArguments& args);
// Checks each resource `*args.sumsFile` lists: 0 when every one matches, 1 when one differs, is
// missing or cannot be read, or the file is malformed (each line that is, named, and nothing
// checked) or holds no line while the package holds resources. With `json`, one JSON document
// on standard output and nothing else: the outcome, or {"package", "sums", "error"} when the
// package or the file cannot be read or the file holds no line to check.
int VerifySums(const std::string& package, const SumArguments& args, bool json);

// ---- Reading resources out (cat_command.cpp, diff_command.cpp)

// Writes the bytes of each resource named to standard output, in the order given; a name that
// no resource has but that holds a glob takes every resource it matches.
int Cat(const std::string& package, const std::vector<std::string>& names);
// Compares the packages at `a` and `b` by name, one line per name that differs (with `json`,
// one document): 0 when they hold the same, 1 when they differ, 2 when one cannot be read.
int Diff(const std::string& a, const std::string& b, bool json, bool raw);

// ---- Several layers as one (overlay_commands.cpp)

// Every name that more than one of `layers` holds: one line each, "NAME: WINNER over SHADOWED,
// ...", or with `json` one document, {"layers": [...], "conflicts": [{"name", "winner",
// "shadowed": [...]}...]}, the layers as given. 0 when the layers could be read.
int Conflicts(const std::vector<std::string>& layers, bool json);
// The merged view of `layers` written as one package at `output`, which may not be one of them.
// 1 when a loose layer's file or folder was left out, as a build's, the package written all the
// same.
int Merge(const std::vector<std::string>& layers, const std::string& output);
// The layers opened as one Overlay, or nothing once the reason is said in one line; each file
// or folder of a loose layer left out said in a line of its own, and counted in `leftOut`.
std::optional<Overlay> OpenLayers(const std::vector<std::string>& layers,
                                  std::size_t* leftOut = nullptr);

// ---- Lip files (lip_commands.cpp)

// `tzk lip text` and `tzk lip speaker`. FILE is a lip file, followed by the
// value to set, or a tzk package, followed by the lip file in it and the value to set: without
// a value, the field is printed.
struct LipArguments {
  std::string file;
  std::vector<std::string> values;  // [VALUE], or after a package RESOURCE [VALUE]
  bool raw = false;                 // text: printed as stored
  // A package's, as replace has them.
  std::optional<std::string> output, backup;
  bool patch = false;
};
int LipText(const LipArguments& args);
int LipSpeaker(const LipArguments& args);

}  // namespace tzk::cli
