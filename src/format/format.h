// The tzk package file, as it lies on disk.
//
// All integers are 32-bit signed little-endian. A package is, with no header and no gaps:
//
//   data area   from offset 0: the bytes of the resources, back to back
//   directory   from directoryOffset: per resource nameLength, name (no terminator),
//               offset, size
//   trailer     the last 9 bytes: resourceCount, directoryOffset, status (one byte)
//
// A name is 1 to kMaxNameLength (65,536) bytes. No writer makes a longer one, and a record that
// claims one makes the package unusable: it is refused as any record that does not fit is.
//
// Readers find everything from the end. Nothing read from a file is trusted: every count,
// offset and length is checked against the file before it is used.
#pragma once

#include <tzk/package.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/directory.h"
#include "platform/buffered.h"
#include "platform/fs.h"

namespace tzk::format {

constexpr std::int64_t kTrailerSize = 9;
constexpr std::int64_t kRecordFixedSize = 12;  // nameLength, offset and size
constexpr std::int64_t kMaxOffset = 2147483647;
// The longest name a record holds, in bytes. No real name comes near it (paths on Windows are far
// shorter, and the mount hides names over 4,095 bytes), and it keeps a record small: a reader
// allocates nothing for a record before its name length has passed this, so that a file cannot
// make it ask for gigabytes of memory by claiming a name as long as the file.
constexpr std::int64_t kMaxNameLength = std::int64_t{64} << 10;
// The status byte of a package that must not be used; the tools write 0.
constexpr std::uint8_t kStatusUnusable = 1;

// The 9 bytes that end every package.
struct Trailer {
  std::int32_t resourceCount = 0;
  std::int32_t directoryOffset = 0;
  std::uint8_t status = 0;
};

void EncodeTrailer(const Trailer& trailer, unsigned char out[kTrailerSize]);
Trailer DecodeTrailer(const unsigned char in[kTrailerSize]);
void AppendRecord(const Entry& entry, std::string* out);
// The bytes of one directory record.
std::int64_t RecordSize(const Entry& entry);

// Whether `size` bytes at `offset` lie inside a file of `fileSize` bytes, compared in 64 bits so
// that no offset or size read from a file can wrap round.
// Inline: a rewrite asks it of each of a million entries.
inline bool DataInside(std::int64_t offset, std::int64_t size, std::int64_t fileSize) {
  return offset >= 0 && size >= 0 && offset <= fileSize && size <= fileSize - offset;
}

// Where the records of `entries` end, written from `directoryOffset` on.
std::int64_t RecordsEnd(const std::vector<Entry>& entries, std::int64_t directoryOffset);
// The dead bytes of a file of `fileSize` bytes holding `entries` and their records from
// `directoryOffset` on: those that no entry's data, no record and not the trailer covers, each
// counted once.
std::int64_t DeadBytes(const std::vector<Entry>& entries, std::int64_t directoryOffset,
                       std::int64_t fileSize);

// Whether `name` may be stored in a record: no longer than kMaxNameLength.
inline bool NameFits(std::string_view name) {
  return static_cast<std::int64_t>(name.size()) <= kMaxNameLength;
}

// Writes the directory records of `entries`, then `trailer`, at the file's current position.
// False, writing nothing, when a name does not fit (NameFits): the package would not open.
bool WriteDirectory(platform::File& file, const std::vector<Entry>& entries,
                    const Trailer& trailer);
// The same through `out`, after what it holds already; what it leaves buffered, the trailer at
// least, waits for its Flush.
bool WriteDirectory(platform::BufferedWriter& out, const std::vector<Entry>& entries,
                    const Trailer& trailer);
// An entry whose size a rewrite changes, and its new size.
struct Resized {
  std::size_t entry = 0;
  std::uint32_t size = 0;
};
// The directory a rewrite writes when it keeps every one of `entries` in order under its own
// name, then `trailer`, through `out`: each entry right after the one before from offset 0 on,
// of its own size but for those `resized` lists (in entry order). No copy of the entries is
// made. False when a name does not fit (NameFits) or a write fails, part of the records written
// perhaps: the caller's output is then not to be kept.
bool WriteDirectoryInOrder(platform::BufferedWriter& out, const std::vector<Entry>& entries,
                           const std::vector<Resized>& resized, const Trailer& trailer);

// What the directory reader made of a file: kOk, or why it refused it.
enum class Reason {
  kOk,
  kIoError,           // the file could not be read
  kTooShort,          // not empty, yet shorter than a trailer
  kTrailerOutside,    // the trailer's count is negative or its directory lies outside the file
  kDirectoryOutside,  // the count claims more records than the directory has room for
  kRecordOutside,     // a record runs past the trailer, or has no name
  kNameTooLong,       // a record's name is longer than kMaxNameLength
  kUnusable,          // whole, but its status marks it as not to be used (OpenPackageFile)
};

struct ReadResult {
  Reason reason = Reason::kOk;
  std::int64_t fileSize = 0;  // as measured before the trailer was read, once it could be
};

// Reads the trailer and the directory of the package open in `file`. An empty file is a package
// without resources. On kOk every record lies inside the directory, which lies inside the file;
// the data the records point at is not examined (DataInside is the one check for it). Where the
// file's position is left is not said: whoever reads on through it seeks first. The names go to
// `names`, which the entries borrow them from: it must outlive them. Without it, each entry
// owns its name.
ReadResult ReadDirectory(platform::File& file, Trailer* trailer, std::vector<Entry>* entries,
                         NameArena* names = nullptr);

// A package file open for reading, with its directory read and checked, and what it is.
struct OpenedFile {
  platform::File file;
  Trailer trailer;
  NameArena names;  // what `entries` borrow their names from: moved with them, or copied out
  std::vector<Entry> entries;
  std::int64_t size = 0;
  platform::FileId id;
  Reason reason = Reason::kOk;  // kOk, or kUnusable when that was accepted
};

enum class Unusable { kRefuse, kAccept };

// Opens the package at `path` and reads its directory: the one way every reader of a package
// starts. Fails, `subject` in the Error, with
//   kOpenError (kNotFound)   the file cannot be opened
//   kReadError (kCancelled)  it cannot be read, or its identity learnt
//   kNotAPackage             the reader refuses it, or it is marked unusable and `unusable` is
//                            kRefuse
//   kNoMemory                the directory does not fit in the memory to be had
Result<OpenedFile> OpenPackageFile(const std::string& path, Subject subject,
                                   Unusable unusable = Unusable::kRefuse);
// The same for a file opened already, as `path`; the file is in OpenedFile::file afterwards, and
// lost with the Error.
Result<OpenedFile> ReadPackageFile(platform::File file, const std::string& path, Subject subject,
                                   Unusable unusable = Unusable::kRefuse);

}  // namespace tzk::format
