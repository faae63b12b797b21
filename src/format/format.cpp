#include "format/format.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "common/error_from.h"

namespace tzk::format {

namespace {

void PutInt32(std::int32_t value, unsigned char* out) {
  const auto u = static_cast<std::uint32_t>(value);
  out[0] = static_cast<unsigned char>(u);
  out[1] = static_cast<unsigned char>(u >> 8);
  out[2] = static_cast<unsigned char>(u >> 16);
  out[3] = static_cast<unsigned char>(u >> 24);
}

std::int32_t GetInt32(const unsigned char* in) {
  const std::uint32_t u =
      static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
      (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
  return static_cast<std::int32_t>(u);
}

void AppendInt32(std::int32_t value, std::string* out) {
  unsigned char bytes[4];
  PutInt32(value, bytes);
  out->append(reinterpret_cast<const char*>(bytes), 4);
}

}  // namespace

void EncodeTrailer(const Trailer& trailer, unsigned char out[kTrailerSize]) {
  PutInt32(trailer.resourceCount, out);
  PutInt32(trailer.directoryOffset, out + 4);
  out[8] = trailer.status;
}

Trailer DecodeTrailer(const unsigned char in[kTrailerSize]) {
  Trailer trailer;
  trailer.resourceCount = GetInt32(in);
  trailer.directoryOffset = GetInt32(in + 4);
  trailer.status = in[8];
  return trailer;
}

void AppendRecord(const Entry& entry, std::string* out) {
  AppendInt32(static_cast<std::int32_t>(entry.name.size()), out);
  out->append(entry.name);
  AppendInt32(static_cast<std::int32_t>(entry.offset), out);
  AppendInt32(static_cast<std::int32_t>(entry.size), out);
}

std::int64_t RecordSize(const Entry& entry) {
  return kRecordFixedSize + static_cast<std::int64_t>(entry.name.size());
}

std::int64_t RecordsEnd(const std::vector<Entry>& entries, std::int64_t directoryOffset) {
  std::int64_t end = directoryOffset;
  for (const Entry& entry : entries) end += RecordSize(entry);
  return end;
}

std::int64_t DeadBytes(const std::vector<Entry>& entries, std::int64_t directoryOffset,
                       std::int64_t fileSize) {
  if (fileSize <= 0) return 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> used;  // begin and end, inside the file
  used.reserve(entries.size() + 2);
  auto use = [&](std::int64_t begin, std::int64_t end) {
    begin = std::max<std::int64_t>(begin, 0);
    end = std::min(end, fileSize);
    if (begin < end) used.emplace_back(begin, end);
  };
  for (const Entry& entry : entries) {
    use(entry.offset, static_cast<std::int64_t>(entry.offset) + entry.size);
  }
  use(directoryOffset, RecordsEnd(entries, directoryOffset));
  use(fileSize - kTrailerSize, fileSize);
  std::sort(used.begin(), used.end());
  std::int64_t covered = 0;
  std::int64_t reached = 0;  // the end of the bytes swept so far
  for (const auto& range : used) {
    const std::int64_t begin = std::max(range.first, reached);
    if (range.second > begin) covered += range.second - begin;
    reached = std::max(reached, range.second);
  }
  return fileSize - covered;
}

namespace {

// The record of an entry named `name` at `offset` of `size` bytes, through `out`: straight into
// its buffer where the record fits in it; else through `record`.
bool WriteRecord(platform::BufferedWriter& out, std::string_view name, std::uint32_t offset,
                 std::uint32_t size, std::string* record) {
  const std::size_t length = name.size();
  if (char* at = out.Reserve(length + static_cast<std::size_t>(kRecordFixedSize))) {
    auto* bytes = reinterpret_cast<unsigned char*>(at);
    PutInt32(static_cast<std::int32_t>(length), bytes);
    std::memcpy(bytes + 4, name.data(), length);
    PutInt32(static_cast<std::int32_t>(offset), bytes + 4 + length);
    PutInt32(static_cast<std::int32_t>(size), bytes + 8 + length);
    return true;
  }
  record->clear();
  AppendInt32(static_cast<std::int32_t>(length), record);
  record->append(name);
  AppendInt32(static_cast<std::int32_t>(offset), record);
  AppendInt32(static_cast<std::int32_t>(size), record);
  return out.Write(*record);
}

bool WriteTrailer(platform::BufferedWriter& out, const Trailer& trailer) {
  unsigned char bytes[kTrailerSize];
  EncodeTrailer(trailer, bytes);
  return out.Write(bytes, kTrailerSize);
}

}  // namespace

bool WriteDirectory(platform::BufferedWriter& out, const std::vector<Entry>& entries,
                    const Trailer& trailer) {
  for (const Entry& entry : entries) {
    if (!NameFits(entry.name)) return false;
  }
  std::string record;
  for (const Entry& entry : entries) {
    if (!WriteRecord(out, entry.name, entry.offset, entry.size, &record)) return false;
  }
  return WriteTrailer(out, trailer);
}

bool WriteDirectoryInOrder(platform::BufferedWriter& out, const std::vector<Entry>& entries,
                           const std::vector<Resized>& resized, const Trailer& trailer) {
  std::string record;
  std::uint32_t offset = 0;
  auto next = resized.begin();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    std::uint32_t size = entry.size;
    if (next != resized.end() && next->entry == i) size = (next++)->size;
    if (!NameFits(entry.name) || !WriteRecord(out, entry.name, offset, size, &record)) {
      return false;
    }
    offset += size;
  }
  return WriteTrailer(out, trailer);
}

bool WriteDirectory(platform::File& file, const std::vector<Entry>& entries,
                    const Trailer& trailer) {
  platform::BufferedWriter out(file);
  return WriteDirectory(out, entries, trailer) && out.Flush();
}

namespace {

// Whether a record's name of `nameLength` bytes may be read, with `room` bytes left for it: it
// has a name, no longer than any writer makes, and its record ends before the trailer.
Reason NameLengthFits(std::int32_t nameLength, std::int64_t room) {
  if (nameLength > kMaxNameLength) return Reason::kNameTooLong;
  return nameLength <= 0 || nameLength > room ? Reason::kRecordOutside : Reason::kOk;
}

// The records that lie whole in the reader's buffer, from the `*done`-th of `count` on, each
// checked and handed to `keep(record, nameLength)`; counted in `*done` and consumed. A record
// across the buffer's end is left to the caller. kRecordOutside for a record that cannot be valid.
template <typename Keep>
Reason WalkBuffered(platform::BufferedReader& reader, std::int32_t count, std::int32_t* done,
                    Keep&& keep) {
  const auto* at = reinterpret_cast<const unsigned char*>(reader.data());
  const std::size_t available = reader.available();
  const std::int64_t left = reader.Left();
  std::size_t used = 0;
  std::int32_t i = *done;
  for (; i < count && available - used >= 4; ++i) {
    const std::int32_t nameLength = GetInt32(at + used);
    // No writer makes a record without a name: a file of zeros is no directory.
    const Reason fits =
        NameLengthFits(nameLength, left - static_cast<std::int64_t>(used) - kRecordFixedSize);
    if (fits != Reason::kOk) {
      reader.Consume(used);
      *done = i;
      return fits;
    }
    const std::size_t record = static_cast<std::size_t>(nameLength) + kRecordFixedSize;
    if (record > available - used) break;
    keep(at + used, static_cast<std::size_t>(nameLength));
    used += record;
  }
  reader.Consume(used);
  *done = i;
  return Reason::kOk;
}

// One record across the buffer's end, read field by field, its name into room that
// `reserve(nameLength)` gives (null to pass over it); its offset and size into `numbers`.
template <typename ReserveName>
Reason ReadAcross(platform::BufferedReader& reader, ReserveName&& reserve,
                  unsigned char (&numbers)[8]) {
  if (reader.Left() < kRecordFixedSize) return Reason::kRecordOutside;
  unsigned char field[4];
  if (!reader.Read(field, 4)) return Reason::kIoError;
  const std::int32_t nameLength = GetInt32(field);
  const Reason fits = NameLengthFits(nameLength, reader.Left() - 8);
  if (fits != Reason::kOk) return fits;
  char* bytes = reserve(static_cast<std::size_t>(nameLength));
  const bool read = bytes != nullptr ? reader.Read(bytes, static_cast<std::size_t>(nameLength))
                                     : reader.Skip(nameLength);
  return read && reader.Read(numbers, 8) ? Reason::kOk : Reason::kIoError;
}

// Checks the records as ReadRecords keeps them, without keeping them, and adds up the room their
// names take in an arena: the directory then takes memory once, sized to what the file holds.
Reason CountRecords(platform::BufferedReader& reader, std::int32_t count, std::size_t* nameRoom) {
  std::size_t room = 0;
  std::int32_t done = 0;
  while (done < count) {
    if (!reader.Fill()) return Reason::kIoError;
    const Reason walked = WalkBuffered(
        reader, count, &done,
        [&](const unsigned char*, std::size_t length) { room += NameArena::RoomFor(length); });
    if (walked != Reason::kOk) return walked;
    if (done == count) break;
    unsigned char numbers[8];
    std::size_t length = 0;
    const Reason across = ReadAcross(
        reader,
        [&](std::size_t nameLength) -> char* {
          length = nameLength;
          return nullptr;
        },
        numbers);
    if (across != Reason::kOk) return across;
    room += NameArena::RoomFor(length);
    ++done;
  }
  *nameRoom = room;
  return Reason::kOk;
}

// The records again, checked by CountRecords, each kept as an entry with its name in `names`.
Reason KeepRecords(platform::BufferedReader& reader, std::int32_t count,
                   std::vector<Entry>* entries, NameArena* names) {
  // Negative offsets and sizes are kept as the large unsigned values they read as: such data
  // lies outside every file, and reading it is refused.
  const auto add = [&](const unsigned char* record, std::size_t nameLength) {
    char* bytes = nullptr;
    entries->push_back(Entry{names->Reserve(nameLength, &bytes),
                             static_cast<std::uint32_t>(GetInt32(record + 4 + nameLength)),
                             static_cast<std::uint32_t>(GetInt32(record + 8 + nameLength))});
    std::memcpy(bytes, record + 4, nameLength);
  };
  std::int32_t done = 0;
  while (done < count) {
    if (!reader.Fill()) return Reason::kIoError;
    const Reason walked = WalkBuffered(reader, count, &done, add);
    if (walked != Reason::kOk) return walked;
    if (done == count) break;
    unsigned char numbers[8];
    const Reason across = ReadAcross(
        reader,
        [&](std::size_t nameLength) {
          char* bytes = nullptr;
          entries->push_back(Entry{names->Reserve(nameLength, &bytes), 0, 0});
          return bytes;
        },
        numbers);
    if (across != Reason::kOk) return across;
    entries->back().offset = static_cast<std::uint32_t>(GetInt32(numbers));
    entries->back().size = static_cast<std::uint32_t>(GetInt32(numbers + 4));
    ++done;
  }
  return Reason::kOk;
}

// The records of a directory of `count` records, read from `offset` over `length` bytes through a
// buffer of bounded size. They are read twice: once to check them, then to keep them. Memory
// follows the records the file really holds, never the count its trailer claims: a trailer may
// claim two thousand million records over a sparse file of zeros, and the first record that
// cannot be valid ends the reading before anything is allocated for them.
Reason ReadRecords(platform::File& file, std::int32_t count, std::int64_t offset,
                   std::int64_t length, std::vector<Entry>* entries, NameArena* names) {
  // Large reads; the reader allocates no more than the directory's size.
  platform::BufferedReader reader(file, offset, length, std::size_t{1} << 20);
  std::size_t nameRoom = 0;
  const Reason checked = CountRecords(reader, count, &nameRoom);
  if (checked != Reason::kOk) return checked;
  reader.Reset(offset, length);
  ReserveEntries(entries, static_cast<std::size_t>(count));
  names->Prepare(nameRoom);
  return KeepRecords(reader, count, entries, names);
}

}  // namespace

ReadResult ReadDirectory(platform::File& file, Trailer* trailer, std::vector<Entry>* entries,
                         NameArena* names) {
  entries->clear();
  *trailer = Trailer{};
  ReadResult result;
  if (!file.Size(&result.fileSize)) return {Reason::kIoError, 0};
  const std::int64_t fileSize = result.fileSize;
  auto refused = [&](Reason reason) { return ReadResult{reason, fileSize}; };
  if (fileSize == 0) return result;  // an empty file holds no resources
  if (fileSize < kTrailerSize) return refused(Reason::kTooShort);

  unsigned char bytes[kTrailerSize];
  if (!file.Seek(fileSize - kTrailerSize) || !file.Read(bytes, kTrailerSize)) {
    return refused(Reason::kIoError);
  }
  const Trailer read = DecodeTrailer(bytes);
  const std::int64_t directoryEnd = fileSize - kTrailerSize;
  if (read.resourceCount < 0 || !DataInside(read.directoryOffset, 0, directoryEnd)) {
    return refused(Reason::kTrailerOutside);
  }
  const std::int64_t directoryLength = directoryEnd - read.directoryOffset;
  if (read.resourceCount > directoryLength / kRecordFixedSize) {
    return refused(Reason::kDirectoryOutside);
  }
  std::vector<Entry> loaded;
  NameArena arena;
  const Reason records =
      ReadRecords(file, read.resourceCount, read.directoryOffset, directoryLength, &loaded, &arena);
  if (records != Reason::kOk) return refused(records);
  *trailer = read;
  *entries = std::move(loaded);
  if (names != nullptr) {
    *names = std::move(arena);
  } else {
    for (Entry& entry : *entries) entry.name = Name(entry.name.view());
  }
  return result;
}

Result<OpenedFile> OpenPackageFile(const std::string& path, Subject subject, Unusable unusable) {
  platform::File file;
  if (!file.Open(path, platform::File::Mode::kRead)) {
    return ErrorFrom(ErrorCode::kOpenError, subject, path);
  }
  return ReadPackageFile(std::move(file), path, subject, unusable);
}

Result<OpenedFile> ReadPackageFile(platform::File file, const std::string& path, Subject subject,
                                   Unusable unusable) try {
  OpenedFile opened;
  opened.file = std::move(file);
  const ReadResult read =
      ReadDirectory(opened.file, &opened.trailer, &opened.entries, &opened.names);
  if (read.reason == Reason::kIoError) return ErrorFrom(ErrorCode::kReadError, subject, path);
  if (read.reason != Reason::kOk) return MakeError(ErrorCode::kNotAPackage, subject, path);
  if (opened.trailer.status == kStatusUnusable) {
    if (unusable == Unusable::kRefuse) return MakeError(ErrorCode::kNotAPackage, subject, path);
    opened.reason = Reason::kUnusable;
  }
  opened.size = read.fileSize;
  if (!opened.file.Id(&opened.id)) return ErrorFrom(ErrorCode::kReadError, subject, path);
  return opened;
} catch (const std::bad_alloc&) {
  // A directory larger than the memory to be had: what was read of it is gone, the file closed.
  return NoMemory(subject, path);
}

}  // namespace tzk::format
