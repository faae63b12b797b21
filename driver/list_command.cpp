// tzk list: the names of the resources a filter selects, as lines, zero-ended, in the long form
// with their offsets and sizes, or as one JSON document.
#include <tzk/extract.h>
#include <tzk/platform/output.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/commands.h"
#include "driver/excludes.h"
#include "driver/progress.h"
#include "platform/json.h"

namespace tzk::cli {

namespace {

constexpr const char* kZeroByteName = "tzk: name holds a zero byte, left out of the listing: %s\n";

// Lines to standard output through one buffer, written a large block at a time: a listing of a
// million names makes no string of its own per name, and escapes only those that need it.
class Lines {
 public:
  Lines() : buffer_(new char[kBlock]) {}
  ~Lines() { Flush(); }
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;

  void Add(std::string_view text) {
    if (text.size() > kBlock - used_) {
      Flush();
      if (text.size() > kBlock) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return;
      }
    }
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
  }
  // `bytes` and a line end; a control byte as \xNN unless `raw`, as PrintBytes writes it.
  void AddLine(std::string_view bytes, bool raw) {
    if (raw || !platform::HasControlByte(bytes)) {
      Add(bytes);
    } else {
      Add(platform::Escaped(bytes));
    }
    Add("\n");
  }
  void Flush() {
    if (used_ > 0) std::fwrite(buffer_.get(), 1, used_, stdout);
    used_ = 0;
  }

 private:
  static constexpr std::size_t kBlock = 256 << 10;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

// One entry's line of `tzk list`.
void ListLine(Lines& lines, const Entry& entry, const ListForm& form) {
  // As stored: 32-bit signed numbers, whatever a damaged directory holds.
  const auto offset = static_cast<std::int32_t>(entry.offset);
  const auto size = static_cast<std::int32_t>(entry.size);
  if (form.longForm) {
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "%d\t", static_cast<int>(offset));
    lines.Add(numbers);
    lines.Add(form.human ? HumanSize(size) : std::to_string(size));
    lines.Add("\t");
  }
  if (form.null) {
    lines.Add(entry.name);
    lines.Add(std::string_view("\0", 1));
  } else {
    lines.AddLine(entry.name, form.raw);
  }
}

}  // namespace

int List(const std::string& package, const NameFilter& filter, const ListForm& form) {
  const std::optional<Package> opened = OpenPackage(package);
  if (!opened) return kFailed;
  if (form.json) {
    const std::vector<const Entry*> shown = Choose(*opened, filter);
    if (shown.empty() && !filter.patterns.empty()) {
      SayNoMatch(filter.patterns);
      return kFailed;
    }
    ListJson(package, shown);
    return kSucceeded;
  }
  // Straight from the entries, as FindMatching would choose them: nothing is printed before it
  // is known that something matches, as the first match is printed.
  Selection selection(filter);
  const bool all = filter.patterns.empty() && filter.excludes.empty();
  Lines lines;
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  bool leftOut = false;
  for (const Entry& entry : opened->Entries()) {
    if (!all && !selection.Takes(entry.name)) continue;
    ++count;
    bytes += static_cast<std::int32_t>(entry.size);
    if (form.null && entry.name.view().find('\0') != std::string_view::npos) {
      SayOwn(kZeroByteName, platform::Escaped(entry.name).c_str());
      leftOut = true;
      continue;
    }
    ListLine(lines, entry, form);
  }
  selection.SayUnused();
  if (count == 0 && !filter.patterns.empty()) {
    SayNoMatch(filter.patterns);
    return kFailed;
  }
  if (form.longForm) {
    const std::string total = "total " + Counted(count, "resource") + ", " +
                              (form.human ? HumanSize(bytes) : Counted(bytes, "byte"));
    lines.AddLine(total, false);
  }
  return StatusOf(!leftOut);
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

}  // namespace tzk::cli
