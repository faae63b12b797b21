// Several packages and folders of loose files seen as one: the layers of a mod setup, a base
// package first and each mod after it, the later layer winning a name.
//
//   #include <tzk/overlay.h>
//
//   tzk::Result<tzk::Overlay> opened = tzk::Overlay::Open({"base.tzk", "mod.tzk", "work"});
//   if (!opened) return report(opened.error());
//   const tzk::Overlay& overlay = opened.value();
//   if (tzk::OverlayEntry found = overlay.Find("sounds/door.wav")) {
//     tzk::Result<std::string> bytes = overlay.Read(found);  // from the last layer that has it
//   }
//
// A layer is a package, or a directory whose regular files are its resources, named and walked
// as a build names and walks them (links included): "sounds/door.wav" for the file door.wav in
// the directory sounds below it. Within one package that holds a name more than once, the
// first entry of it is the layer's, as Package::Find has it; the later ones take no part.
//
// The view is the one at Open: the packages are held open, and each loose file is known by its
// identity and size then. A loose file that is another file or another size when it is read is
// an error (kChanged), never other contents. Find, Entries, Read and ReadAt may be called from
// several threads at once.
#pragma once

#include <tzk/error.h>
#include <tzk/name.h>
#include <tzk/package.h>
#include <tzk/progress.h>  // WarningCallback

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tzk {

// A name of the merged view, as Find and Entries give it: the entry that the winning layer holds,
// and which layer that is. False when no layer holds the name.
struct OverlayEntry {
  const Entry* entry = nullptr;                      // the layer's own: the name and the size
  std::size_t layer = 0;                             // its position among the layers Open was given
  const std::filesystem::path* layerPath = nullptr;  // the layer as Open was given it
  explicit operator bool() const { return entry != nullptr; }
};

struct OverlayOptions {
  // Each file or directory of a loose layer that is left out, as BuildOptions::warning has them
  // (kOpenError, kNotRegular, kInexactName, kTooLong, kTooLarge, kReadError, kLink), its path the
  // layer's, "/", the directory below it and "/", then its name.
  WarningCallback warning;
  // As BuildOptions::followLinks.
  bool followLinks = false;
};

class Overlay {
 public:
  // Opens each layer in turn, the later winning a name. Refuses, opening nothing more, with
  //   kNotFound      a layer does not exist (Subject::kPackage, `path` the layer)
  //   kNotAPackage   a layer is a regular file but not a package
  //   kSameFile      a layer is the same file or directory as an earlier one, however spelt
  //                  (`path` the later)
  //   kOpenError     a layer cannot be opened: a FIFO, socket or device among them
  //   kReadError     a package, a directory or a loose file cannot be read (Subject::kPackage
  //                  or Subject::kSourceDirectory); a directory below a loose layer that cannot
  //                  be read is left out instead, through `warning`
  //   kOpenError or kReadError, with the system's code for it: a file or a directory of a loose
  //                  layer that no handle was left to open (EMFILE): never left out, since the
  //                  view would then lack it. A loose layer holds a handle on each of its
  //                  directories that has files in it for as long as the Overlay lives; tzk
  //                  raises its own limit of open files to the most the system allows.
  //   kInexactName   a path with no exact form in the system code page (Windows)
  //   kTooLarge      more entries than an overlay indexes (3,221,225,472)
  //   kNoMemory      the layers and their index do not fit in the memory to be had
  static Result<Overlay> Open(std::vector<std::filesystem::path> layers,
                              const OverlayOptions& options = {});

  Overlay(Overlay&& other) noexcept;
  Overlay& operator=(Overlay&& other) noexcept;
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;
  ~Overlay();

  // The layers, as Open was given them.
  const std::vector<std::filesystem::path>& Layers() const;
  // The package of layer `layer`; null for a loose layer.
  const Package* PackageOf(std::size_t layer) const;

  // The name's entry in the last layer that holds it, byte for byte; false when none does.
  // O(1) on average.
  OverlayEntry Find(std::string_view name) const;

  // The merged view, one entry a name: the first layer's names in its order, then the names
  // each later layer adds, in its order.
  class View;
  View Entries() const;

  // Every name that more than one layer holds, in the order of Entries: the entry that wins,
  // and the layers it shadows, first to last. Fails only with kNoMemory.
  struct Conflict {
    OverlayEntry winner;
    std::vector<std::size_t> shadowed;
  };
  Result<std::vector<Conflict>> Conflicts() const;

  // The bytes of `found`, an entry Find or Entries gave. Fails, with `name` the entry's,
  // with
  //   kOutOfRange   the entry is not this overlay's (Subject::kPackage)
  //   kChanged      a loose file is no longer the file, or the size, it was at Open
  //                 (Subject::kResourceFile, `path` the file)
  //   kOpenError    a loose file cannot be opened (kNotFound when it is gone)
  //   kReadError    the file cannot be read, or is shorter than when it was opened
  //   kCancelled    cancelling cut the read short
  //   kNoMemory     the bytes do not fit in the memory to be had
  Result<std::string> Read(const OverlayEntry& found) const;
  // Up to `length` bytes of `found` from `offset` within it into `buffer`: how many were read,
  // fewer only at the end of the entry. Fails as Read does, but for kNoMemory. A loose file is
  // opened for each call.
  Result<std::size_t> ReadAt(const OverlayEntry& found, std::uint64_t offset, void* buffer,
                             std::size_t length) const;

 private:
  friend struct OverlayAccess;
  struct State;
  explicit Overlay(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The merged view of an Overlay, valid while it is: a range of OverlayEntry.
class Overlay::View {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = OverlayEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = OverlayEntry;
    OverlayEntry operator*() const { return view_->at(at_); }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++at_;
      return before;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_; }
    bool operator!=(const iterator& other) const { return at_ != other.at_; }

   private:
    friend class View;
    iterator(const View* view, std::size_t at) : view_(view), at_(at) {}
    const View* view_;
    std::size_t at_;
  };

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  OverlayEntry at(std::size_t position) const;  // position < size()
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, size()); }

 private:
  friend class Overlay;
  explicit View(const Overlay::State* state) : state_(state) {}
  const Overlay::State* state_;
};

// Writes the merged view of `overlay` as one package at `package`, in the order of Entries, as
// a build writes one: staged beside its path, and put there only once whole. A loose file that
// is the package being written, or the one it replaces, is left out as a build leaves it out.
// Fails, leaving any earlier file at `package` as it was, with
//   kSameFile      `package` is one of the layers (Subject::kTarget)
//   kInexactName   a path with no exact form in the system code page (Windows)
//   kOpenError     the package cannot be created (Subject::kTarget)
//   kTooLarge      the merged view does not fit in one package (Subject::kTarget)
//   kWriteError    the package cannot be written (Subject::kTarget)
//   and what Read fails with, for a resource that cannot be read
//   kNoMemory      memory for the merge could not be had
Result<std::vector<Entry>> Merge(const Overlay& overlay, const std::filesystem::path& package);

}  // namespace tzk
