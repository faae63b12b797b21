// The commands of tzk, one function each, taking their arguments as parsed. Each returns the
// process's exit status.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "package/tzk.h"

namespace tzk::cli {

enum ExitStatus {
  kSucceeded = 0,
  kFailed = 1,  // the operation, or any part of it, failed
  kUsage = 2,   // the command line was wrong; nothing was done
};

// After the library's line for `error`: "tzk: PATH: TEXT" on standard error, with what the
// system said of the call that failed, when it said anything, and a hint where one is certain.
// `file` is the package or lip file a rewrite in place works on.
void SayReason(const Error& error, const std::string& file = {});

// How much build and extract say: with `quiet`, neither the "Extracting:" lines nor the
// "Starting package build..." and completion lines (warnings and errors stay); with `verbose`,
// each resource packed or extracted, with its size.
struct Manners {
  bool quiet = false;
  bool verbose = false;
};
void SetManners(const Manners& manners);

// What the commands' files share (commands.cpp). The package at `path`, opened with the core;
// says why not when it cannot be.
std::optional<Package> OpenPackage(const std::string& path);
// A rewrite's warning or failure: the library's line, then the system's reason.
void SayRewrite(const Error& error, const std::string& package);
// After a rewrite in place failed: the hint at tzk recover, when "tmp.tzk" stands.
void HintAtRecover(const std::string& package);

// A resource offset given as decimal or 0x hex digits, up to the largest offset a package holds.
std::optional<int> ParseOffset(const std::string& text);

int Build(const std::string& package, const std::string& dir);
// With `raw`, names as stored; else each control byte as \xNN.
int List(const std::string& package, bool longForm, bool raw);

struct ExtractOptions {
  std::string package;
  std::string destDir;
  std::string pattern;  // empty: every resource
  bool flat = false;
  bool first = false;
  bool followLinks = false;  // links below DESTDIR followed, as paths would be
  std::optional<std::string> as;
};
int Extract(const ExtractOptions& options);

// `pairs` alternates resource names and replacement files.
int Replace(const std::string& package, const std::vector<std::string>& pairs,
            const std::optional<std::string>& output, const std::optional<std::string>& backup);
int Restore(const std::string& package, const std::string& backup);

// The edits (edit_commands.cpp).
struct AddArguments {
  std::string package;
  std::vector<std::string> pairs;  // resource names and the files they take, alternating
  std::optional<std::string> dir;  // every regular file below it, named as a build names it
  std::string prefix;              // with `dir`: the names go below it
  std::optional<std::string> output;
  std::optional<std::string> backup;
  bool replace = false;  // a name the package has is replaced, not refused
};
int Add(const AddArguments& args);
int Remove(const std::string& package, const std::vector<std::string>& names,
           const std::optional<std::string>& output, const std::optional<std::string>& backup);
int Rename(const std::string& package, const std::string& from, const std::string& to,
           const std::optional<std::string>& output);

int Which(const std::string& package, int offset);
// With `portable`, names that extraction on the other family of systems would refuse are
// problems too.
int Verify(const std::string& package, bool portable);
int Recover(const std::string& package);

// Without a value, print the field; with one, set it.
int LipText(const std::string& file, const std::optional<std::string>& text, bool raw);
int LipSpeaker(const std::string& file, const std::optional<std::string>& name);

}  // namespace tzk::cli
