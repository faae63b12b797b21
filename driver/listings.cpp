// What list and verify show for scripts and people beyond their plain lines: the JSON documents
// of `list --json` and `verify --json`, and the sizes of `list --long --human`.
#include <tzk/tzk.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/commands.h"
#include "faces/lines.h"
#include "platform/json.h"

namespace tzk::cli {

namespace {

// Whether a problem of verify concerns one entry, whose name is then given.
bool ConcernsEntry(ErrorCode code) {
  switch (code) {
    case ErrorCode::kOutOfRange:
    case ErrorCode::kOverlap:
    case ErrorCode::kUnsafeName:
    case ErrorCode::kNotPortable:
    case ErrorCode::kCaseOnly:
    case ErrorCode::kDuplicateName:
      return true;
    default:
      return false;
  }
}

}  // namespace

void PrintJson(const std::string& document) {
  std::fwrite(document.data(), 1, document.size(), stdout);
  std::fputc('\n', stdout);
}

void ListJson(const std::string& package, const std::vector<const Entry*>& entries) {
  platform::JsonWriter json;
  json.BeginObject().Field("package", package).Key("resources").BeginArray();
  std::int64_t bytes = 0;
  for (const Entry* entry : entries) {
    // As the long listing shows them: the stored 32-bit signed numbers.
    const auto size = static_cast<std::int32_t>(entry->size);
    json.BeginObject().Field("name", entry->name);
    json.Key("offset").Number(static_cast<std::int32_t>(entry->offset)).Key("size").Number(size);
    json.EndObject();
    bytes += size;
  }
  json.EndArray().Key("total_bytes").Number(bytes).EndObject();
  PrintJson(json.text());
}

std::string HumanSize(std::int64_t bytes) {
  constexpr std::int64_t kUnit = 1024;
  if (bytes < kUnit) return std::to_string(bytes);
  static const char kUnits[] = {'K', 'M', 'G'};
  std::size_t unit = 0;
  std::int64_t scale = kUnit;
  while (unit + 1 < sizeof kUnits && bytes >= scale * kUnit) {
    ++unit;
    scale *= kUnit;
  }
  // Rounded up, as ls does: to tenths while that stays below 10, else to a whole number, which
  // at 1024 is 1.0 of the next unit.
  const std::int64_t tenths = (bytes * 10 + scale - 1) / scale;
  if (tenths < 100) {
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + kUnits[unit];
  }
  const std::int64_t whole = (bytes + scale - 1) / scale;
  if (whole == kUnit && unit + 1 < sizeof kUnits) return std::string("1.0") + kUnits[unit + 1];
  return std::to_string(whole) + kUnits[unit];
}

void VerifyJson(const std::string& package, const std::vector<Problem>& problems) {
  platform::JsonWriter json;
  json.BeginObject().Field("package", package).Key("problems").BeginArray();
  std::int64_t counted = 0;
  for (const Problem& problem : problems) {
    // The kind as scripts match it: the code's name.
    json.BeginObject().Key("kind").String(CodeName(problem.code)).Key("note").Bool(IsNote(problem));
    if (ConcernsEntry(problem.code)) json.Field("name", problem.name);
    if (problem.code == ErrorCode::kDeadBytes) json.Key("bytes").Number(problem.bytes);
    json.Field("message", lines::ProblemLine(problem)).EndObject();
    if (!IsNote(problem)) ++counted;
  }
  json.EndArray().Key("counted").Number(counted).EndObject();
  PrintJson(json.text());
}

}  // namespace tzk::cli
