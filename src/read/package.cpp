// The core's Package: the file held open, its directory, and an index of the names.
#include <tzk/package.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "common/error_from.h"
#include "common/path_name.h"
#include "format/directory.h"
#include "format/format.h"
#include "platform/fs.h"
#include "read/held_file.h"
#include "read/package_state.h"

namespace tzk {

namespace {

Error ErrorOf(ErrorCode code, const std::string& path, const std::string& name = {}) {
  return ErrorFrom(code, Subject::kPackage, path, name);
}

}  // namespace

Package::Package(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here because destroying a unique_ptr to State needs the complete type. A moved-from
// Package has a null state_, which the accessors and lookups dereference unchecked, so it may only
// be assigned to or destroyed.
Package::Package(Package&& other) noexcept = default;
Package& Package::operator=(Package&& other) noexcept = default;
Package::~Package() = default;

Result<Package> Package::Open(const std::filesystem::path& path) try {
  // The platform takes names in the system code page; one without an exact form there would
  // reach another file, or none.
  std::string name;
  if (!NameOfPath(path, &name)) return MakeError(ErrorCode::kInexactName, Subject::kPackage, name);
  return PackageAccess::OpenAt(name);
} catch (const std::bad_alloc&) {
  // The local `name` is out of scope in a function-level handler, so the error carries no name;
  // OpenAt can give one because there it is a parameter.
  return NoMemory(Subject::kPackage, {});
}

Result<Package> PackageAccess::OpenAt(const std::string& name) try {
  Result<format::OpenedFile> opened = format::OpenPackageFile(name, Subject::kPackage);
  if (!opened) return opened.error();
  format::OpenedFile& read = opened.value();
  auto state = std::make_unique<Package::State>();
  state->name = name;
  state->path = PathOfName(name);
  // The size and identity taken along with the handle describe the file as it was opened; ReadAt
  // checks entries against that size, not the current one.
  state->file = std::move(read.file);
  state->id = read.id;
  state->size = read.size;
  state->trailer = read.trailer;
  state->names = std::move(read.names);
  state->entries = std::move(read.entries);
  return Make(std::move(state));
} catch (const std::bad_alloc&) {
  return NoMemory(Subject::kPackage, name);
}

namespace {

// Fills `byName` with entry positions sorted by name. The sort is stable, so entries of equal name
// keep their order and Find's binary search lands on the earliest: names b, a, b give 1, 0, 2, and
// looking up "b" yields entry 0.
void Order(const std::vector<Entry>& entries, std::vector<std::uint32_t>* byName) {
  byName->resize(entries.size());
  for (std::uint32_t i = 0; i < byName->size(); ++i) (*byName)[i] = i;
  std::stable_sort(byName->begin(), byName->end(), [&](std::uint32_t a, std::uint32_t b) {
    return entries[a].name.view() < entries[b].name.view();
  });
}

}  // namespace

const std::filesystem::path& Package::path() const { return state_->path; }

const std::vector<Entry>& Package::Entries() const { return state_->entries; }

const Entry* Package::Find(std::string_view name) const {
  const std::vector<Entry>& entries = state_->entries;
  State::Index& index = *state_->index;
  // The exchange returns the old value, so only the first lookup scans, and a Package asked once
  // never pays for sorting. Relaxed order is enough: the flag only picks a path, while call_once
  // publishes the index.
  if (!index.looked.exchange(true, std::memory_order_relaxed)) {
    const NameMatcher wanted(name);
    for (const Entry& entry : entries) {
      if (wanted(entry.name.view())) return &entry;
    }
    return nullptr;
  }
  try {
    // Threads that arrive during the build wait here and then see the finished order. If Order
    // throws, `built` stays unset.
    std::call_once(index.built, [&] { Order(entries, &index.byName); });
  } catch (const std::bad_alloc&) {
    // No memory for the order: this lookup scans, and a later one tries to order them again.
    const NameMatcher wanted(name);
    for (const Entry& entry : entries) {
      if (wanted(entry.name.view())) return &entry;
    }
    return nullptr;
  }
  const auto first = std::lower_bound(
      index.byName.begin(), index.byName.end(), name,
      [&](std::uint32_t at, std::string_view wanted) { return entries[at].name.view() < wanted; });
  // lower_bound stops at the first name not less than the wanted one, which may be a greater name
  // or the end, hence both tests.
  if (first == index.byName.end() || entries[*first].name.view() != name) return nullptr;
  return &entries[*first];
}

const Entry* Package::At(std::uint64_t offset) const {
  for (const Entry& entry : state_->entries) {
    // The first test keeps the subtraction from wrapping, and comparing the difference avoids a
    // sum that could overflow. With offset 100 and size 10, 109 matches and 110 does not; an empty
    // entry never matches.
    if (entry.offset <= offset && offset - entry.offset < entry.size) return &entry;
  }
  return nullptr;
}

Result<std::size_t> Package::ReadAt(const Entry& entry, std::uint64_t offset, void* buffer,
                                    std::size_t length) const {
  const std::vector<Entry>& entries = state_->entries;
  // Ownership goes by address: a copy of an entry is refused even when its fields are equal.
  const bool ours =
      !entries.empty() && &entry >= entries.data() && &entry < entries.data() + entries.size();
  if (!ours || !format::DataInside(entry.offset, entry.size, state_->size)) {
    return ErrorOf(ErrorCode::kOutOfRange, state_->name, entry.name.str());
  }
  // Reading at or past the end gives zero bytes, not an error, and keeps the subtraction below
  // from wrapping. For size 10, offset 8 and length 5, two bytes are wanted.
  if (offset >= entry.size) return std::size_t{0};
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(length, entry.size - offset));
  std::size_t got = 0;
  if (!state_->file.ReadAt(static_cast<std::int64_t>(entry.offset + offset), buffer, wanted,
                           &got)) {
    return ErrorOf(ErrorCode::kReadError, state_->name, entry.name.str());
  }
  // The file was measured when it was opened: shorter now, it has been cut under the handle.
  if (got != wanted) return ErrorOf(ErrorCode::kReadError, state_->name, entry.name.str());
  return got;
}

Result<std::string> Package::Read(const Entry& entry) const try {
  // Checked before anything is allocated: a size read from the file is not trusted.
  Result<std::size_t> checked = ReadAt(entry, entry.size, nullptr, 0);
  // Asking at offset entry.size runs ReadAt's ownership and range checks, then returns zero before
  // the null buffer is used.
  if (!checked) return checked.error();
  std::string bytes(entry.size, '\0');
  Result<std::size_t> got = ReadAt(entry, 0, bytes.empty() ? nullptr : &bytes[0], bytes.size());
  if (!got) return got.error();
  return bytes;
} catch (const std::bad_alloc&) {
  return NoMemory(Subject::kPackage, state_->name, entry.name.view());
}

}  // namespace tzk

namespace tzk::read {

HeldFile HeldFileOf(const Package& package) {
  const auto& state = PackageAccess::Of(package);
  HeldFile held;
  // Without an open file the handle keeps its default of -1, which callers must test before using
  // it.
  if (state.file.IsOpen()) held.systemHandle = state.file.SystemHandle();
  held.size = state.size;
  held.id = state.id;
  return held;
}

}  // namespace tzk::read
