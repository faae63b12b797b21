// tzk lip text and tzk lip speaker: a field of a lip file read or set through the core.
//
// A field the file does not have is said on standard error with exit 1, the file as it was:
// reading prints nothing on standard output then, and setting changes nothing.
#include <optional>
#include <string>

#include "driver/commands.h"
#include "driver/progress.h"
#include "lip/core.h"
#include "lip/messages.h"
#include "lip/ostrane_lip.h"
#include "package/tzk.h"
#include "platform/fs.h"

namespace tzk::cli {

namespace {

constexpr const char* kLipRecoverHint =
    "tzk: liptmp.lip in the working directory is another run's, still going, or left from an "
    "interrupted rewrite; if no other run is going and it holds %s, run: tzk recover %s\n";
constexpr const char* kNoPlainText = "tzk: no plain-text block in: %s\n";
constexpr const char* kNoSpeaker = "tzk: no speaker_name line in: %s\n";
constexpr const char* kNothingToSetText =
    "tzk: no plain-text block and no PHRASE unicode line in %s; nothing was changed\n";
constexpr const char* kNothingToSetSpeaker =
    "tzk: no speaker_name line in %s; nothing was changed\n";

// A lip rewrite that failed with "liptmp.lip" standing in the working directory, as for packages.
int LipRewriteStatus(const std::string& file, bool ok) {
  platform::PathInfo temp;
  if (!ok && platform::LookAt(lip::kTempName, &temp) && temp.kind != platform::PathKind::kMissing) {
    SayOwn(kLipRecoverHint, file.c_str(), file.c_str());
  }
  return ok ? kSucceeded : kFailed;
}

// Options of a lip operation whose warnings are said as they come.
template <typename Options>
Options SayingWarnings(lip::Operation operation, const std::string& file) {
  Options options;
  options.warning = [operation, &file](const Error& warning) {
    lip::PrintWarning(operation, warning, file);
    SayReason(warning, file);
  };
  return options;
}

using LipReader = Result<std::optional<std::string>> (*)(const std::string&,
                                                         const lip::ReadOptions&,
                                                         std::optional<std::string>*);

// Prints the value a lip reader finds; says why when it cannot, or that there is none.
int PrintLipValue(LipReader read, lip::Operation operation, const std::string& file, bool raw,
                  const char* missing) {
  auto options = SayingWarnings<lip::ReadOptions>(operation, file);
  options.maxLength = OstraneLip::kValueBufferSize - 1;
  const Result<std::optional<std::string>> value = read(file, options, nullptr);
  if (!value) {
    lip::PrintFailure(operation, value.error(), file);
    SayReason(value.error());
    return kFailed;
  }
  if (!value.value()) {
    SayOwn(missing, file.c_str());
    return kFailed;
  }
  // As the buffer readers hand it out: up to its first zero byte.
  PrintBytes(std::string(value.value()->c_str()), raw);
  return kSucceeded;
}

// The outcome of a rewrite: true when it was done, false when the file has nothing to set.
int LipWritten(const Result<bool>& written, lip::Operation operation, const std::string& file,
               const char* missing) {
  if (!written) {
    lip::PrintFailure(operation, written.error(), file);
    SayReason(written.error(), file);
    return LipRewriteStatus(file, false);
  }
  if (!written.value()) {
    SayOwn(missing, file.c_str());
    return kFailed;
  }
  return kSucceeded;
}

}  // namespace

int LipText(const std::string& file, const std::optional<std::string>& text, bool raw) {
  constexpr lip::Operation kSet = lip::Operation::kSetText;
  if (!text) {
    return PrintLipValue(lip::detail::ReadPlainText, lip::Operation::kReadPlainText, file, raw,
                         kNoPlainText);
  }
  return LipWritten(
      lip::detail::SetText(file, *text, SayingWarnings<lip::WriteOptions>(kSet, file)), kSet, file,
      kNothingToSetText);
}

int LipSpeaker(const std::string& file, const std::optional<std::string>& name) {
  constexpr lip::Operation kSet = lip::Operation::kSetSpeakerName;
  if (!name) {
    return PrintLipValue(lip::detail::ReadSpeakerName, lip::Operation::kReadSpeakerName, file,
                         false, kNoSpeaker);
  }
  return LipWritten(
      lip::detail::SetSpeakerName(file, *name, SayingWarnings<lip::WriteOptions>(kSet, file)), kSet,
      file, kNothingToSetSpeaker);
}

}  // namespace tzk::cli
