// Bytes as a package: open it, look every name and some offsets up, extract every entry with its
// structure and flat, verify it; open it with the core too, read every entry whole and by range,
// and extract a few. Nothing may crash, nothing may be written outside the
// destination, and what verify calls whole must open.
#include <tzk/package/ostrane_tzk.h>
#include <tzk/package/verify.h>
#include <tzk/tzk.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "mount/tree.h"

namespace {
// Enough to reach every kind of record without spending each input on thousands of files.
constexpr int kMaxExtracted = 64;
// The tree a mount serves of the same entries: every file it serves has its data inside the
// file, every child of a folder is found by its name there, and no folder holds a name twice.
void CheckMountTree(const tzk::Package& package, std::size_t size) {
  const auto& entries = package.Entries();
  const tzk::mount::Tree tree = tzk::mount::Tree::Build(entries, static_cast<std::int64_t>(size));
  for (std::uint32_t i = 0; i < tree.size(); ++i) {
    const tzk::mount::Node& node = tree.node(i);
    if (!node.directory) {
      const tzk::Entry& entry = entries.at(node.entry);
      if (std::uint64_t{entry.offset} + entry.size > size) {
        tzk::fuzz::Fail("the mount serves data outside the file");
      }
      continue;
    }
    for (std::size_t k = 0; k < node.children.size(); ++k) {
      const std::string& name = tree.node(node.children[k]).name;
      if (name.empty() || tree.Lookup(i, name) != node.children[k]) {
        tzk::fuzz::Fail("a child of a mounted folder is not found by its name");
      }
    }
  }
  (void)tzk::mount::DescribeHidden(tree, entries);
}

// The core's Package over the same bytes: what it reads lies inside the file and is as long as
// the entry says, and looking a loaded name up finds an entry of that name.
void CheckCore(std::size_t size) {
  tzk::Result<tzk::Package> opened = tzk::Package::Open("pkg.tzk");
  if (!opened) return;
  const tzk::Package& package = opened.value();
  CheckMountTree(package, size);
  int extracted = 0;
  for (const tzk::Entry& entry : package.Entries()) {
    const tzk::Entry* found = package.Find(entry.name);
    if (found == nullptr || found->name != entry.name)
      tzk::fuzz::Fail("a loaded name is not found");
    package.At(entry.offset);
    const tzk::Result<std::string> bytes = package.Read(entry);
    if (bytes &&
        (bytes.value().size() != entry.size || std::uint64_t{entry.offset} + entry.size > size)) {
      tzk::fuzz::Fail("a read is not the entry's bytes");
    }
    char buffer[16];
    const tzk::Result<std::size_t> got =
        package.ReadAt(entry, entry.size / 2, buffer, sizeof buffer);
    if (got && got.value() > sizeof buffer) tzk::fuzz::Fail("a range read overran its buffer");
    if (extracted++ < 8) {
      tzk::ExtractOptions options;
      options.destination = "out";
      (void)tzk::Extract(package, entry, options);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tzk::fuzz::Scratch scratch;
  scratch.BeginInput();
  tzk::fuzz::WriteBytes("pkg.tzk", data, size);
  std::filesystem::create_directory("out");

  OstraneTzk package;
  if (package.Open("pkg.tzk")) {
    const int count = package.GetResourceCount();
    if (count < 0 || static_cast<std::size_t>(count) != package.GetEntries().size()) {
      tzk::fuzz::Fail("count differs from the entries loaded");
    }
    for (const TzkEntry& entry : package.GetEntries()) {
      if (!package.HasResource(entry.name.c_str()) && entry.name.find('\0') == std::string::npos) {
        tzk::fuzz::Fail("a loaded name is not found");
      }
      const std::int64_t last = std::int64_t{entry.offset} + entry.size - 1;
      package.GetResourceNameAtOffset(entry.offset);
      if (last >= INT32_MIN && last <= INT32_MAX) {
        package.GetResourceNameAtOffset(static_cast<int>(last));
      }
    }
    package.GetResourceNameAtOffset(-1);
    for (int i = 0; i < count && i < kMaxExtracted; ++i) {
      package.ExtractResource(i, "out", false, nullptr);
      package.ExtractResource(i, "out", true, nullptr);
    }
    package.ExtractMatching("a", "out", false, nullptr, false);
  } else if (package.IsOpen()) {
    tzk::fuzz::Fail("a refused package left the object open");
  }
  CheckCore(size);
  const std::vector<tzk::verify::Report> reports = tzk::verify::Check("pkg.tzk");
  if (tzk::verify::IsWhole(reports) && size > 0 && !package.Open("pkg.tzk")) {
    bool unusable = false;
    for (const auto& report : reports) {
      unusable = unusable || report.kind == tzk::verify::Report::Kind::kUnusable;
    }
    if (!unusable) tzk::fuzz::Fail("verify calls a package whole that Open refuses");
  }
  scratch.Check({"pkg.tzk", "out"});
  if (std::string(tzk::fuzz::ReadBytes("pkg.tzk")) !=
      std::string(reinterpret_cast<const char*>(data), size)) {
    tzk::fuzz::Fail("the package changed");
  }
  scratch.EndInput();
  return 0;
}
