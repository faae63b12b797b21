#include "extract/destination.h"

#include "common/error_from.h"
#include "format/names.h"

namespace tzk::extract {

Error Failed(ErrorCode code, Subject subject, const std::string& path, const std::string& name) {
  Error error = ErrorFrom(code, subject, path, name);
  if (error.code == ErrorCode::kCancelled) return error;
  if (!(code == ErrorCode::kOpenError && error.code == ErrorCode::kNotFound)) error.code = code;
  return error;
}

const platform::Dir* DirChain::Base() {
  if (!base_.IsOpen() && !base_.Open(destDir_)) return nullptr;
  return &base_;
}

const platform::Dir* DirChain::Below(const std::vector<std::string_view>& components,
                                     std::size_t count, bool* made) {
  *made = false;
  if (Base() == nullptr) return nullptr;
  std::size_t kept = 0;
  while (kept < chain_.size() && kept < count && chain_[kept].name == components[kept]) ++kept;
  chain_.erase(chain_.begin() + static_cast<std::ptrdiff_t>(kept), chain_.end());
  while (chain_.size() < count) {
    Step step{std::string(components[chain_.size()]), platform::Dir(), false};
    const platform::Dir& parent = chain_.empty() ? base_ : chain_.back().dir;
    if (!step.dir.OpenIn(parent, step.name, /*create=*/true, &step.made)) return nullptr;
    chain_.push_back(std::move(step));
  }
  if (count == 0) return &base_;
  *made = chain_[count - 1].made;
  return &chain_[count - 1].dir;
}

bool CreateParents(const std::string& destDir, std::string_view name,
                   std::unordered_map<std::string, bool>* seen) {
  const std::vector<std::string_view> components = names::Components(name);
  std::string dir = destDir;
  bool made = false;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    dir = platform::JoinPath(dir, std::string(components[i]));
    const auto known = seen->find(dir);
    if (known != seen->end()) {
      made = known->second;
      continue;
    }
    made = platform::CreateDirectory(dir);
    if (!made && platform::LastError() != platform::Error::kExists) return false;
    seen->emplace(dir, made);
  }
  return made;
}

Error Destination::Kept() const {
  return MakeError(ErrorCode::kExists, Subject::kDestination, path_, name_.str());
}

Error Destination::IsThePackage() const {
  return MakeError(ErrorCode::kSameFile, Subject::kDestination, path_, name_.str());
}

Result<void> Destination::OpenIn(const platform::Dir& dir, const std::string& leaf,
                                 const std::string& shown, const platform::FileId& package) {
  dir_ = &dir;
  final_ = leaf;
  path_ = shown;
  platform::Node node;
  if (!dir.Examine(leaf, &node)) {
    if (platform::LastError() == platform::Error::kNotFound) return StageNew();
    return Fails(ErrorCode::kOpenError);
  }
  if (keep_) return Kept();
  if (node.kind == platform::NodeKind::kDirectory) {
    return MakeError(ErrorCode::kNotRegular, Subject::kDestination, path_, name_.str());
  }
  replaces_ = true;
  if (node.kind != platform::NodeKind::kFile) return Stage(platform::File::kDefaultBits);
  if (node.id == package) return IsThePackage();
  platform::Permissions like = node.permissions;
  like.bits &= 0777;
  // Open to its owner alone until it has the old file's owner and bits.
  Result<void> staged = Stage(like.bits & 0700);
  if (!staged) return staged;
  if (!file_.SetPermissions(like)) {
    Error error = Fails(ErrorCode::kOpenError);
    Abandon();
    return error;
  }
  return {};
}

Result<void> Destination::OpenNewIn(const platform::Dir& dir, const std::string& leaf,
                                    const std::string& shown) {
  dir_ = &dir;
  final_ = leaf;
  path_ = shown;
  expectsNothing_ = true;
  return StageNew();
}

// A destination where nothing stands cannot be the package.
Result<void> Destination::Open(const std::string& destination, const platform::FileId& package) {
  final_ = destination;
  path_ = destination;
  platform::PathInfo info;
  if (!platform::LookAt(destination, &info)) return Fails(ErrorCode::kOpenError);
  if (info.kind == platform::PathKind::kMissing) return Stage(platform::File::kDefaultBits);
  if (keep_) return Kept();
  Result<void> may = MayWrite(destination, package);
  if (!may) return may;
  if (!byPath_.Create(destination)) return Fails(ErrorCode::kOpenError);
  replacesByPath_ = true;
  return {};
}

// Whether `destination` may be opened for writing: it is not the package being read, which
// opening it would truncate.
Result<void> Destination::MayWrite(const std::string& destination,
                                   const platform::FileId& package) const {
  platform::FileId id;
  if (platform::GetFileId(destination, &id)) {
    if (id != package) return {};
    return IsThePackage();
  }
  if (platform::LastError() == platform::Error::kNotFound) return {};
  return Fails(ErrorCode::kOpenError);
}

Result<void> Destination::Finish() {
  if (replacesByPath_) {
    if (byPath_.Commit(/*sync=*/false)) return {};
    // What stands there (a directory, say) could not be replaced.
    return Fails(ErrorCode::kOpenError);
  }
  if (unnamed_) {
    // Checked as a close checks it, then named where nothing stands: something that has taken
    // the name since it was found free is left as it is.
    if (!dir_->Name(&file_, final_)) {
      const bool exists = platform::LastError() == platform::Error::kExists;
      taken_ = expectsNothing_ && exists;
      return exists && keep_ ? Kept() : Fails(ErrorCode::kWriteError);
    }
    return {};
  }
  if (!file_.Close()) return Fails(ErrorCode::kWriteError);
  if (replaces_) {
    if (!dir_->MoveReplace(staged_, final_)) return Fails(ErrorCode::kOpenError);
  } else if (!(dir_ != nullptr ? dir_->MoveNoReplace(staged_, final_)
                               : platform::MoveNoReplace(staged_, final_))) {
    // Something has taken the name since it was found free: it is left as it is.
    const bool exists = platform::LastError() == platform::Error::kExists;
    taken_ = expectsNothing_ && exists;
    return exists && keep_ ? Kept() : Fails(ErrorCode::kWriteError);
  }
  pending_ = false;
  return {};
}

void Destination::Abandon() {
  file_.Close();
  if (pending_) {
    if (dir_ != nullptr) {
      dir_->Remove(staged_);
    } else {
      platform::RemoveFile(staged_);
    }
  }
  pending_ = false;
  byPath_.Discard();
}

// Where nothing stands at the name: a file without a name in the directory, given its name when
// whole, so that a killed run leaves nothing at all; where the system or file system has no such
// files, a staged file. The file gets the default permissions either way.
Result<void> Destination::StageNew() {
  if (dir_->CreateUnnamed(&file_, platform::File::kDefaultBits)) {
    unnamed_ = true;
    return {};
  }
  if (platform::LastError() == platform::Error::kUnsupported) {
    return Stage(platform::File::kDefaultBits);
  }
  return Fails(ErrorCode::kOpenError);
}

// Creates the staged file beside the destination, with no more than `bits`.
Result<void> Destination::Stage(std::uint32_t bits) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    staged_ = platform::StagedNameFor(final_);
    const bool created = dir_ != nullptr
                             ? dir_->CreateFile(staged_, &file_, bits)
                             : file_.Open(staged_, platform::File::Mode::kCreateNew, bits);
    if (created) {
      pending_ = true;
      return {};
    }
    if (platform::LastError() != platform::Error::kExists) break;
  }
  return Fails(ErrorCode::kOpenError);
}

}  // namespace tzk::extract
