#include "driver/commands.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "driver/progress.h"
#include "lip/ostrane_lip.h"
#include "lip/recover.h"
#include "package/names.h"
#include "package/ostrane_tzk.h"
#include "package/recover.h"
#include "package/verify.h"
#include "platform/fs.h"

namespace tzk::cli {

namespace {

constexpr const char* kCannotCreateDir = "tzk: Could not create directory: %s\n";
constexpr const char* kNoResourceAt = "tzk: No resource covers offset: %s\n";
constexpr const char* kRecovered = "Recovered the package from tmp.tzk: %s\n";
constexpr const char* kRecoveredLip = "Recovered the lip file from liptmp.lip: %s\n";
constexpr const char* kKeptNew =
    "The interrupted rewrite had finished: kept the new file and removed %s: %s\n";
constexpr const char* kNoteCleared = "Removed %s.note, which was all a rewrite left: %s\n";
constexpr const char* kLipRecoverHint =
    "tzk: liptmp.lip in the working directory is another run's, still going, or left from an "
    "interrupted rewrite; if no other run is going and it holds %s, run: tzk recover %s\n";
constexpr const char* kNoProblems = "No problems found: %s\n";
constexpr const char* kRecoverHint =
    "tzk: tmp.tzk in the working directory is another run's, still going, or left from an "
    "interrupted rewrite; if no other run is going and it holds %s, run: tzk recover %s\n";

void PrintBytes(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fputc('\n', stdout);
}

// Creates `path` and whatever directories above it are missing.
bool CreateDirectories(const std::string& path) {
  if (platform::CreateDirectory(path)) return true;
  const platform::Error error = platform::LastError();
  if (error == platform::Error::kExists) return true;  // a file there fails on extraction
  if (error != platform::Error::kNotFound) return false;
  std::size_t end = path.size();
  while (end > 0 && names::IsSeparator(path[end - 1])) --end;
  while (end > 0 && !names::IsSeparator(path[end - 1])) --end;
  while (end > 1 && names::IsSeparator(path[end - 1])) --end;
  if (end == 0 || end >= path.size()) return false;
  // A drive or share root cannot be created and need not be: only the last step decides.
  CreateDirectories(path.substr(0, end));
  return platform::CreateDirectory(path) || platform::LastError() == platform::Error::kExists;
}

// A rewrite in place that failed with "tmp.tzk" standing in the working directory: it was in
// the way, or the package could not be moved back and is whole in it. Either way the user must
// deal with it before any rewrite here can run.
void HintAtRecover(const std::string& package) {
  if (recover::TempFileExists()) {
    std::fprintf(stderr, kRecoverHint, package.c_str(), package.c_str());
  }
}

int Status(bool ok) { return ok ? kSucceeded : kFailed; }

// A lip rewrite that failed with "liptmp.lip" standing in the working directory, as for packages.
int LipRewriteStatus(const std::string& file, bool ok) {
  platform::PathInfo temp;
  if (!ok && platform::LookAt("liptmp.lip", &temp) && temp.kind != platform::PathKind::kMissing) {
    std::fprintf(stderr, kLipRecoverHint, file.c_str(), file.c_str());
  }
  return Status(ok);
}

}  // namespace

std::optional<int> ParseOffset(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::size_t begin = hex ? 2 : 0;
  if (text.size() == begin) return std::nullopt;
  std::int64_t value = 0;
  for (std::size_t i = begin; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + digit;
    if (value > INT32_MAX) return std::nullopt;
  }
  return static_cast<int>(value);
}

int Build(const std::string& package, const std::string& dir) {
  OstraneTzk tzk;
  std::printf("Starting package build...\n");
  bool built;
  {
    ProgressLine progress(tzk);
    built = tzk.BuildTzk(package.c_str(), dir.c_str());
  }
  if (!built) return kFailed;
  std::printf("Package building completed! The package has a total number of %d resources.\n",
              tzk.GetResourceCount());
  return Status(tzk.GetLeftOutCount() == 0);
}

int List(const std::string& package, bool longForm) {
  OstraneTzk tzk;
  if (!tzk.Open(package.c_str())) return kFailed;
  std::int64_t bytes = 0;
  for (const TzkEntry& entry : tzk.GetEntries()) {
    if (longForm) {
      std::printf("%d\t%d\t", static_cast<int>(entry.offset), static_cast<int>(entry.size));
    }
    PrintBytes(entry.name);
    bytes += entry.size;
  }
  if (longForm) {
    const std::string total = "total " + std::to_string(tzk.GetEntries().size()) + " resources, " +
                              std::to_string(bytes) + " bytes";
    PrintBytes(total);
  }
  return kSucceeded;
}

int Extract(const ExtractOptions& options) {
  OstraneTzk tzk;
  if (!tzk.Open(options.package.c_str())) return kFailed;
  if (!CreateDirectories(options.destDir)) {
    std::printf(kCannotCreateDir, options.destDir.c_str());
    return kFailed;
  }
  tzk.SetExtractFollowsLinks(options.followLinks);
  bool ok;
  {
    ProgressLine progress(tzk);
    ok = tzk.ExtractMatching(options.pattern.c_str(), options.destDir.c_str(), options.flat,
                             options.as ? options.as->c_str() : nullptr, !options.first);
  }
  return Status(ok && tzk.GetExtractFailedCount() == 0);
}

int Replace(const std::string& package, const std::vector<std::string>& pairs,
            const std::optional<std::string>& output, const std::optional<std::string>& backup) {
  OstraneTzk tzk;
  if (!tzk.Open(package.c_str())) return kFailed;
  // All or nothing: every name is recorded (the library warns about each unknown one), and
  // nothing is applied unless all of them were known.
  bool allKnown = true;
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    allKnown = tzk.HasResource(pairs[i].c_str()) && allKnown;
    tzk.ReplaceResource(pairs[i].c_str(), pairs[i + 1].c_str());
  }
  if (!allKnown) return kFailed;
  bool ok;
  {
    ProgressLine progress(tzk);
    ok = tzk.ApplyReplacements(output ? output->c_str() : nullptr,
                               backup ? backup->c_str() : nullptr);
  }
  if (!ok && !output) HintAtRecover(package);
  return Status(ok);
}

int Restore(const std::string& package, const std::string& backup) {
  OstraneTzk tzk;
  if (!tzk.Open(package.c_str())) return kFailed;
  bool ok;
  {
    ProgressLine progress(tzk);
    ok = tzk.RestoreBackup(backup.c_str());
  }
  if (!ok) HintAtRecover(package);
  return Status(ok);
}

int Which(const std::string& package, int offset) {
  OstraneTzk tzk;
  if (!tzk.Open(package.c_str())) return kFailed;
  const char* name = tzk.GetResourceNameAtOffset(offset);
  if (name == nullptr) {
    std::printf(kNoResourceAt, std::to_string(offset).c_str());
    return kFailed;
  }
  PrintBytes(name);
  return kSucceeded;
}

int Verify(const std::string& package) {
  if (verify::VerifyPackage(package.c_str()) != 0) return kFailed;
  std::printf(kNoProblems, package.c_str());
  return kSucceeded;
}

// What a recover did, for packages and lip files alike (each says it with its own enum).
enum class Done { kNothing, kMovedBack, kKeptNew, kNoteCleared };

template <typename Outcome>
Done DoneOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::kNothing:
      break;
    case Outcome::kMovedBack:
      return Done::kMovedBack;
    case Outcome::kKeptNew:
      return Done::kKeptNew;
    case Outcome::kNoteCleared:
      return Done::kNoteCleared;
  }
  return Done::kNothing;
}

// A lip file is known by its extension, in any case: it decides which temporary file is meant.
bool IsLipPath(const std::string& path) {
  return path.size() >= 4 && names::FoldedForCase(path.substr(path.size() - 4)) == ".LIP";
}

int Recover(const std::string& file) {
  const bool isLip = IsLipPath(file);
  const char* temp = isLip ? "liptmp.lip" : "tmp.tzk";
  const Done done =
      isLip ? DoneOf(lip::RecoverLip(file.c_str())) : DoneOf(recover::Recover(file.c_str()));
  switch (done) {
    case Done::kNothing:
      return kFailed;
    case Done::kMovedBack:
      std::printf(isLip ? kRecoveredLip : kRecovered, file.c_str());
      break;
    case Done::kKeptNew:
      std::printf(kKeptNew, temp, file.c_str());
      break;
    case Done::kNoteCleared:
      std::printf(kNoteCleared, temp, file.c_str());
      break;
  }
  return kSucceeded;
}

int LipText(const std::string& file, const std::optional<std::string>& text) {
  OstraneLip lip;
  lip.Open(file.c_str());
  if (text) return LipRewriteStatus(file, lip.SetText(text->c_str()));
  std::vector<char> value(OstraneLip::kValueBufferSize, '\0');
  if (!lip.GetPlainText(value.data())) return kFailed;
  PrintBytes(value.data());
  return kSucceeded;
}

int LipSpeaker(const std::string& file, const std::optional<std::string>& name) {
  OstraneLip lip;
  lip.Open(file.c_str());
  if (name) return LipRewriteStatus(file, lip.SetSpeakerName(name->c_str()));
  std::vector<char> value(OstraneLip::kValueBufferSize, '\0');
  if (!lip.GetSpeakerName(value.data())) return kFailed;
  PrintBytes(value.data());
  return kSucceeded;
}

}  // namespace tzk::cli
