// The lip operations of the core (<tzk/lip.h>) on a path as the platform layer
// takes it: bytes in the system code page, which reach the file as they are on every system.
// The public functions convert their std::filesystem::path and call these; OstraneLip, which is
// given such bytes, calls these directly.
#pragma once

#include <tzk/error.h>
#include <tzk/lip.h>

#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "common/error_from.h"
#include "common/path_name.h"
#include "common/recovery.h"

namespace tzk::lip {

// How a rewrite stages the new file: beside the lip file (the core's), or with the file moved
// aside as kLipTemp (OstraneLip's).
enum class Staging { kBeside, kAside };

namespace detail {

Result<std::optional<std::string>> ReadPlainText(const std::string& path,
                                                 const ReadOptions& options,
                                                 std::optional<std::string>* partial);
Result<std::optional<std::string>> ReadSpeakerName(const std::string& path,
                                                   const ReadOptions& options,
                                                   std::optional<std::string>* partial);
Result<bool> SetText(const std::string& path, std::string_view text, const WriteOptions& options,
                     Staging staging);
Result<bool> SetSpeakerName(const std::string& path, std::string_view name,
                            const WriteOptions& options, Staging staging);
Result<Recovered> Recover(const std::string& path);

}  // namespace detail

// An Error of `code` for the step that failed, with the system's reason for the last failing
// platform call. The code stays the step's whatever the reason, but kCancelled for a call that a
// cancel request cut short (`step` is the step then).
Error StepError(ErrorCode code, Subject subject, const std::string& path);
// The same for opening a file that should be there: kNotFound when nothing is.
Error OpenError(Subject subject, const std::string& path);

// What `run` returns, or kNoMemory about `path` (Subject::kLipFile) when it cannot have the
// memory it needs: whatever it had begun is undone as it unwinds, the file as it was.
template <typename Run>
auto OrNoMemory(const std::string& path, const Run& run) -> decltype(run()) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    return MakeError(ErrorCode::kNoMemory, Subject::kLipFile, path);
  }
}

// What `run` returns of `file` as the platform takes it; kInexactName (Subject::kLipFile) where
// it has no exact form in the system code page (Windows).
template <typename Run>
auto OfPath(const std::filesystem::path& file, const Run& run) -> decltype(run(std::string())) {
  Result<std::string> name = NameFor(file, Subject::kLipFile);
  if (!name) return name.error();
  return run(name.value());
}

// Whether `value` can be written as one line of a lip file: it holds no CR or LF.
bool FitsOneLine(std::string_view value);

}  // namespace tzk::lip
