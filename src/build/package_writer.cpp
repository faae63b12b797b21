// A package written from resources handed over one at a time, with the pieces a build writes
// with: the staged file, the buffered writer and the directory's own writer.
#include "build/package_writer.h"

#include <algorithm>
#include <utility>

#include "common/error_from.h"

namespace tzk::build {

namespace {

// As a build gathers them: many small resources reach the package in one write.
constexpr std::size_t kGatherBuffer = 1 << 20;

}  // namespace

PackageWriter::PackageWriter(std::string packagePath, Subject subject, std::int64_t limit)
    : path_(std::move(packagePath)), subject_(subject), limit_(limit) {}

Error PackageWriter::WriteError() const {
  return ErrorFrom(ErrorCode::kWriteError, subject_, path_);
}

Result<void> PackageWriter::Create() {
  if (!staged_.Create(path_)) return ErrorFrom(ErrorCode::kOpenError, subject_, path_);
  platform::FileId existing;
  replacing_ = staged_.Replaces(&existing);
  if (replacing_) excluded_.push_back(existing);
  platform::FileId own;
  if (!staged_.file().Id(&own)) return WriteError();
  excluded_.push_back(own);
  out_.emplace(staged_.file(), kGatherBuffer);
  return {};
}

bool PackageWriter::Excluded(const platform::FileId& id) const {
  return std::find(excluded_.begin(), excluded_.end(), id) != excluded_.end();
}

Result<void> PackageWriter::Add(const Name& name, platform::File& from, std::int64_t offset,
                                std::int64_t size, const std::string& shown) {
  // Besides its data, the least the package holds with it: its record and the trailer.
  const std::int64_t record = format::kRecordFixedSize + static_cast<std::int64_t>(name.size());
  if (!format::NameFits(name.view()) ||
      !format::DataInside(position_ + records_ + record + format::kTrailerSize, size, limit_)) {
    return MakeError(ErrorCode::kTooLarge, subject_, path_, name.str());
  }
  switch (out_->Append(from, offset, size)) {
    case platform::CopyResult::kOk:
      break;
    case platform::CopyResult::kReadFailed:
      return ErrorFrom(ErrorCode::kReadError, Subject::kResourceFile, shown, name.str());
    case platform::CopyResult::kWriteFailed:
      return WriteError();
  }
  Entry added;
  added.name = name;
  added.offset = static_cast<std::uint32_t>(position_);
  added.size = static_cast<std::uint32_t>(size);
  written_.push_back(std::move(added));
  position_ += size;
  records_ += record;
  return {};
}

Result<std::vector<Entry>> PackageWriter::Finish() {
  format::Trailer trailer;
  trailer.resourceCount = static_cast<std::int32_t>(written_.size());
  trailer.directoryOffset = static_cast<std::int32_t>(position_);
  if (!format::WriteDirectory(*out_, written_, trailer) || !out_->Flush()) return WriteError();
  // An earlier file is only replaced by a package that has reached the disk.
  if (!staged_.Commit(/*sync=*/replacing_)) return WriteError();
  return std::move(written_);
}

}  // namespace tzk::build
