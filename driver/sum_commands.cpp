// tzk sum and tzk verify --sums: the digests of resources as sha256sum writes them, and a
// package checked against such a file.
#include <tzk/platform/output.h>
#include <tzk/sum.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/commands.h"
#include "driver/progress.h"
#include "format/glob.h"
#include "platform/json.h"
#include "platform/pool.h"
#include "sum/check_sums.h"
#include "sum/each.h"
#include "sum/sums_file.h"

namespace tzk::cli {

namespace {

constexpr const char* kZeroByteName = "tzk: name holds a zero byte, left out of the sums: %s\n";
constexpr const char* kUnreadable = "tzk: cannot sum %s\n";
constexpr const char* kWriteFailed = "tzk: error writing standard output: %s\n";
constexpr const char* kSumsUnread = "tzk: cannot read the sums file: %s\n";
constexpr const char* kNoLines = "tzk: no sums lines in %s\n";
constexpr const char* kMalformed = "tzk: %s\n";
constexpr const char* kMoreMalformed = "tzk: and %lld more malformed lines in the sums file: %s\n";
constexpr const char* kDiffers = "tzk: differs from its sum: %s\n";
constexpr const char* kNotInPackage = "tzk: listed in the sums, not in the package: %s\n";
constexpr const char* kListedMore =
    "tzk: listed in the sums more times than the package holds it: %s\n";
constexpr const char* kUnlisted = "tzk: note: not listed in the sums: %s\n";
constexpr const char* kMatched = "%lld of %lld resources listed match their sums: %s\n";

const char* FaultText(sum::LineFault fault) {
  switch (fault) {
    case sum::LineFault::kCrLf:
      return "ends in CR LF; sums files end their lines in LF alone";
    case sum::LineFault::kNotHex:
      return "the digest is not hex digits";
    case sum::LineFault::kLength:
      return "the digest is neither 64 hex digits (sha256) nor 32 (xxh128)";
    case sum::LineFault::kNoName:
      return "no name after the digest and two spaces";
    case sum::LineFault::kEscape:
      return "a \\ in the escaped name before neither \\, n nor r";
    case sum::LineFault::kTooLong:
      return "longer than the line of any resource's name";
  }
  return "malformed";
}

// "FILE:LINE: malformed sums line (REASON)", as compilers name a line.
std::string MalformedLine(const std::string& sums, const sum::SumsCheck::Malformed& line) {
  return sums + ":" + std::to_string(line.line) + ": malformed sums line (" +
         FaultText(line.fault) + ")";
}

// Lines to standard output through one buffer, a large block at a time.
class Output {
 public:
  ~Output() { Flush(); }
  void Add(const std::string& line) {
    buffer_ += line;
    if (buffer_.size() >= kBlock) Flush();
  }
  void Flush() {
    if (!buffer_.empty() &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) != buffer_.size()) {
      failed_ = true;
    }
    buffer_.clear();
  }
  // Whether every line reached standard output.
  bool Done() {
    Flush();
    return !failed_ && std::fflush(stdout) == 0 && !std::ferror(stdout);
  }

 private:
  static constexpr std::size_t kBlock = 256 << 10;
  std::string buffer_;
  bool failed_ = false;
};

// `key` and the array of the strings of `names`; when any of them is not valid UTF-8, also
// `key`_is_bytes: the positions in the array (from 0) of those that are not, each character of
// which is one byte, as JsonWriter::Field says of one string.
void NameArray(platform::JsonWriter& json, const std::string& key,
               const std::vector<std::string>& names) {
  std::vector<std::size_t> bytes;
  json.Key(key).BeginArray();
  for (std::size_t i = 0; i < names.size(); ++i) {
    json.String(names[i]);
    if (!platform::IsUtf8(names[i])) bytes.push_back(i);
  }
  json.EndArray();
  if (bytes.empty()) return;
  json.Key(key + "_is_bytes").BeginArray();
  for (const std::size_t i : bytes) json.Number(static_cast<std::int64_t>(i));
  json.EndArray();
}

void SumsJson(const std::string& package, const std::string& sums, const sum::SumsCheck& check) {
  platform::JsonWriter json;
  json.BeginObject().Field("package", package).Field("sums", sums).Key("malformed").BeginArray();
  for (const sum::SumsCheck::Malformed& line : check.malformed) {
    json.BeginObject().Key("line").Number(line.line).Field("reason", FaultText(line.fault));
    json.EndObject();
  }
  json.EndArray().Key("malformed_lines").Number(check.malformedCount);
  NameArray(json, "differs", check.differs);
  json.Key("missing").BeginArray();
  for (const sum::SumsCheck::Missing& missing : check.missing) {
    json.BeginObject().Key("line").Number(missing.line).Field("name", missing.name);
    json.Key("held").Bool(missing.held).EndObject();
  }
  json.EndArray().Key("unreadable").BeginArray();
  for (const Error& error : check.unreadable) {
    json.BeginObject().Field("name", error.name).Field("message", Describe(error)).EndObject();
  }
  json.EndArray();
  NameArray(json, "unlisted", check.unlisted);
  json.Key("listed").Number(check.listed).Key("matched").Number(check.matched);
  json.EndObject();
  PrintJson(json.text());
}

// {"package", "sums", "error": why}: what --json gives when the package or the sums file
// cannot be read, or the file lists nothing to check.
void FailureJson(const std::string& package, const std::string& sums, const std::string& error) {
  platform::JsonWriter json;
  json.BeginObject().Field("package", package).Field("sums", sums);
  json.Field("error", error).EndObject();
  PrintJson(json.text());
}

}  // namespace

int Sum(const std::string& package, const SumArguments& args) {
  const std::optional<Package> opened = OpenPackage(package);
  if (!opened) return kFailed;
  const SumAlgorithm algorithm =
      args.algorithm == "xxh128" ? SumAlgorithm::kXxh128 : SumAlgorithm::kSha256;
  const glob::Filter compiled(args.filter);
  const bool all = args.filter.patterns.empty() && args.filter.excludes.empty();
  std::vector<sum::SumJob> jobs;
  bool ok = true;
  for (const Entry& entry : opened->Entries()) {
    if (!all && !compiled.Selects(entry.name)) continue;
    // No line of sha256sum's can hold a zero byte: a name with one has no line to be checked by.
    if (entry.name.view().find('\0') != std::string_view::npos) {
      SayOwn(kZeroByteName, platform::Escaped(entry.name).c_str());
      ok = false;
      continue;
    }
    jobs.push_back({&entry, algorithm});
  }
  if (jobs.empty() && ok && !args.filter.patterns.empty()) {
    SayNoMatch(args.filter.patterns);
    return kFailed;
  }
  // The lines end in LF alone on every system, as sha256sum writes them and verify --sums reads
  // them: on Windows standard output would make each a CR LF.
  platform::UseBinaryStandardOutput();
  Output output;
  bool stopped = false;
  sum::SumEach(*opened, jobs, platform::JobsFor(args.jobs),
               [&](std::size_t i, const Result<Digest>& digest) {
                 if (digest) {
                   output.Add(sum::SumsLine(digest.value(), jobs[i].entry->name));
                   return true;
                 }
                 ok = false;
                 if (StoppedBySignal(digest.error())) {
                   stopped = true;
                   return false;
                 }
                 output.Flush();  // the lines before it come first
                 SayOwn(kUnreadable, platform::Escaped(jobs[i].entry->name).c_str());
                 SayReason(digest.error());
                 return true;
               });
  if (!output.Done()) {
    if (!stopped) SayOwn(kWriteFailed, std::strerror(errno));
    return kFailed;
  }
  return StatusOf(ok);
}

int VerifySums(const std::string& package, const SumArguments& args, bool json) {
  const std::string& sums = *args.sumsFile;
  std::optional<Package> opened;
  if (json) {
    // Nothing on standard error with --json: a package that cannot be opened is the document.
    Result<Package> open = Package::Open(package);
    if (!open) {
      if (!StoppedBySignal(open.error())) FailureJson(package, sums, Describe(open.error()));
      return kFailed;
    }
    opened.emplace(std::move(open.value()));
  } else {
    opened = OpenPackage(package);
    if (!opened) return kFailed;
  }
  const Result<sum::SumsCheck> checked =
      sum::CheckSums(*opened, sums, platform::JobsFor(args.jobs));
  if (!checked && json) {
    if (!StoppedBySignal(checked.error())) FailureJson(package, sums, Describe(checked.error()));
    return kFailed;
  }
  if (!checked) {
    if (StoppedBySignal(checked.error())) return kFailed;
    SayOwn(kSumsUnread, sums.c_str());
    SayReason(checked.error());
    return kFailed;
  }
  const sum::SumsCheck& check = checked.value();
  if (check.cancelled) return kFailed;
  // A file of no line at all (a blank line is a malformed one) checks nothing: the file that a
  // failed `tzk sum > FILE` leaves. It passes only a package that holds nothing to check.
  if (check.malformedCount == 0 && check.listed == 0 && !opened->Entries().empty()) {
    if (json) {
      FailureJson(package, sums, "no sums lines in " + sums);
    } else {
      SayOwn(kNoLines, sums.c_str());
    }
    return kFailed;
  }
  const bool ok = check.malformedCount == 0 && check.differs.empty() && check.missing.empty() &&
                  check.unreadable.empty();
  if (json) {
    SumsJson(package, sums, check);
    return StatusOf(ok);
  }
  for (const sum::SumsCheck::Malformed& line : check.malformed) {
    SayOwn(kMalformed, MalformedLine(sums, line).c_str());
  }
  const auto more = check.malformedCount - static_cast<std::int64_t>(check.malformed.size());
  if (more > 0) SayOwn(kMoreMalformed, static_cast<long long>(more), sums.c_str());
  if (check.malformedCount > 0) return kFailed;
  for (const Error& error : check.unreadable) {
    SayOwn(kUnreadable, platform::Escaped(error.name).c_str());
    SayReason(error);
  }
  for (const std::string& name : check.differs) SayOwn(kDiffers, platform::Escaped(name).c_str());
  for (const sum::SumsCheck::Missing& missing : check.missing) {
    SayOwn(missing.held ? kListedMore : kNotInPackage, platform::Escaped(missing.name).c_str());
  }
  for (const std::string& name : check.unlisted) SayOwn(kUnlisted, platform::Escaped(name).c_str());
  platform::Print(kMatched, static_cast<long long>(check.matched),
                  static_cast<long long>(check.listed), package.c_str());
  return StatusOf(ok);
}

}  // namespace tzk::cli
