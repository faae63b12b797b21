// tzk lip text and tzk lip speaker: a field of a lip file, on its own or in a package, read or
// set through the core.
//
// FILE is taken for a package when it opens as a whole one (an empty file aside, which is a lip
// file without fields as much as a package without resources); then RESOURCE, the lip file in
// it, follows, and setting a field replaces that resource as tzk replace would, all or nothing.
// A FILE named ".tzk" that is no whole package, or a whole one marked unusable, is refused: a
// package is never edited as a lip file. A field the file does not have is said on standard
// error with exit 1, the file as it was: reading prints nothing on standard output then, and
// setting changes nothing.
#include <tzk/lip/ostrane_lip.h>
#include <tzk/platform/output.h>
#include <tzk/tzk.h>

#include <optional>
#include <string>
#include <vector>

#include "common/path_name.h"
#include "driver/commands.h"
#include "driver/progress.h"
#include "faces/lines.h"
#include "format/format.h"
#include "format/names.h"
#include "lip/core.h"
#include "platform/fs.h"
#include "read/package_state.h"

namespace tzk::cli {

namespace {

constexpr const char* kNoPlainText = "tzk: no plain-text block in: %s\n";
constexpr const char* kNoSpeaker = "tzk: no speaker_name line in: %s\n";
constexpr const char* kNothingToSetText =
    "tzk: no plain-text block and no PHRASE unicode line in %s; nothing was changed\n";
constexpr const char* kNothingToSetSpeaker =
    "tzk: no speaker_name line in %s; nothing was changed\n";
constexpr const char* kNoResource = "tzk: no resource named: %s\n";
constexpr const char* kSeveralResources =
    "tzk: more than one resource is named %s; nothing was changed\n";
constexpr const char* kNeedsResource =
    "tzk: %s is a tzk package: name the lip file in it, as tzk lip %s PACKAGE RESOURCE [%s]\n";
constexpr const char* kNotAPackage =
    "tzk: %s is not a tzk package, so no RESOURCE goes with it: tzk lip %s FILE [%s]\n";
constexpr const char* kPackageOptions =
    "tzk: --output, --backup and --patch are for setting a lip file in a tzk package: %s\n";

// The field a command works on, and everything that differs between the two.
struct Field {
  const char* command;  // "text" or "speaker"
  const char* value;    // what its usage calls the value: "TEXT" or "NAME"
  lines::LipOperation read, set;
  const char* missing;       // reading a field that is not there
  const char* nothingToSet;  // setting one
};

const Field kText = {"text",
                     "TEXT",
                     lines::LipOperation::kReadPlainText,
                     lines::LipOperation::kSetText,
                     kNoPlainText,
                     kNothingToSetText};
const Field kSpeaker = {"speaker",
                        "NAME",
                        lines::LipOperation::kReadSpeakerName,
                        lines::LipOperation::kSetSpeakerName,
                        kNoSpeaker,
                        kNothingToSetSpeaker};

// Options of a lip operation whose warnings are said as they come, about `file` (a lip file's
// path, or a resource's name as shown).
template <typename Options>
Options SayingWarnings(lines::LipOperation operation, const std::string& file) {
  Options options;
  options.maxLength = OstraneLip::kValueBufferSize - 1;
  options.warning = [operation, file](const Error& warning) {
    if (StoppedBySignal(warning)) return;
    TellLipWarning(operation, warning, file);
    SayReason(warning, file);
  };
  return options;
}

// The value a lip reader found, or what kept it from being found.
int PrintValue(const Result<std::optional<std::string>>& value, const Field& field,
               const std::string& shown, bool raw) {
  if (!value.value()) {
    SayOwn(field.missing, shown.c_str());
    return kFailed;
  }
  // As the buffer readers hand it out: up to its first zero byte.
  PrintBytes(std::string(value.value()->c_str()), raw);
  return kSucceeded;
}

// ---- A lip file on its own

using FileReader = Result<std::optional<std::string>> (*)(const std::string&,
                                                          const lip::ReadOptions&,
                                                          std::optional<std::string>*);
using FileWriter = Result<bool> (*)(const std::string&, std::string_view, const lip::WriteOptions&,
                                    lip::Staging);

int InFile(const Field& field, const LipArguments& args, FileReader read, FileWriter write) {
  const std::string& file = args.file;
  if (args.values.size() > 1) {
    SayOwn(kNotAPackage, file.c_str(), field.command, field.value);
    return kUsage;
  }
  if (args.output || args.backup || args.patch) {
    SayOwn(kPackageOptions, file.c_str());
    return kUsage;
  }
  if (args.values.empty()) {
    const Result<std::optional<std::string>> value =
        read(file, SayingWarnings<lip::ReadOptions>(field.read, file), nullptr);
    if (!value) {
      if (!StoppedBySignal(value.error())) {
        TellLipFailure(field.read, value.error(), file);
        SayReason(value.error());
      }
      return kFailed;
    }
    return PrintValue(value, field, file, args.raw);
  }
  const Result<bool> written =
      write(file, args.values[0], SayingWarnings<lip::WriteOptions>(field.set, file),
            lip::Staging::kBeside);
  if (!written) {
    if (!StoppedBySignal(written.error())) {
      TellLipFailure(field.set, written.error(), file);
      SayReason(written.error(), file);
    }
    HintAtRecover(file);
    return kFailed;
  }
  if (!written.value()) {
    SayOwn(field.nothingToSet, file.c_str());
    return kFailed;
  }
  return kSucceeded;
}

// ---- A lip file in a package

using SourceReader = Result<std::optional<std::string>> (*)(const lip::Source&,
                                                            const lip::ReadOptions&,
                                                            std::optional<std::string>*);
using SourceWriter = Result<std::optional<Contents>> (*)(const lip::Source&, std::string_view,
                                                         const lip::WriteOptions&);

// The line of an Error about the lip file in the package (what it holds, the value given), or
// about the package (reading it, rewriting it), then the system's reason.
void SayInPackage(lines::LipOperation operation, const Error& error, const std::string& package) {
  if (StoppedBySignal(error)) return;
  if (error.subject == Subject::kLipFile) {
    TellLipFailure(operation, error, platform::Escaped(error.path));
    SayReason(error);
  } else {
    SayRewrite(error, package);
  }
}

// The one resource of the name; null, having said why, when there is none or more than one:
// its new contents are made from its own bytes, which another of the name does not share.
const Entry* TheResource(const Package& package, const std::string& name, bool single) {
  const Entry* found = nullptr;
  for (const Entry& entry : package.Entries()) {
    if (entry.name != name) continue;
    if (found == nullptr) {
      found = &entry;
      if (!single) break;
    } else {
      SayOwn(kSeveralResources, platform::Escaped(name).c_str());
      return nullptr;
    }
  }
  if (found == nullptr) SayOwn(kNoResource, platform::Escaped(name).c_str());
  return found;
}

int InPackage(const Field& field, Package& package, const LipArguments& args, SourceReader read,
              SourceWriter write) {
  const std::string& path = args.file;
  if (args.values.empty()) {
    SayOwn(kNeedsResource, path.c_str(), field.command, field.value);
    return kUsage;
  }
  const bool setting = args.values.size() == 2;
  if (!setting && (args.output || args.backup || args.patch)) {
    SayOwn(kPackageOptions, path.c_str());
    return kUsage;
  }
  const std::string& name = args.values[0];
  const std::string shown = platform::Escaped(name);
  const Entry* entry = TheResource(package, name, setting);
  if (entry == nullptr) return kFailed;
  const lip::Source source = lip::SourceOf(package, *entry);
  if (!setting) {
    const Result<std::optional<std::string>> value =
        read(source, SayingWarnings<lip::ReadOptions>(field.read, shown), nullptr);
    if (!value) {
      SayInPackage(field.read, value.error(), path);
      return kFailed;
    }
    return PrintValue(value, field, shown, args.raw);
  }
  const Result<std::optional<Contents>> made =
      write(source, args.values[1], SayingWarnings<lip::WriteOptions>(field.set, shown));
  if (!made) {
    SayInPackage(field.set, made.error(), path);
    return kFailed;
  }
  if (!made.value()) {
    SayOwn(field.nothingToSet, shown.c_str());
    return kFailed;
  }
  Result<void> done;
  {
    ProgressLine progress;
    ReplaceOptions options;
    if (args.output) options.target = PathOfName(*args.output);
    if (args.backup) options.backup = PathOfName(*args.backup);
    options.patch = args.patch;
    options.progress = progress.Callback();
    options.warning = [&path](const Error& warning) { SayRewrite(warning, path); };
    done = ReplaceWith(package, name, *made.value(), options);
    if (!done) SayInPackage(field.set, done.error(), path);
  }
  if (!done && !args.output) HintAtRecover(path);
  return done ? kSucceeded : kFailed;
}

// ---- Which of the two

bool NamedAsPackage(const std::string& path) {
  return path.size() >= 4 && names::FoldedForCase(path.substr(path.size() - 4)) == ".TZK";
}

// Whether `path`, which did not open as a package, is one all the same: whole, but marked as
// not to be used.
bool IsUnusablePackage(const std::string& path) {
  const Result<format::OpenedFile> opened =
      format::OpenPackageFile(path, Subject::kPackage, format::Unusable::kAccept);
  return opened && opened.value().reason == format::Reason::kUnusable;
}

int Run(const Field& field, const LipArguments& args, FileReader readFile, FileWriter writeFile,
        SourceReader readSource, SourceWriter writeSource) {
  Result<Package> opened = PackageAccess::OpenAt(args.file);
  if (opened && PackageAccess::Of(opened.value()).size > 0) {
    return InPackage(field, opened.value(), args, readSource, writeSource);
  }
  if (!opened && (NamedAsPackage(args.file) || IsUnusablePackage(args.file))) {
    if (!StoppedBySignal(opened.error())) {
      lines::SayOpen(opened.error());
      SayReason(opened.error());
      HintAtRecover(args.file);
    }
    return kFailed;
  }
  return InFile(field, args, readFile, writeFile);
}

}  // namespace

int LipText(const LipArguments& args) {
  return Run(kText, args, lip::detail::ReadPlainText, lip::detail::SetText, lip::ReadPlainText,
             lip::WithText);
}

int LipSpeaker(const LipArguments& args) {
  return Run(kSpeaker, args, lip::detail::ReadSpeakerName, lip::detail::SetSpeakerName,
             lip::ReadSpeakerName, lip::WithSpeakerName);
}

}  // namespace tzk::cli
