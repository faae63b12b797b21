// The tzk core: packages opened for reading, with errors returned as values and nothing printed.
//
//   #include <tzk/tzk.h>
//
//   tzk::Result<tzk::Package> opened = tzk::Package::Open("game.tzk");
//   if (!opened) return report(opened.error());
//   const tzk::Package& package = opened.value();
//   if (const tzk::Entry* entry = package.Find("sounds/door.wav")) {
//     tzk::Result<std::string> bytes = package.Read(*entry);
//   }
//
// A Package holds its file open for its whole life and reads only from it: another file taking
// the package's path meanwhile changes nothing of what it reads. ReadAt may be called from
// several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tzk {

// Why an operation failed.
enum class ErrorCode {
  kNotFound,     // the file, or a directory on its path, does not exist
  kNotAPackage,  // the trailer or directory does not fit the file, or it is marked unusable
  kReadError,    // the file could not be read
  kOutOfRange,   // the entry's data lies outside the file, or the entry is not this package's
  kCancelled,    // cancelling was asked for (<tzk/platform/cancel.h>)
  kOther,
};

struct Error {
  ErrorCode code = ErrorCode::kOther;
  std::string path;  // the file it concerns
  std::string name;  // the resource, where there is one
  // What the system said, where it said anything (errno or GetLastError, and its text).
  int systemCode = 0;
  std::string systemText;
};

// A value, or the Error that kept it from being made.
template <typename T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT: implicit on purpose
  Result(Error error) : state_(std::move(error)) {}  // NOLINT: implicit on purpose
  explicit operator bool() const { return state_.index() == 0; }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// One resource: its name (a path with "/" between components, as stored), and where its bytes lie
// in the package.
struct Entry {
  std::string name;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

class Package {
 public:
  // Opens the package at `path` and reads its directory.
  static Result<Package> Open(const std::filesystem::path& path);

  Package(Package&& other) noexcept;
  Package& operator=(Package&& other) noexcept;
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;
  ~Package();

  const std::filesystem::path& path() const;
  // Every resource, in directory order.
  const std::vector<Entry>& Entries() const;
  // The first resource named exactly `name`, byte for byte; null when there is none. O(log n).
  const Entry* Find(std::string_view name) const;
  // The first resource, in directory order, whose data covers `offset`; null when none does.
  const Entry* At(std::uint64_t offset) const;

  // The bytes of `entry`, one of this package's entries.
  Result<std::string> Read(const Entry& entry) const;
  // Up to `length` bytes of `entry` from `offset` within it into `buffer`: how many were read,
  // fewer only at the end of the entry (0 from its end on). Safe from several threads at once.
  Result<std::size_t> ReadAt(const Entry& entry, std::uint64_t offset, void* buffer,
                             std::size_t length) const;

 private:
  struct State;
  explicit Package(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tzk
