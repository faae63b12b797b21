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

namespace py = pybind11;

namespace {

// tzk.Error, made when the module is: a subclass of Exception.
PyObject* g_error_type = nullptr;

// Bytes from the core as str: UTF-8 where they are valid, every other byte as a lone surrogate,
// so that encoding back with surrogateescape gives the same bytes.
py::str Text(std::string_view bytes) {
  PyObject* text =
      PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

// A path from the core as str, as os.fsdecode would give it.
py::str PathText(std::string_view bytes) {
  PyObject* text =
      PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

std::string BytesOf(PyObject* bytes) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(bytes, &data, &size) != 0) throw py::error_already_set();
  return std::string(data, static_cast<std::size_t>(size));
}

// A resource name given by Python: str encoded as UTF-8 with surrogateescape, or bytes as they
// are.
std::string NameOf(const py::handle& name) {
  if (PyBytes_Check(name.ptr())) return BytesOf(name.ptr());
  if (!PyUnicode_Check(name.ptr())) throw py::type_error("a resource name is str or bytes");
  py::object bytes = py::reinterpret_steal<py::object>(
      PyUnicode_AsEncodedString(name.ptr(), "utf-8", "surrogateescape"));
  if (!bytes) throw py::error_already_set();
  return BytesOf(bytes.ptr());
}

// A path given by Python (str, bytes or os.PathLike), as os.fsencode has it.
std::filesystem::path PathOf(const py::handle& path) {
  py::object spelt = py::reinterpret_steal<py::object>(PyOS_FSPath(path.ptr()));
  if (!spelt) throw py::error_already_set();
  if (PyBytes_Check(spelt.ptr())) return std::filesystem::path(BytesOf(spelt.ptr()));
  py::object bytes = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(spelt.ptr()));
  if (!bytes) throw py::error_already_set();
  return std::filesystem::path(BytesOf(bytes.ptr()));
}

std::optional<std::filesystem::path> OptionalPathOf(const py::handle& path) {
  if (path.is_none()) return std::nullopt;
  return PathOf(path);
}

// `error` as the Python exception it raises: FileNotFoundError for a file that is not there,
// tzk.Error for everything else; both carry `code`, `path` and `name`, and Describe's words.
py::object ExceptionOf(const tzk::Error& error) {
  py::str message = Text(tzk::Describe(error));
  py::object path = error.path.empty() ? py::object(py::none()) : py::object(PathText(error.path));
  py::object exception;
  if (error.code == tzk::ErrorCode::kNotFound && error.name.empty()) {
    exception = py::handle(PyExc_FileNotFoundError)(ENOENT, message, path);
  } else {
    exception = py::handle(g_error_type)(message);
  }
  exception.attr("code") = py::str(tzk::CodeName(error.code));
  exception.attr("path") = path;
  exception.attr("name") =
      error.name.empty() ? py::object(py::none()) : py::object(Text(error.name));
  return exception;
}

[[noreturn]] void Raise(const tzk::Error& error) {
  py::object exception = ExceptionOf(error);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
  throw py::error_already_set();
}

[[noreturn]] void RaiseKeyError(const std::string& name) {
  py::str text = Text(name);
  PyErr_SetObject(PyExc_KeyError, text.ptr());
  throw py::error_already_set();
}

template <typename T>
T Take(tzk::Result<T>&& result) {
  if (!result) Raise(result.error());
  return std::move(result).value();
}

void Take(tzk::Result<void>&& result) {
  if (!result) Raise(result.error());
}

// A warning or problem for Python: (code, path, name, message).
py::tuple TupleOf(const tzk::Error& error) {
  return py::make_tuple(
      tzk::CodeName(error.code),
      error.path.empty() ? py::object(py::none()) : py::object(PathText(error.path)),
      error.name.empty() ? py::object(py::none()) : py::object(Text(error.name)),
      Text(tzk::Describe(error)));
}

py::list ListOf(const std::vector<tzk::Error>& errors) {
  py::list list;
  for (const tzk::Error& error : errors) list.append(TupleOf(error));
  return list;
}

tzk::Package OpenPackage(const std::filesystem::path& path) {
  std::optional<tzk::Result<tzk::Package>> opened;
  {
    py::gil_scoped_release released;
    opened.emplace(tzk::Package::Open(path));
  }
  return Take(std::move(*opened));
}

// A package opened from Python. Reads share the package; extraction, which reads through the
// file's position, has it alone. Each call holds the package by a shared_ptr taken with the
// GIL held, so that close() on another thread never frees it under a read.
class PackageHandle {
 public:
  explicit PackageHandle(const py::handle& path)
      : state_(std::make_shared<State>(OpenPackage(PathOf(path)))) {}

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
    std::string wanted = NameOf(name);
    const tzk::Entry* entry = Lookup(*state, wanted);
    if (entry == nullptr) RaiseKeyError(wanted);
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
    std::string wanted = NameOf(name);
    const tzk::Entry* entry = Lookup(*state, wanted);
    if (entry == nullptr) RaiseKeyError(wanted);
    return static_cast<std::size_t>(entry - state->package.Entries().data());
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

  py::list Verify(bool portable) const {
    std::shared_ptr<State> state = Held();
    tzk::VerifyOptions options;
    options.portable = portable;
    std::vector<tzk::Problem> problems;
    {
      py::gil_scoped_release released;
      problems = tzk::Verify(state->package.path(), options);
    }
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
    explicit State(tzk::Package opened) : package(std::move(opened)) {}
    tzk::Package package;
    std::shared_mutex lock;  // shared by reads, held alone by extraction
    std::atomic<int> lookups{0};
  };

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

// ---- Rewrites -----------------------------------------------------------------------------

// Collects a rewrite's warnings while it runs, for Python once it is done.
struct Warnings {
  std::vector<tzk::Error> list;
  tzk::WarningCallback callback() {
    return [this](const tzk::Error& error) { list.push_back(error); };
  }
};

// Runs `rewrite` on the package at `path`, opened for it, with the GIL released.
template <typename Rewrite>
auto Rewriting(const std::filesystem::path& path, Rewrite rewrite) {
  tzk::Package package = OpenPackage(path);
  std::optional<decltype(rewrite(package))> done;
  {
    py::gil_scoped_release released;
    done.emplace(rewrite(package));
  }
  return std::move(*done);
}

// (name, file) pairs from a mapping of names to paths.
std::vector<std::pair<std::string, std::filesystem::path>> PairsOf(const py::dict& files) {
  std::vector<std::pair<std::string, std::filesystem::path>> pairs;
  for (const auto& item : files) pairs.emplace_back(NameOf(item.first), PathOf(item.second));
  return pairs;
}

py::tuple BuildPackage(const py::handle& package, const py::handle& directory,
                       const std::vector<py::object>& exclude) {
  tzk::BuildOptions options;
  for (const py::object& pattern : exclude) options.excludes.push_back(NameOf(pattern));
  Warnings warnings;
  options.warning = warnings.callback();
  std::filesystem::path target = PathOf(package);
  std::filesystem::path source = PathOf(directory);
  std::optional<tzk::Result<tzk::BuildResult>> built;
  {
    py::gil_scoped_release released;
    built.emplace(tzk::Build(target, source, options));
  }
  tzk::BuildResult result = Take(std::move(*built));
  return py::make_tuple(result.entries.size(), ListOf(warnings.list));
}

py::list ReplaceResources(const py::handle& package, const py::dict& files,
                          const py::handle& backup, const py::handle& output, bool patch) {
  tzk::ReplaceOptions options;
  options.backup = OptionalPathOf(backup);
  options.target = OptionalPathOf(output);
  options.patch = patch;
  Warnings warnings;
  options.warning = warnings.callback();
  std::vector<tzk::Replacement> replacements;
  for (auto& [name, file] : PairsOf(files)) replacements.push_back({name, file});
  Take(Rewriting(PathOf(package), [&](tzk::Package& opened) {
    return tzk::Replace(opened, replacements, options);
  }));
  return ListOf(warnings.list);
}

py::tuple RestoreResources(const py::handle& package, const py::handle& backup) {
  tzk::RewriteOptions options;
  Warnings warnings;
  options.warning = warnings.callback();
  std::filesystem::path from = PathOf(backup);
  tzk::RestoreResult result = Take(Rewriting(
      PathOf(package), [&](tzk::Package& opened) { return tzk::Restore(opened, from, options); }));
  py::list absent;
  for (const std::string& name : result.notInPackage) absent.append(Text(name));
  return py::make_tuple(result.restored, absent, ListOf(warnings.list));
}

py::list AddResources(const py::handle& package, const py::dict& files, const py::handle& output,
                      bool replace, const py::handle& backup) {
  tzk::AddOptions options;
  options.target = OptionalPathOf(output);
  options.replace = replace;
  options.backup = OptionalPathOf(backup);
  Warnings warnings;
  options.warning = warnings.callback();
  std::vector<tzk::Addition> additions;
  for (auto& [name, file] : PairsOf(files)) additions.push_back({name, file});
  Take(Rewriting(PathOf(package),
                 [&](tzk::Package& opened) { return tzk::Add(opened, additions, options); }));
  return ListOf(warnings.list);
}

py::list RemoveResources(const py::handle& package, const std::vector<py::object>& names,
                         const py::handle& output, const py::handle& backup) {
  tzk::RemoveOptions options;
  options.target = OptionalPathOf(output);
  options.backup = OptionalPathOf(backup);
  Warnings warnings;
  options.warning = warnings.callback();
  std::vector<std::string> removed;
  for (const py::object& name : names) removed.push_back(NameOf(name));
  Take(Rewriting(PathOf(package),
                 [&](tzk::Package& opened) { return tzk::Remove(opened, removed, options); }));
  return ListOf(warnings.list);
}

py::list RenameResource(const py::handle& package, const py::handle& from, const py::handle& to,
                        const py::handle& output) {
  tzk::RenameOptions options;
  options.target = OptionalPathOf(output);
  Warnings warnings;
  options.warning = warnings.callback();
  std::string old_name = NameOf(from);
  std::string new_name = NameOf(to);
  Take(Rewriting(PathOf(package), [&](tzk::Package& opened) {
    return tzk::Rename(opened, old_name, new_name, options);
  }));
  return ListOf(warnings.list);
}

py::tuple ApplyMod(const py::handle& package, const py::handle& mod, const py::handle& backup,
                   const py::handle& output, bool add) {
  tzk::ApplyOptions options;
  options.backup = OptionalPathOf(backup);
  options.target = OptionalPathOf(output);
  options.add = add;
  Warnings warnings;
  options.warning = warnings.callback();
  tzk::Package opened_mod = OpenPackage(PathOf(mod));
  tzk::ApplyResult result = Take(Rewriting(PathOf(package), [&](tzk::Package& opened) {
    return tzk::Apply(opened, opened_mod, options);
  }));
  py::list absent;
  for (const std::string& name : result.notInPackage) absent.append(Text(name));
  return py::make_tuple(result.replaced, absent, ListOf(warnings.list));
}

// ---- Layers -------------------------------------------------------------------------------

std::vector<std::filesystem::path> PathsOf(const std::vector<py::object>& paths) {
  std::vector<std::filesystem::path> layers;
  for (const py::object& path : paths) layers.push_back(PathOf(path));
  return layers;
}

class OverlayHandle {
 public:
  explicit OverlayHandle(const std::vector<py::object>& paths) {
    std::vector<std::filesystem::path> layers = PathsOf(paths);
    std::optional<tzk::Result<tzk::Overlay>> opened;
    {
      py::gil_scoped_release released;
      opened.emplace(tzk::Overlay::Open(std::move(layers)));
    }
    overlay_ = std::make_shared<tzk::Overlay>(Take(std::move(*opened)));
  }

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
};

// ---- Lip files ----------------------------------------------------------------------------

// The plain text (`speaker` false) or the speaker name of the lip file at `path`; None when it
// has none.
py::object ReadLip(const py::handle& path, bool speaker) {
  std::filesystem::path file = PathOf(path);
  std::optional<tzk::Result<std::optional<std::string>>> read;
  {
    py::gil_scoped_release released;
    read.emplace(speaker ? tzk::lip::ReadSpeakerName(file) : tzk::lip::ReadPlainText(file));
  }
  std::optional<std::string> value = Take(std::move(*read));
  if (!value) return py::none();
  return Text(*value);
}

// Sets the field, as the tool does: a file without it is an error (kNotFound, the field its
// name), and stays as it was.
py::list WriteLip(const py::handle& path, bool speaker, const py::handle& value) {
  std::filesystem::path file = PathOf(path);
  std::string bytes = NameOf(value);
  Warnings warnings;
  tzk::lip::WriteOptions options;
  options.warning = warnings.callback();
  std::optional<tzk::Result<bool>> written;
  {
    py::gil_scoped_release released;
    written.emplace(speaker ? tzk::lip::SetSpeakerName(file, bytes, options)
                            : tzk::lip::SetText(file, bytes, options));
  }
  if (!Take(std::move(*written))) {
    tzk::Error error;
    error.code = tzk::ErrorCode::kNotFound;
    error.step = error.code;
    error.subject = tzk::Subject::kLipFile;
    error.path = file.string();
    error.name = speaker ? "speaker_name" : tzk::lip::kPlainTextKey;
    Raise(error);
  }
  return ListOf(warnings.list);
}

}  // namespace

PYBIND11_MODULE(_tzk, module) {
  module.doc() = "The tzk core; import tzk for its zipfile-shaped face.";
  g_error_type = PyErr_NewExceptionWithDoc(
      "tzk.Error", "A failure of the tzk core: code, path and name tell what and where.",
      PyExc_Exception, nullptr);
  if (g_error_type == nullptr) throw py::error_already_set();
  module.add_object("Error", py::handle(g_error_type));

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
