#include "lip/line_io.h"

#include <algorithm>
#include <cstring>

#include "common/error_from.h"
#include "lip/core.h"

namespace tzk::lip {

namespace {

// Large enough that a line costs no read of its own, small enough not to matter.
constexpr std::size_t kWindow = 64 * 1024;
// A line shorter than this when the window runs out is read again from its start, so that
// reading its value afterwards finds it in the window.
constexpr std::int64_t kKeepLine = kWindow / 2;

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

constexpr const char* kKeys[kKeyCount] = {kPlainTextKey, kPhraseKey, kSpeakerKey, "{"};

constexpr bool FirstByteIsUnique(const char* key) {
  for (const char* c = key + 1; *c != '\0'; ++c) {
    if (*c == *key) return false;
  }
  return true;
}
static_assert(FirstByteIsUnique(kPlainTextKey) && FirstByteIsUnique(kPhraseKey) &&
                  FirstByteIsUnique(kSpeakerKey),
              "KeyFinder goes on from a partial match only for keys whose first byte is unique");

// Finds the first place a key stands in a line that is seen a piece at a time. The part of the
// key that ends one piece is remembered; as the key's first byte appears nowhere else in it, a
// partial match that fails can hold no other start, and the search goes on right there.
class KeyFinder {
 public:
  explicit KeyFinder(std::string_view key) : key_(key) {}

  // `piece` starts at `offset` of the source.
  void Feed(std::string_view piece, std::int64_t offset, std::int64_t* at) {
    if (*at >= 0) return;
    std::size_t i = 0;
    while (matched_ > 0 && i < piece.size()) {
      if (piece[i] != key_[matched_]) {
        matched_ = 0;
        break;
      }
      ++matched_;
      ++i;
      if (matched_ == key_.size()) {
        *at = offset + static_cast<std::int64_t>(i) - static_cast<std::int64_t>(key_.size());
        return;
      }
    }
    const std::string_view rest = piece.substr(i);
    const std::size_t found = rest.find(key_);
    if (found != std::string_view::npos) {
      *at = offset + static_cast<std::int64_t>(i + found);
      return;
    }
    // A key that begins in the last bytes and goes on in the next piece: its first byte, which
    // the rest of the key does not hold, can only be the last of them.
    const std::size_t tailAt = rest.size() - std::min(key_.size() - 1, rest.size());
    const std::size_t start = rest.substr(tailAt).rfind(key_[0]);
    if (start == std::string_view::npos) return;
    const std::string_view tail = rest.substr(tailAt + start);
    if (tail == key_.substr(0, tail.size())) matched_ = tail.size();
  }

 private:
  std::string_view key_;
  std::size_t matched_ = 0;
};

// What one piece of a line tells of it.
void FeedPiece(std::string_view piece, std::int64_t offset, KeyFinder (&finders)[kKeyCount],
               Line* line) {
  if (piece.empty()) return;
  for (int k = 0; k < kKeyCount; ++k) finders[k].Feed(piece, offset, &line->keyAt[k]);
  if (line->firstSpace < 0) {
    const std::size_t space = piece.find(' ');
    if (space != std::string_view::npos) {
      line->firstSpace = offset + static_cast<std::int64_t>(space);
    }
  }
  const std::size_t last = piece.find_last_not_of(' ');
  if (last != std::string_view::npos) line->valueEnd = offset + static_cast<std::int64_t>(last) + 1;
}

}  // namespace

bool FileSource::Start() {
  if (file_.Size(&size_)) return true;
  failure_ = StepError(ErrorCode::kReadError, subject_, path_);
  return false;
}

bool FileSource::ReadAt(std::int64_t offset, char* buffer, std::size_t size, std::size_t* got) {
  if (!file_.ReadAt(offset, buffer, size, got)) {
    failure_ = StepError(ErrorCode::kReadError, subject_, path_);
    return false;
  }
  // The file was measured when the scan began: shorter now, it has been cut under the handle.
  if (*got == 0) {
    failure_ = MakeError(ErrorCode::kReadError, subject_, path_);
    return false;
  }
  return true;
}

Error FileSource::Failure() const {
  return failure_ ? *failure_ : MakeError(ErrorCode::kReadError, subject_, path_);
}

bool ApiSource::ReadAt(std::int64_t offset, char* buffer, std::size_t size, std::size_t* got) {
  if (!source_.read) {
    failure_ = MakeError(ErrorCode::kReadError, Subject::kLipFile, source_.name);
    return false;
  }
  Result<std::size_t> read = source_.read(offset, buffer, size);
  if (!read) {
    failure_ = read.error();
    return false;
  }
  // Bytes that are no longer there, or more than were asked for, are not the source's.
  if (read.value() == 0 || read.value() > size) {
    failure_ = MakeError(ErrorCode::kReadError, Subject::kLipFile, source_.name);
    return false;
  }
  *got = read.value();
  return true;
}

Error ApiSource::Failure() const {
  return failure_ ? *failure_ : MakeError(ErrorCode::kReadError, Subject::kLipFile, source_.name);
}

Source SourceOf(std::string_view bytes, std::string name) {
  Source source;
  source.size = static_cast<std::int64_t>(bytes.size());
  source.name = std::move(name);
  source.read = [bytes](std::int64_t offset, char* buffer, std::size_t length) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= bytes.size()) {
      return Result<std::size_t>(std::size_t{0});
    }
    const std::string_view part = bytes.substr(static_cast<std::size_t>(offset), length);
    std::memcpy(buffer, part.data(), part.size());
    return Result<std::size_t>(part.size());
  };
  return source;
}

FileSink::FileSink(platform::File& file) : out_(file, kWindow) {}

LineScanner::LineScanner(ByteSource& source) : source_(source), window_(kWindow) {}

bool LineScanner::FillAt(std::int64_t offset) {
  windowAt_ = offset;
  windowLength_ = 0;
  if (offset < 0 || offset >= source_.Size()) return false;
  const auto wanted =
      static_cast<std::size_t>(std::min<std::int64_t>(kWindow, source_.Size() - offset));
  while (windowLength_ < wanted) {
    std::size_t got = 0;
    if (!source_.ReadAt(offset + static_cast<std::int64_t>(windowLength_),
                        window_.data() + windowLength_, wanted - windowLength_, &got)) {
      return false;
    }
    windowLength_ += got;
  }
  return true;
}

LineScanner::Result LineScanner::Next(Line* line) {
  *line = Line{};
  const std::int64_t size = Size();
  line->start = line->end = line->valueEnd = position_;
  if (position_ >= size) return Result::kEnd;
  KeyFinder finders[kKeyCount] = {KeyFinder(kKeys[0]), KeyFinder(kKeys[1]), KeyFinder(kKeys[2]),
                                  KeyFinder(kKeys[3])};
  std::int64_t at = position_;
  bool afterCr = false;  // the line has ended in a "\r"; an "\n" right after it ends it too
  for (;;) {
    if (at >= size) {
      if (!afterCr) line->end = at;
      line->next = at;
      break;
    }
    if (!Holds(at)) {
      const bool keep = at - line->start < kKeepLine && line->start < at;
      if (!FillAt(keep ? line->start : at)) return Result::kError;
    }
    const char* const begin = window_.data() + static_cast<std::size_t>(at - windowAt_);
    const char* const stop = window_.data() + windowLength_;
    if (afterCr) {
      line->next = *begin == '\n' ? at + 1 : at;
      break;
    }
    const char* const lineEnd = std::find_if(begin, stop, IsLineEnd);
    FeedPiece(std::string_view(begin, static_cast<std::size_t>(lineEnd - begin)), at, finders,
              line);
    at += lineEnd - begin;
    if (lineEnd == stop) continue;
    line->end = at;
    if (*lineEnd == '\n') {
      line->next = at + 1;
      break;
    }
    afterCr = true;
    ++at;
  }
  position_ = line->next;
  return Result::kLine;
}

bool LineScanner::Read(std::int64_t from, std::int64_t to, std::string* out) {
  out->clear();
  while (from < to) {
    if (!Holds(from) && !FillAt(from)) return false;
    const std::int64_t stop = std::min(to, windowAt_ + static_cast<std::int64_t>(windowLength_));
    out->append(window_.data() + static_cast<std::size_t>(from - windowAt_),
                static_cast<std::size_t>(stop - from));
    from = stop;
  }
  return true;
}

bool LineScanner::CopyTo(std::int64_t from, std::int64_t to, ByteSink& sink, bool* writeFailed) {
  *writeFailed = false;
  while (from < to) {
    if (!Holds(from) && !FillAt(from)) return false;
    const std::int64_t stop = std::min(to, windowAt_ + static_cast<std::int64_t>(windowLength_));
    if (!sink.Write(window_.data() + static_cast<std::size_t>(from - windowAt_),
                    static_cast<std::size_t>(stop - from))) {
      *writeFailed = true;
      return false;
    }
    from = stop;
  }
  return true;
}

EditOutput::Status EditOutput::Keep(std::int64_t from, std::int64_t to) {
  if (to <= from) return Status::kOk;
  if (from == keepTo_ && keepTo_ > keepFrom_) {
    keepTo_ = to;
    return Status::kOk;
  }
  const Status done = Finish();
  keepFrom_ = from;
  keepTo_ = to;
  return done;
}

EditOutput::Status EditOutput::Put(std::string_view bytes) {
  const Status done = Finish();
  if (done != Status::kOk) return done;
  written_ += static_cast<std::int64_t>(bytes.size());
  if (sink_ == nullptr || bytes.empty()) return Status::kOk;
  return sink_->Write(bytes.data(), bytes.size()) ? Status::kOk : Status::kWriteFailed;
}

EditOutput::Status EditOutput::Finish() {
  const std::int64_t from = keepFrom_;
  const std::int64_t to = keepTo_;
  keepFrom_ = keepTo_ = 0;
  if (to <= from) return Status::kOk;
  written_ += to - from;
  if (sink_ == nullptr) return Status::kOk;
  bool writeFailed = false;
  if (lines_.CopyTo(from, to, *sink_, &writeFailed)) return Status::kOk;
  return writeFailed ? Status::kWriteFailed : Status::kReadFailed;
}

Contents EditedContents(const Source& source, std::int64_t size,
                        std::function<SourceEdit(ByteSource& from, ByteSink& to)> edit) {
  Contents contents;
  contents.size = size;
  contents.write = [source, edit = std::move(edit)](const ContentSink& sink) {
    return OrNoMemory(source.name, [&]() -> Result<void> {
      ApiSource from(source);
      ContentWriter to(sink);
      switch (edit(from, to)) {
        case SourceEdit::kWritten:
          return {};
        case SourceEdit::kChanged:
          return MakeError(ErrorCode::kChanged, Subject::kLipFile, source.name);
        case SourceEdit::kReadFailed:
          return from.Failure();
        case SourceEdit::kWriteFailed:
          break;
      }
      // The sink knows why it refused, and says so to the rewrite itself.
      return MakeError(ErrorCode::kWriteError, Subject::kLipFile, source.name);
    });
  };
  return contents;
}

}  // namespace tzk::lip
