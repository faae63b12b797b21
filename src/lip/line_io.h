// Lines of a lip file as raw bytes, found through a window of fixed size.
//
// A line is a run of bytes up to and including its line end: "\r\n", a "\n" or a "\r" alone,
// whichever comes first, so that files written with any of them, or with a mix, read alike (the
// last line of a file may lack one). It may hold zero bytes. A line is never held whole: the
// scanner tells where it lies and where the keys the lip fields are known by stand in it, and
// the few bytes a field needs are read on their own, so that the memory used depends neither on
// the size of the file nor on the length of a line.
#pragma once

#include <tzk/contents.h>
#include <tzk/lip.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/buffered.h"
#include "platform/fs.h"

namespace tzk::lip {

// Where a scan reads from: a file, or a Source of the core's API (bytes in memory, a resource).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::int64_t Size() const = 0;
  // Up to `size` bytes at `offset`, which is below Size(), into `buffer`: how many into `*got`,
  // at least one. False when reading failed, or the bytes are no longer there; Failure() then
  // says why, as it was known right after the failing call.
  virtual bool ReadAt(std::int64_t offset, char* buffer, std::size_t size, std::size_t* got) = 0;
  virtual Error Failure() const = 0;
};

// An open file, its size as it was when the source was made.
class FileSource : public ByteSource {
 public:
  // `subject` and `path` name the file in a Failure.
  FileSource(platform::File& file, Subject subject, std::string path)
      : file_(file), subject_(subject), path_(std::move(path)) {}
  // Learns the size of the file. False when it cannot: Failure() says why.
  bool Start();

  std::int64_t Size() const override { return size_; }
  bool ReadAt(std::int64_t offset, char* buffer, std::size_t size, std::size_t* got) override;
  Error Failure() const override;

 private:
  platform::File& file_;
  Subject subject_;
  std::string path_;
  std::int64_t size_ = 0;
  std::optional<Error> failure_;
};

// A lip::Source of the core's API (<tzk/lip.h>).
class ApiSource : public ByteSource {
 public:
  explicit ApiSource(const Source& source) : source_(source) {}
  std::int64_t Size() const override { return source_.size; }
  bool ReadAt(std::int64_t offset, char* buffer, std::size_t size, std::size_t* got) override;
  Error Failure() const override;

 private:
  const Source& source_;
  std::optional<Error> failure_;
};

// Where an edit writes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const char* data, std::size_t size) = 0;
};

// A file opened for writing, through a buffer of fixed size. Flush() before the file is
// committed.
class FileSink : public ByteSink {
 public:
  explicit FileSink(platform::File& file);
  bool Write(const char* data, std::size_t size) override { return out_.Write(data, size); }
  bool Flush() { return out_.Flush(); }

 private:
  platform::BufferedWriter out_;
};

// The sink of Contents being written (<tzk/contents.h>).
class ContentWriter : public ByteSink {
 public:
  explicit ContentWriter(const ContentSink& sink) : sink_(sink) {}
  bool Write(const char* data, std::size_t size) override { return sink_(data, size); }

 private:
  const ContentSink& sink_;
};

// What a pass of an edit over a source to a sink came to.
enum class SourceEdit {
  kWritten,      // whole
  kChanged,      // the source no longer holds what the edit was made for
  kReadFailed,   // the source's Failure() says why
  kWriteFailed,  // the sink refused, and knows why
};

// The Contents of `size` bytes that `edit` makes of `source`, passing over it anew each time
// they are written. They fail with the source's Error when it cannot be read, kChanged
// (Subject::kLipFile) when it no longer holds what it held, kWriteError when the sink refused (the
// rewrite fails with the sink's own), kNoMemory when the pass cannot have the memory it needs.
Contents EditedContents(const Source& source, std::int64_t size,
                        std::function<SourceEdit(ByteSource& from, ByteSink& to)> edit);

// The keys a line is known by. Each has a first byte that appears nowhere else in it, which
// lets a search that stops at the end of a window go on in the next one without looking back.
enum class Key { kPlainText, kPhrase, kSpeaker, kBrace };
inline constexpr int kKeyCount = 4;
inline constexpr const char* kSpeakerKey = "speaker_name ";

// Where one line lies in the source, as offsets.
struct Line {
  std::int64_t start = 0;     // its first byte
  std::int64_t end = 0;       // its line end's first byte, or the end of the source
  std::int64_t next = 0;      // the byte after its line end: where the next line starts
  std::int64_t valueEnd = 0;  // `end` less the spaces right before it
  std::int64_t firstSpace = -1;
  std::int64_t keyAt[kKeyCount] = {-1, -1, -1, -1};  // the first of each key in [start, end)

  bool Has(Key key) const { return At(key) >= 0; }
  std::int64_t At(Key key) const { return keyAt[static_cast<int>(key)]; }
};

// Reads a source line by line from its start, through a window of fixed size.
class LineScanner {
 public:
  enum class Result { kLine, kEnd, kError };

  explicit LineScanner(ByteSource& source);

  // The line from Position() on. kEnd at the end of the source; kError when a read failed
  // (the source's Failure() says why).
  Result Next(Line* line);
  // The next line starts at `position`, at most Size().
  void MoveTo(std::int64_t position) { position_ = position; }
  std::int64_t Position() const { return position_; }
  std::int64_t Size() const { return source_.Size(); }

  // The bytes [from, to) of the source into `out`, which the caller keeps short (a value, a
  // count's digits).
  bool Read(std::int64_t from, std::int64_t to, std::string* out);
  // The bytes [from, to) of the source to `sink`, a window at a time. False when reading or
  // writing failed; `*writeFailed` says which.
  bool CopyTo(std::int64_t from, std::int64_t to, ByteSink& sink, bool* writeFailed);

 private:
  // Whether the window holds the byte at `offset`.
  bool Holds(std::int64_t offset) const {
    return offset >= windowAt_ && offset < windowAt_ + static_cast<std::int64_t>(windowLength_);
  }
  // Fills the window from `offset` on, as far as it and the source go.
  bool FillAt(std::int64_t offset);

  ByteSource& source_;
  std::vector<char> window_;
  std::int64_t windowAt_ = 0;  // the offset of window_[0]
  std::size_t windowLength_ = 0;
  std::int64_t position_ = 0;
};

// What an edit writes: ranges of the source kept as they are and bytes of its own, in order.
// Ranges that follow each other are copied as one. Counting, it writes nothing and only adds up
// how many bytes the edit makes.
class EditOutput {
 public:
  enum class Status { kOk, kReadFailed, kWriteFailed };

  // Writes to `sink`; without one, counts.
  EditOutput(LineScanner& lines, ByteSink* sink) : lines_(lines), sink_(sink) {}

  Status Keep(std::int64_t from, std::int64_t to);
  Status Put(std::string_view bytes);
  // Copies the range that waits.
  Status Finish();
  std::int64_t Written() const { return written_; }

 private:
  LineScanner& lines_;
  ByteSink* sink_;
  std::int64_t keepFrom_ = 0;  // [keepFrom_, keepTo_) waits to be copied
  std::int64_t keepTo_ = 0;
  std::int64_t written_ = 0;
};

}  // namespace tzk::lip
