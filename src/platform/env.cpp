// The functions of fs.h and dir.h that stand for one call of the Env, and the choice of the Env
// they call.
#include "platform/env.h"

#include <tzk/platform/cancel.h>

#include <atomic>

#include "platform/system_env.h"
#include "platform/system_error.h"

namespace tzk::platform {

namespace {
// The Env that UseEnv installed; none while the system's is in use. Read on every call that
// opens or asks about a path, so it is an atomic rather than guarded by a lock.
std::atomic<Env*> installed{nullptr};
}  // namespace

// Defined out of line and defaulted; an Env may be destroyed through a base pointer because the
// destructor is virtual.
Env::~Env() = default;

Env& Env::Default() {
  // The first call constructs it, and the language runs a static's initializer once even when
  // several threads arrive together.
  static SystemEnv* const system = new SystemEnv;  // never destroyed: files may close at exit
  return *system;
}

Env& Env::Current() {
  // The acquire load pairs with the exchange in UseEnv: a thread that sees a new pointer also sees
  // the Env as it was built before being installed.
  Env* const env = installed.load(std::memory_order_acquire);
  return env != nullptr ? *env : Default();
}

Env* UseEnv(Env* env) {
  // Swapping in one step means that two racing calls each get the Env they really displaced, never
  // the same one twice.
  Env* const before = installed.exchange(env, std::memory_order_acq_rel);
  // Null is turned into the system's Env, so the result can always be used, and handing it back to
  // UseEnv restores the earlier state.
  return before != nullptr ? before : &Env::Default();
}

// Success with 0 bytes is how "cannot copy" is said. CopyRange leaves its loop on it and goes on
// with reads and writes, while any other result would end the whole copy as failed.
CopyResult Env::CopyFrom(const FileHandle&, std::int64_t, const FileHandle&, std::size_t,
                         std::size_t* copied) {
  *copied = 0;
  return CopyResult::kOk;
}

// SystemEnv on Windows forwards its own versions of these calls here, so they fail with
// kUnsupported there too.
bool Env::CreateUnnamedIn(const DirHandle&, std::uint32_t, FileHandle*) {
  return FailWith(Error::kUnsupported);
}
bool Env::CheckWrites(const FileHandle&) { return FailWith(Error::kUnsupported); }
bool Env::NameIn(const DirHandle&, const FileHandle&, const std::string&) {
  return FailWith(Error::kUnsupported);
}
bool Env::LinkAs(const FileHandle&, const std::string&) { return FailWith(Error::kUnsupported); }

// Paths.

bool ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) {
  // Emptied before the Env is asked, so entries of an earlier listing cannot mix with the new
  // ones.
  entries->clear();
  return Env::Current().ListDirectory(dir, entries);
}
bool GetFileId(const std::string& path, FileId* id) { return Env::Current().GetFileId(path, id); }
bool GetPermissions(const std::string& path, Permissions* permissions) {
  return Env::Current().GetPermissions(path, permissions);
}
bool LookAt(const std::string& path, PathInfo* info) {
  *info = PathInfo{};
  // The reset above gives any field the Env does not fill its default instead of the caller's old
  // value.
  return Env::Current().LookAt(path, info);
}
bool CreateDirectory(const std::string& path) { return Env::Current().CreateDirectory(path); }
bool RemoveFile(const std::string& path) { return Env::Current().RemoveFile(path); }
bool MoveNoReplace(const std::string& from, const std::string& to) {
  return Env::Current().MoveNoReplace(from, to);
}
bool MoveReplace(const std::string& from, const std::string& to) {
  return Env::Current().MoveReplace(from, to);
}
bool SyncDirectoryOf(const std::string& path) { return Env::Current().SyncDirectoryOf(path); }
bool ProcessEnded(std::uint64_t pid) { return Env::Current().ProcessEnded(pid); }

// Files.

Env& File::UsedEnv() const { return env_ != nullptr ? *env_ : Env::Current(); }

File::~File() {
  // A destructor has no result to give, so a failure in closing is lost here; a caller that needs
  // to know calls Close first.
  if (IsOpen()) UsedEnv().Release(handle_);
}

File::File(File&& other) noexcept : handle_(other.handle_), env_(other.env_) {
  // Emptying the source's handle leaves one owner; otherwise both destructors would release the
  // same handle.
  other.handle_ = FileHandle{};
}

File& File::operator=(File&& other) noexcept {
  // Without this test, moving a File onto itself would release its handle and then empty it.
  if (this != &other) {
    // Released before env_ is replaced below, because the old handle means something only to the
    // Env that opened it.
    if (IsOpen()) UsedEnv().Release(handle_);
    handle_ = other.handle_;
    env_ = other.env_;
    other.handle_ = FileHandle{};
  }
  return *this;
}

bool File::Open(const std::string& path, Mode mode, std::uint32_t createBits) {
  if (IsOpen()) UsedEnv().Release(handle_);
  // The Env fills the handle only on success, so after a failed open the File is closed rather
  // than holding a released handle.
  handle_ = FileHandle{};
  env_ = &Env::Current();
  return env_->Open(path, mode, createBits, &handle_);
}

bool File::OpenStandardOutput() {
  if (IsOpen()) UsedEnv().Release(handle_);
  handle_ = FileHandle{};
  env_ = &Env::Current();
  return env_->OpenStandardOutput(&handle_);
}

bool File::Read(void* buffer, std::size_t size) {
  if (CancelsFileOperations()) return FailWith(Error::kCancelled);
  return UsedEnv().Read(handle_, buffer, size);
}

bool File::ReadAt(std::int64_t offset, void* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  // Checked after `*got` is zeroed, so a cancelled read reports no bytes.
  if (CancelsFileOperations()) return FailWith(Error::kCancelled);
  return UsedEnv().ReadAt(handle_, offset, buffer, size, got);
}

bool File::Write(const void* data, std::size_t size) {
  if (CancelsFileOperations()) return FailWith(Error::kCancelled);
  return UsedEnv().Write(handle_, data, size);
}

CopyResult File::CopyFrom(File& from, std::int64_t fromOffset, std::size_t size,
                          std::size_t* copied) {
  *copied = 0;
  Env& env = UsedEnv();
  // Asked before cancelling is looked at: where nothing can be copied this way the answer is 0
  // bytes even when cancelled, and the Write that follows makes the check itself.
  if (!env.CopiesBetweenFiles()) return CopyResult::kOk;
  if (CancelsFileOperations()) {
    SetLastError(Error::kCancelled);
    // CopyResult is not a plain bool, so cancelling is reported as a failed write, with kCancelled
    // in LastError() to tell it apart.
    return CopyResult::kWriteFailed;
  }
  // The destination's Env receives both handles, so the source's handle must be one that this Env
  // understands.
  return env.CopyFrom(from.handle_, fromOffset, handle_, size, copied);
}

bool File::Seek(std::int64_t position) { return UsedEnv().Seek(handle_, position); }
bool File::Size(std::int64_t* size) { return UsedEnv().Size(handle_, size); }
bool File::SizeAtOpen(std::int64_t* size) {
  // A negative value means that no size was recorded, so the present one is asked for. With 100
  // recorded, the answer stays 100 even after the file grows to 150.
  if (handle_.sizeAtOpen < 0) return Size(size);
  *size = handle_.sizeAtOpen;
  return true;
}
bool File::Id(FileId* id) { return UsedEnv().Id(handle_, id); }
bool File::LinkCount(std::uint64_t* links) { return UsedEnv().LinkCount(handle_, links); }
bool File::LinkAs(const std::string& path) { return UsedEnv().LinkAs(handle_, path); }
bool File::GetPermissions(Permissions* permissions) {
  return UsedEnv().GetPermissions(handle_, permissions);
}
bool File::SetPermissions(const Permissions& permissions) {
  return UsedEnv().SetPermissions(handle_, permissions);
}
bool File::IsReadOnly(const std::string& path, bool* readOnly) {
  return UsedEnv().IsReadOnly(handle_, path, readOnly);
}

bool File::Sync() {
  if (CancelsFileOperations()) return FailWith(Error::kCancelled);
  return UsedEnv().Sync(handle_);
}

bool File::Truncate(std::int64_t size) { return UsedEnv().Truncate(handle_, size); }

bool File::TryLock(bool* taken) {
  *taken = false;
  return UsedEnv().TryLock(handle_, taken);
}

// Cancelling is not checked here, so a cancelled operation can still close its files. Closing a
// File that is not open succeeds and calls nothing.
bool File::Close() {
  if (!IsOpen()) return true;
  const FileHandle closing = handle_;
  // Emptied before the call, so the destructor does not release the handle again even when closing
  // reports an error.
  handle_ = FileHandle{};
  return UsedEnv().Close(closing);
}

// Directories.

Env& Dir::UsedEnv() const { return env_ != nullptr ? *env_ : Env::Current(); }

Dir::~Dir() { Close(); }

Dir::Dir(Dir&& other) noexcept
    : handle_(std::move(other.handle_)), open_(other.open_), env_(other.env_) {
  // Moving the handle copies its number, so the source's is reset by hand, and clearing open_
  // below keeps its destructor from closing the directory.
  other.handle_.value = -1;
  other.open_ = false;
}

Dir& Dir::operator=(Dir&& other) noexcept {
  if (this != &other) {
    // Must come before env_ changes: Close goes through the Env that opened the old directory.
    Close();
    handle_ = std::move(other.handle_);
    open_ = other.open_;
    env_ = other.env_;
    other.handle_.value = -1;
    other.open_ = false;
  }
  return *this;
}

void Dir::Close() {
  // open_ decides, not the handle's value: on Windows an open directory has the value -1 as well.
  if (open_) UsedEnv().CloseDirectory(handle_);
  handle_.value = -1;
  open_ = false;
}

bool Dir::Open(const std::string& path) {
  Close();
  env_ = &Env::Current();
  // Opened into a local, so a failure leaves this Dir closed and its handle untouched by the
  // attempt.
  DirHandle opened;
  if (!env_->OpenDirectory(path, &opened)) return false;
  handle_ = std::move(opened);
  open_ = true;
  return true;
}

bool Dir::OpenIn(const Dir& parent, const std::string& name, bool create, bool* made) {
  // This Dir is closed before the parent's handle is used, so `parent` must be another Dir.
  Close();
  if (made != nullptr) *made = false;
  env_ = &parent.UsedEnv();
  bool madeHere = false;
  if (create && !env_->CreateDirectoryIn(parent.handle_, name, &madeHere)) return false;
  // Set before the directory is opened, so `*made` can be true although the function returns
  // false: the directory was made, but opening it failed.
  if (made != nullptr) *made = madeHere;
  DirHandle opened;
  // Needed even after creating, since an entry that already stood there counts as success above.
  // On Windows this is where a link is refused with kLink and a plain file with kNotFound.
  if (!env_->OpenDirectoryIn(parent.handle_, name, &opened)) return false;
  handle_ = std::move(opened);
  open_ = true;
  return true;
}

bool Dir::CreateFile(const std::string& name, File* file, std::uint32_t createBits) const {
  *file = File();
  // The assignment above has already released what the file held through its former Env; from here
  // it belongs to this Dir's, whatever UseEnv installs later.
  file->env_ = &UsedEnv();
  return file->env_->CreateFileIn(handle_, name, createBits, &file->handle_);
}

bool Dir::CreateUnnamed(File* file, std::uint32_t createBits) const {
  *file = File();
  Env& env = UsedEnv();
  if (!env.MakesUnnamedFiles()) return FailWith(Error::kUnsupported);
  file->env_ = &env;
  return env.CreateUnnamedIn(handle_, createBits, &file->handle_);
}

bool Dir::Name(File* file, const std::string& name) const {
  Env& env = UsedEnv();
  if (!env.MakesUnnamedFiles()) return FailWith(Error::kUnsupported);
  // A write error the system held back would show only when the file is closed, after it has a
  // name: it is asked for while the file has none.
  if (!env.CheckWrites(file->handle_)) return false;
  // On failure the file stays open and unnamed, so the caller can try another name.
  if (!env.NameIn(handle_, file->handle_, name)) return false;
  // Nothing was written since the check, so closing cannot lose anything: the file is whole
  // under its name.
  *file = File();
  return true;
}

bool Dir::Examine(const std::string& name, Node* node) const {
  return UsedEnv().Examine(handle_, name, node);
}
bool Dir::MoveReplace(const std::string& from, const std::string& to) const {
  return UsedEnv().MoveReplaceIn(handle_, from, to);
}
bool Dir::MoveNoReplace(const std::string& from, const std::string& to) const {
  return UsedEnv().MoveNoReplaceIn(handle_, from, to);
}
bool Dir::Remove(const std::string& name) const { return UsedEnv().RemoveIn(handle_, name); }
bool Dir::List(std::vector<std::string>* names) const {
  // Needed because an Env may append: ListIn on Windows only pushes names onto the vector.
  names->clear();
  return UsedEnv().ListIn(handle_, names);
}

bool Dir::ListEntries(std::vector<DirEntry>* entries) const {
  entries->clear();
  return UsedEnv().ListEntriesIn(handle_, entries);
}

// Unlike OpenIn, this does not refuse links on Windows: OpenListedIn goes through OpenDirectory
// there, which accepts a link to a directory.
bool Dir::OpenListed(const Dir& parent, const std::string& name) {
  Close();
  env_ = &parent.UsedEnv();
  DirHandle opened;
  if (!env_->OpenListedIn(parent.handle_, name, &opened)) return false;
  handle_ = std::move(opened);
  open_ = true;
  return true;
}

bool Dir::OpenFile(const std::string& name, File* file) const {
  *file = File();
  file->env_ = &UsedEnv();
  return file->env_->OpenFileIn(handle_, name, &file->handle_);
}

bool Dir::Id(FileId* id) const { return UsedEnv().DirectoryId(handle_, id); }

bool Dir::Follow(const std::string& name, LinkTarget* target) const {
  Env& env = UsedEnv();
  FollowedLink followed;
  // On failure `target` keeps all it had, its open directory included.
  if (!env.FollowIn(handle_, name, &followed)) return false;
  // Closed through its own Env, before that is overwritten below.
  target->dir.Close();
  target->dir.handle_ = std::move(followed.dir);
  // From here `target->dir` owns the handle and closes it; FollowedLink has no destructor that
  // would.
  target->dir.open_ = true;
  target->dir.env_ = &env;
  target->kind = followed.kind;
  target->name = std::move(followed.name);
  target->below = std::move(followed.below);
  target->trusted = followed.trusted;
  return true;
}

}  // namespace tzk::platform
