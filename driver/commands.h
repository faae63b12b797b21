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

// A resource offset given as decimal or 0x hex digits, up to the largest offset a package holds.
std::optional<int> ParseOffset(const std::string& text);

// The files whose names (as the package would hold them) match one of `excludes` are left out.
// The package at `path`, opened with the core; says why not when it cannot be.
std::optional<Package> OpenPackage(const std::string& path);

int Build(const std::string& package, const std::string& dir,
          const std::vector<std::string>& excludes = {});
// The resources `filter` selects; with `raw`, names as stored, else each control byte as \xNN.
// Patterns that select nothing fail, with "tzk: no resource matches:" and the patterns.
int List(const std::string& package, const NameFilter& filter, bool longForm, bool raw);

// "tzk: no resource matches: PATTERNS", the patterns joined with ", ".
void SayNoMatch(const std::vector<std::string>& patterns);

struct ExtractOptions {
  std::string package;
  std::string destDir;
  NameFilter filter;  // no patterns: every resource but those excluded
  bool flat = false;
  bool first = false;
  bool followLinks = false;  // links below DESTDIR followed, as paths would be
  std::optional<std::string> as;
};
int Extract(const ExtractOptions& options);

// Writes the bytes of each resource named to standard output, in the order given; a name that
// no resource has but that holds a glob takes every resource it matches (cat.cpp).
int Cat(const std::string& package, const std::vector<std::string>& names);

// `pairs` alternates resource names and replacement files.
int Replace(const std::string& package, const std::vector<std::string>& pairs,
            const std::optional<std::string>& output, const std::optional<std::string>& backup);
int Restore(const std::string& package, const std::string& backup);
int Which(const std::string& package, int offset);
// With `portable`, names that extraction on the other family of systems would refuse are
// problems too.
int Verify(const std::string& package, bool portable);
int Recover(const std::string& package);

// Without a value, print the field; with one, set it.
int LipText(const std::string& file, const std::optional<std::string>& text, bool raw);
int LipSpeaker(const std::string& file, const std::optional<std::string>& name);

}  // namespace tzk::cli
