// tzk diff: two packages compared by name, and by the bytes each name holds.
#include <tzk/platform/output.h>
#include <tzk/tzk.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "driver/commands.h"
#include "driver/progress.h"
#include "platform/json.h"

namespace tzk::cli {

namespace {

// Read in turn from both packages: no resource is ever held whole.
constexpr std::size_t kChunk = 64 * 1024;

enum class Change { kAdded, kRemoved, kChanged };

struct Difference {
  std::string name;
  Change change;
};

// The entries of each name, in entry order; names in the order of their bytes.
using ByName = std::map<std::string, std::vector<const Entry*>>;

ByName EntriesByName(const Package& package) {
  ByName byName;
  for (const Entry& entry : package.Entries()) byName[entry.name.str()].push_back(&entry);
  return byName;
}

// The two packages being compared, with the buffers their bytes are read into.
struct Sides {
  const Package& a;
  const Package& b;
  const std::string& pathA;
  const std::string& pathB;
  std::vector<char> bufferA = std::vector<char>(kChunk);
  std::vector<char> bufferB = std::vector<char>(kChunk);
};

void SayUnreadable(const Error& error, const std::string& path) {
  if (StoppedBySignal(error)) return;
  SayOwn("tzk: could not read %s from %s\n", platform::Escaped(error.name).c_str(),
         platform::Escaped(path).c_str());
  SayReason(error);
}

// Whether `a` and `b` hold the same bytes; nullopt, said, when either cannot be read.
std::optional<bool> SameBytes(Sides& sides, const Entry& a, const Entry& b) {
  if (a.size != b.size) return false;
  // Read once at least: the read of two empty resources checks where their data lies, whose
  // offsets may lie outside their files all the same.
  for (std::uint64_t at = 0; at == 0 || at < a.size; at += kChunk) {
    const Result<std::size_t> gotA = sides.a.ReadAt(a, at, sides.bufferA.data(), kChunk);
    if (!gotA) {
      SayUnreadable(gotA.error(), sides.pathA);
      return std::nullopt;
    }
    const Result<std::size_t> gotB = sides.b.ReadAt(b, at, sides.bufferB.data(), kChunk);
    if (!gotB) {
      SayUnreadable(gotB.error(), sides.pathB);
      return std::nullopt;
    }
    // Of equal sizes, each read is as long as the other.
    if (gotA.value() != gotB.value() ||
        !std::equal(sides.bufferA.begin(), sides.bufferA.begin() + gotA.value(),
                    sides.bufferB.begin())) {
      return false;
    }
  }
  return true;
}

// Whether the entries of one name hold the same: the k-th of A against the k-th of B, so
// a different count of them differs.
std::optional<bool> SameEntries(Sides& sides, const std::vector<const Entry*>& a,
                                const std::vector<const Entry*>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::optional<bool> same = SameBytes(sides, *a[k], *b[k]);
    if (!same || !*same) return same;
  }
  return true;
}

// Every name that differs, in the order of its bytes; nullopt when a read failed.
std::optional<std::vector<Difference>> Differences(Sides& sides) {
  const ByName a = EntriesByName(sides.a);
  const ByName b = EntriesByName(sides.b);
  std::vector<Difference> differences;
  auto inA = a.begin();
  auto inB = b.begin();
  while (inA != a.end() || inB != b.end()) {
    if (inB == b.end() || (inA != a.end() && inA->first < inB->first)) {
      differences.push_back({inA->first, Change::kRemoved});
      ++inA;
    } else if (inA == a.end() || inB->first < inA->first) {
      differences.push_back({inB->first, Change::kAdded});
      ++inB;
    } else {
      const std::optional<bool> same = SameEntries(sides, inA->second, inB->second);
      if (!same) return std::nullopt;
      if (!*same) differences.push_back({inA->first, Change::kChanged});
      ++inA;
      ++inB;
    }
  }
  return differences;
}

void PrintDifferencesJson(const std::string& a, const std::string& b,
                          const std::vector<Difference>& differences) {
  platform::JsonWriter json;
  json.BeginObject().Field("a", a).Field("b", b);
  json.Key("same").Bool(differences.empty()).Key("differences").BeginArray();
  for (const Difference& difference : differences) {
    const char* change = difference.change == Change::kAdded     ? "added"
                         : difference.change == Change::kRemoved ? "removed"
                                                                 : "changed";
    json.BeginObject().Field("name", difference.name).Key("change").String(change);
    json.EndObject();
  }
  json.EndArray().EndObject();
  PrintJson(json.text());
}

}  // namespace

int Diff(const std::string& a, const std::string& b, bool json, bool raw) {
  const std::optional<Package> openedA = OpenPackage(a);
  if (!openedA) return kTrouble;
  const std::optional<Package> openedB = OpenPackage(b);
  if (!openedB) return kTrouble;
  Sides sides{*openedA, *openedB, a, b};
  const std::optional<std::vector<Difference>> differences = Differences(sides);
  if (!differences) return kTrouble;
  if (json) {
    PrintDifferencesJson(a, b, *differences);
  } else {
    for (const Difference& difference : *differences) {
      const char* mark = difference.change == Change::kAdded     ? "+ "
                         : difference.change == Change::kRemoved ? "- "
                                                                 : "~ ";
      PrintBytes(mark + (raw ? difference.name : platform::Escaped(difference.name)), true);
    }
  }
  return differences->empty() ? kSucceeded : kFailed;
}

}  // namespace tzk::cli
