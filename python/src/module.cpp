// tzk._tzk: the core seen from Python. The tzk package (python/tzk/__init__.py) shapes it as
// zipfile is shaped; everything that touches a file runs here with the GIL released, and only
// C++ values cross that line: names and paths are turned into bytes before it and back into
// Python objects after it.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <tzk/tzk.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error_from.h"
#include "common/path_name.h"
#include "convert.h"
#include "platform/fs.h"
#include "read/held_file.h"
#include "rewrites.h"

namespace py = pybind11;
using namespace tzk::python;  // NOLINT: the module is made of them

namespace {

// A package opened from Python. Reads share the package; extraction, which reads through the
// file's position, has it alone. Each call holds the package by a shared_ptr taken with the
// GIL held, so that close() on another thread never frees it under a read.
class PackageHandle {
 public:
  explicit PackageHandle(const py::handle& path) : state_(Opened(PathOf(path))) {}

  // Another handle on the same open package, which close() of this one leaves open: what a
  // stream open() gave reads through, as zipfile's members outlive the archive's close().
  PackageHandle Share() const { return PackageHandle(Held()); }

  void Close() { state_.reset(); }
  bool Closed() const { return state_ == nullptr; }

  py::list Entries() const {
    std::shared_ptr<State> state = Held();
    py::list list;
    for (const tzk::Entry& entry : state->package.Entries()) {
      list.append(py::make_tuple(Text(entry.name.view()), entry.offset, entry.size));
    }
    return list;
  }

  // The bytes of the resource `name`; KeyError when there is none. They are read straight into
  // the bytes object, with the GIL released: a large resource costs the other threads nothing.
  py::bytes Read(const py::handle& name) const {
    std::shared_ptr<State> state = Held();
    const tzk::Entry* entry = &Required(*state, name);
    PyObject* made = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(entry->size));
    if (made == nullptr) throw py::error_already_set();  // MemoryError
    py::bytes bytes = py::reinterpret_steal<py::bytes>(made);
    char* room = PyBytes_AS_STRING(made);
    std::optional<tzk::Error> failed;
    {
      py::gil_scoped_release released;
      std::shared_lock<std::shared_mutex> reading(state->lock);
      std::size_t done = 0;
      while (done < entry->size && !failed) {
        tzk::Result<std::size_t> read =
            state->package.ReadAt(*entry, done, room + done, entry->size - done);
        if (!read) {
          failed = read.error();
        } else if (read.value() == 0) {
          failed = ShortRead(state->package, *entry);
        } else {
          done += read.value();
        }
      }
    }
    if (failed) Raise(*failed);
    return bytes;
  }

  // The position in Entries() of the resource `name`; KeyError when there is none.
  std::size_t IndexOf(const py::handle& name) const {
    std::shared_ptr<State> state = Held();
    const tzk::Entry& entry = Required(*state, name);
    return static_cast<std::size_t>(&entry - state->package.Entries().data());
  }

  // Up to len(buffer) bytes of entry `index` from `offset` within it, into `buffer`.
  std::size_t ReadInto(std::size_t index, std::uint64_t offset, const py::buffer& buffer) const {
    std::shared_ptr<State> state = Held();
    const std::vector<tzk::Entry>& entries = state->package.Entries();
    if (index >= entries.size()) throw py::index_error("no such entry");
    py::buffer_info room = buffer.request(true);
    if (room.ndim > 1 || (room.ndim == 1 && room.strides[0] != room.itemsize)) {
      throw py::value_error("read_into takes a contiguous buffer");
    }
    std::size_t length = static_cast<std::size_t>(room.size * room.itemsize);
    std::optional<tzk::Result<std::size_t>> read;
    {
      py::gil_scoped_release released;
      std::shared_lock<std::shared_mutex> reading(state->lock);
      read.emplace(state->package.ReadAt(entries[index], offset, room.ptr, length));
    }
    return Take(std::move(*read));
  }

  py::object Which(std::uint64_t offset) const {
    std::shared_ptr<State> state = Held();
    const tzk::Entry* entry = state->package.At(offset);
    if (entry == nullptr) return py::none();
    return Text(entry->name.view());
  }

  // Extracts the resources `names` (all, for None) below `destination`. Every one is tried;
  // the first that failed is raised once the others are done.
  int Extract(const py::handle& names, const py::handle& destination) const {
    std::shared_ptr<State> state = Held();
    std::vector<std::string> wanted;
    if (!names.is_none()) {
      for (const py::handle& name : names) wanted.push_back(NameOf(name));
    }
    tzk::ExtractOptions options;
    options.destination = PathOf(destination);
    std::vector<tzk::Error> failures;
    options.warning = [&failures](const tzk::Error& error) {
      if (error.code != tzk::ErrorCode::kOverwrites) failures.push_back(error);
    };
    std::optional<std::string> missing;
    std::optional<tzk::Result<tzk::ExtractResult>> done;
    {
      py::gil_scoped_release released;
      std::unique_lock<std::shared_mutex> extracting(state->lock);
      std::vector<const tzk::Entry*> entries;
      if (names.is_none()) {
        for (const tzk::Entry& entry : state->package.Entries()) entries.push_back(&entry);
      }
      for (const std::string& name : wanted) {
        const tzk::Entry* entry = state->package.Find(name);
        if (entry == nullptr) {
          missing = name;
          break;
        }
        entries.push_back(entry);
      }
      if (!missing) done.emplace(tzk::Extract(state->package, entries, options));
    }
    if (missing) RaiseKeyError(*missing);
    tzk::ExtractResult result = Take(std::move(*done));
    if (!failures.empty()) Raise(failures.front());
    return result.extracted;
  }

  // The problems of the package file this handle holds. Verify reads the file at its path: it
  // does so at the path made absolute at open, and only while that is still the file held, so
  // that neither a change of the working directory nor another file moved there is checked in
  // its place (kChanged, raised, as for a rewrite).
  py::list Verify(bool portable) const {
    std::shared_ptr<State> state = Held();
    tzk::VerifyOptions options;
    options.portable = portable;
    std::vector<tzk::Problem> problems;
    tzk::Result<void> same;
    {
      py::gil_scoped_release released;
      same = StillAtItsPath(*state);
      if (same) {
        problems = tzk::Verify(state->absolute, options);
        same = StillAtItsPath(*state);
      }
    }
    Take(std::move(same));
    py::list list;
    for (const tzk::Problem& problem : problems) {
      list.append(py::make_tuple(TupleOf(problem), tzk::IsNote(problem)));
    }
    return list;
  }

 private:
  struct State;
  explicit PackageHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

  struct State {
    State(tzk::Package opened, std::filesystem::path at)
        : package(std::move(opened)), absolute(std::move(at)) {}
    tzk::Package package;
    std::filesystem::path absolute;  // the package's path, made absolute as it was opened
    std::shared_mutex lock;          // shared by reads, held alone by extraction
    std::atomic<int> lookups{0};
  };

  // The package at `path`, and the path made absolute first: what the working directory made
  // of it then.
  static std::shared_ptr<State> Opened(const std::filesystem::path& path) {
    std::error_code failed;
    std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    if (failed) absolute = path;
    return std::make_shared<State>(OpenPackage(path), std::move(absolute));
  }

  // Whether the file at the absolute path is still the one the package holds open. Fails, with
  // Subject::kPackage, with kChanged when it is another file or none, and kOpenError (with the
  // system's reason) when what it is cannot be learnt.
  static tzk::Result<void> StillAtItsPath(const State& state) {
    tzk::Result<std::string> name = tzk::NameFor(state.absolute, tzk::Subject::kPackage);
    if (!name) return name.error();
    tzk::platform::FileId now;
    if (!tzk::platform::GetFileId(name.value(), &now)) {
      if (tzk::platform::LastError() != tzk::platform::Error::kNotFound) {
        return tzk::ErrorFrom(tzk::ErrorCode::kOpenError, tzk::Subject::kPackage, name.value());
      }
    } else if (now == tzk::read::HeldFileOf(state.package).id) {
      return {};
    }
    return tzk::MakeError(tzk::ErrorCode::kChanged, tzk::Subject::kPackage, name.value());
  }

  // Find, with the GIL held once the package's names are ordered (the first two lookups scan
  // and then order them: those run with it released, since ordering a large directory takes a
  // while).
  static const tzk::Entry* Lookup(State& state, const std::string& name) {
    if (state.lookups.load(std::memory_order_acquire) >= 2) return state.package.Find(name);
    py::gil_scoped_release released;
    const tzk::Entry* entry = state.package.Find(name);
    state.lookups.fetch_add(1, std::memory_order_acq_rel);
    return entry;
  }

  // The entry of the resource `name`; KeyError when there is none.
  static const tzk::Entry& Required(State& state, const py::handle& name) {
    std::string wanted = NameOf(name);
    const tzk::Entry* entry = Lookup(state, wanted);
    if (entry == nullptr) RaiseKeyError(wanted);
    return *entry;
  }

  static tzk::Error ShortRead(const tzk::Package& package, const tzk::Entry& entry) {
    tzk::Error error;
    error.code = tzk::ErrorCode::kReadError;
    error.step = error.code;
    error.subject = tzk::Subject::kPackage;
    error.path = package.path().string();
    error.name = entry.name.str();
    return error;
  }

  std::shared_ptr<State> Held() const {
    if (state_ == nullptr) throw py::value_error("the package is closed");
    return state_;
  }

  std::shared_ptr<State> state_;
};

// ---- Layers -------------------------------------------------------------------------------

std::vector<std::filesystem::path> PathsOf(const std::vector<py::object>& paths) {
  std::vector<std::filesystem::path> layers;
  for (const py::object& path : paths) layers.push_back(PathOf(path));
  return layers;
}

// The layers opened from Python, with what Open left out of their folders: a merge of them lacks
// those files, and says so through the warnings, as a build does.
class OverlayHandle {
 public:
  explicit OverlayHandle(const std::vector<py::object>& paths) {
    std::vector<std::filesystem::path> layers = PathsOf(paths);
    std::vector<tzk::Error> left_out;
    tzk::OverlayOptions options;
    options.warning = [&left_out](const tzk::Error& why) { left_out.push_back(why); };
    std::optional<tzk::Result<tzk::Overlay>> opened;
    {
      py::gil_scoped_release released;
      opened.emplace(tzk::Overlay::Open(std::move(layers), options));
    }
    overlay_ = std::make_shared<tzk::Overlay>(Take(std::move(*opened)));
    warnings_ = std::move(left_out);
  }

  // What Open left out of the folders, as (code, path, name, message).
  py::list Warnings() const { return ListOf(warnings_); }

  // (name, size, layer) for each name of the merged view.
  py::list Entries() const {
    py::list list;
    for (const tzk::OverlayEntry& found : overlay_->Entries()) {
      list.append(py::make_tuple(Text(found.entry->name.view()), found.entry->size, found.layer));
    }
    return list;
  }

  py::bytes Read(const py::handle& name) const {
    std::shared_ptr<tzk::Overlay> overlay = overlay_;
    std::string wanted = NameOf(name);
    std::optional<tzk::Result<std::string>> bytes;
    {
      py::gil_scoped_release released;
      if (tzk::OverlayEntry found = overlay->Find(wanted)) bytes.emplace(overlay->Read(found));
    }
    if (!bytes) RaiseKeyError(wanted);
    std::string read = Take(std::move(*bytes));
    return py::bytes(read.data(), read.size());
  }

  std::size_t Layer(const py::handle& name) const {
    std::string wanted = NameOf(name);
    tzk::OverlayEntry found = overlay_->Find(wanted);
    if (!found) RaiseKeyError(wanted);
    return found.layer;
  }

  std::size_t Merge(const py::handle& package) const {
    std::shared_ptr<tzk::Overlay> overlay = overlay_;
    std::filesystem::path target = PathOf(package);
    std::optional<tzk::Result<std::vector<tzk::Entry>>> merged;
    {
      py::gil_scoped_release released;
      merged.emplace(tzk::Merge(*overlay, target));
    }
    return Take(std::move(*merged)).size();
  }

 private:
  std::shared_ptr<tzk::Overlay> overlay_;
  std::vector<tzk::Error> warnings_;
};

}  // namespace

PYBIND11_MODULE(_tzk, module) {
  module.doc() = "The tzk core; import tzk for its zipfile-shaped face.";
  AddErrorType(module);

  py::class_<PackageHandle>(module, "Package")
      .def(py::init<const py::handle&>(), py::arg("path"))
      .def("share", &PackageHandle::Share)
      .def("close", &PackageHandle::Close)
      .def_property_readonly("closed", &PackageHandle::Closed)
      .def("entries", &PackageHandle::Entries)
      .def("read", &PackageHandle::Read, py::arg("name"))
      .def("index", &PackageHandle::IndexOf, py::arg("name"))
      .def("read_into", &PackageHandle::ReadInto, py::arg("index"), py::arg("offset"),
           py::arg("buffer"))
      .def("which", &PackageHandle::Which, py::arg("offset"))
      .def("extract", &PackageHandle::Extract, py::arg("names"), py::arg("destination"))
      .def("verify", &PackageHandle::Verify, py::arg("portable") = false);

  py::class_<OverlayHandle>(module, "Overlay")
      .def(py::init<const std::vector<py::object>&>(), py::arg("layers"))
      .def("entries", &OverlayHandle::Entries)
      .def("read", &OverlayHandle::Read, py::arg("name"))
      .def("layer", &OverlayHandle::Layer, py::arg("name"))
      .def("warnings", &OverlayHandle::Warnings)
      .def("merge", &OverlayHandle::Merge, py::arg("package"));

  module.def("build", &BuildPackage, py::arg("package"), py::arg("directory"), py::arg("exclude"));
  module.def("replace", &ReplaceResources, py::arg("package"), py::arg("files"), py::arg("backup"),
             py::arg("output"), py::arg("patch"));
  module.def("restore", &RestoreResources, py::arg("package"), py::arg("backup"));
  module.def("add", &AddResources, py::arg("package"), py::arg("files"), py::arg("output"),
             py::arg("replace"), py::arg("backup"));
  module.def("remove", &RemoveResources, py::arg("package"), py::arg("names"), py::arg("output"),
             py::arg("backup"));
  module.def("rename", &RenameResource, py::arg("package"), py::arg("old"), py::arg("new"),
             py::arg("output"));
  module.def("apply", &ApplyMod, py::arg("package"), py::arg("mod"), py::arg("backup"),
             py::arg("output"), py::arg("add"));
  module.def("read_lip", &ReadLip, py::arg("path"), py::arg("speaker"));
  module.def("write_lip", &WriteLip, py::arg("path"), py::arg("speaker"), py::arg("value"));
}
