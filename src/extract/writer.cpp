#include "extract/writer.h"

#include "format/names.h"
#include "platform/buffered.h"
#include "platform/dir.h"

namespace tzk::extract {

namespace {

// What a writer sharing the package's file reads through: its window, and the buffer a larger
// resource is copied through. Every worker of a pool holds both, so that they are kept small
// enough for the pool's memory not to grow with its workers beyond a few MiB; a read from the
// cache of this size costs no more a byte than a larger one.
constexpr std::int64_t kSharedBuffer = 256 << 10;

}  // namespace

Writer::Writer(Source& source, const Settings& settings, SharedLeftovers& leftovers,
               bool positional)
    : source_(source),
      settings_(settings),
      leftovers_(leftovers),
      positional_(positional),
      window_(positional ? kSharedBuffer : kWindowSize),
      chain_(settings.destination) {}

Result<void> Writer::Write(const Entry& entry, const std::string& destination,
                           std::int64_t readAhead, bool first) {
  return settings_.followLinks ? ByPath(entry, destination, readAhead)
                               : ByHandle(entry, destination, readAhead, first);
}

// Whether this run made the directory `dirName` names below the destination: this writer now
// (`madeHere`, then kept for the others), or another one before.
bool Writer::MadeByRun(std::string_view dirName, bool madeHere) {
  const std::lock_guard<std::mutex> hold(leftovers_.lock);
  if (madeHere) {
    leftovers_.madeDirs.emplace(dirName);
    return true;
  }
  return leftovers_.madeDirs.count(std::string(dirName)) != 0;
}

void Writer::ClearLeftovers(const platform::Dir* dir, const std::string& dirPath, bool made,
                            const std::string& leaf) {
  const std::lock_guard<std::mutex> hold(leftovers_.lock);
  leftovers_.found.Clear(dir, dirPath, made, leaf);
}

Result<void> Writer::ByPath(const Entry& entry, const std::string& destination,
                            std::int64_t readAhead) {
  const bool made = !settings_.fileName && !settings_.flat &&
                    CreateParents(settings_.destination, entry.name, &directories_);
  if (settings_.sweepLeftovers) {
    std::string dir;
    std::string leaf;
    if (platform::SplitAtLastSeparator(destination, &dir, &leaf)) {
      ClearLeftovers(nullptr, dir, made, leaf);
    }
  }
  Destination out(entry.name, settings_.keep);
  Result<void> opened = out.Open(destination, source_.id);
  if (!opened) return opened;
  return CopyOut(entry, out, destination, readAhead);
}

Result<void> Writer::ByHandle(const Entry& entry, const std::string& destination,
                              std::int64_t readAhead, bool first) {
  // The directory that holds the file, and the file's name in it.
  platform::Dir given;  // the directories of a file name the caller gave are the caller's
  const platform::Dir* dir = nullptr;
  bool made = false;   // the directory, by this run
  bool fresh = false;  // nothing stands at the name: see Write
  std::string leaf;
  std::string givenDir;
  const std::optional<std::string>& fileName = settings_.fileName;
  if (fileName && platform::SplitAtLastSeparator(*fileName, &givenDir, &leaf)) {
    if (given.Open(platform::JoinPath(settings_.destination, givenDir))) dir = &given;
  } else if (fileName || settings_.flat) {
    leaf = fileName ? *fileName : std::string(names::LastComponent(entry.name));
    dir = chain_.Base();
  } else {
    const std::vector<std::string_view> components = names::Components(entry.name);
    leaf = std::string(components.back());
    dir = chain_.Below(components, components.size() - 1, &made);
    const std::string_view dirName = entry.name.view().substr(0, entry.name.size() - leaf.size());
    // Made here is told to the other writers whether or not this resource can use it.
    const bool byRun = dir != nullptr && components.size() > 1 && MadeByRun(dirName, made);
    fresh = first && byRun;
  }
  if (dir == nullptr) {
    const bool link = platform::LastError() == platform::Error::kLink;
    return Failed(link ? ErrorCode::kLink : ErrorCode::kOpenError,
                  link ? Subject::kDirectory : Subject::kDestination, destination,
                  entry.name.str());
  }
  if (settings_.sweepLeftovers) ClearLeftovers(dir, dir->PathOf(""), made, leaf);
  if (fresh) {
    Destination out(entry.name, settings_.keep);
    Result<void> opened = out.OpenNewIn(*dir, leaf, destination);
    Result<void> done = opened ? CopyOut(entry, out, destination, readAhead) : opened;
    // Where something stands at the name after all, it is written again as if looked for, or
    // kept.
    if (!out.Taken() || settings_.keep) return done;
  }
  Destination out(entry.name, settings_.keep);  // after `given`, which it may still need as it goes
  Result<void> opened = out.OpenIn(*dir, leaf, destination, source_.id);
  if (!opened) return opened;
  return CopyOut(entry, out, destination, readAhead);
}

// A large resource: copied by the system where the package's file is this writer's alone, else
// read at its offsets a buffer at a time.
platform::CopyResult Writer::CopyLarge(const Entry& entry, platform::File& to) {
  if (!positional_) return platform::CopyRange(*source_.file, entry.offset, entry.size, to);
  platform::BufferedReader reader(*source_.file, entry.offset, entry.size,
                                  static_cast<std::size_t>(kSharedBuffer));
  return reader.CopyTo(to);
}

// Streams the entry's bytes to the opened `out`, at path `destination`. A small resource is read
// through the window, read ahead up to `readAhead`.
Result<void> Writer::CopyOut(const Entry& entry, Destination& out, const std::string& destination,
                             std::int64_t readAhead) {
  platform::CopyResult copied = platform::CopyResult::kOk;
  if (entry.size > window_.most()) {
    copied = CopyLarge(entry, out.file());
  } else if (entry.size > 0) {
    const char* bytes =
        window_.Bytes(*source_.file, source_.size, entry.offset, entry.size, readAhead);
    if (bytes == nullptr) {
      copied = platform::CopyResult::kReadFailed;
    } else if (!out.file().Write(bytes, entry.size)) {
      copied = platform::CopyResult::kWriteFailed;
    }
  }
  Result<void> done;
  if (copied == platform::CopyResult::kReadFailed) {
    done = Failed(ErrorCode::kReadError, Subject::kPackage, source_.path, entry.name.str());
  } else if (copied == platform::CopyResult::kWriteFailed) {
    done = Failed(ErrorCode::kWriteError, Subject::kDestination, destination, entry.name.str());
  } else {
    // Closing is where a delayed write error shows.
    done = out.Finish();
  }
  if (!done) out.Abandon();
  return done;
}

}  // namespace tzk::extract
