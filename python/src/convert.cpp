#include "convert.h"

#include <cerrno>

namespace tzk::python {

namespace {

// tzk.Error, made when the module is: a subclass of Exception.
PyObject* g_error_type = nullptr;

}  // namespace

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

static std::string BytesOf(PyObject* bytes) {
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

// `error` as the Python exception it raises, saying `words`: FileNotFoundError for a file that
// the system found missing (an open or a read whose reason made its code kNotFound), tzk.Error
// for everything else, a name or a field that is not there among them, or a mod that shares no
// name with the package; both carry `code`, `path` and `name`.
static py::object ExceptionOf(const Error& error, std::string_view words) {
  py::str message = Text(words);
  py::object path = error.path.empty() ? py::object(py::none()) : py::object(PathText(error.path));
  py::object exception;
  if (error.code == ErrorCode::kNotFound && error.step != ErrorCode::kNotFound &&
      error.name.empty()) {
    exception = py::handle(PyExc_FileNotFoundError)(ENOENT, message, path);
  } else {
    exception = py::handle(g_error_type)(message);
  }
  exception.attr("code") = py::str(CodeName(error.code));
  exception.attr("path") = path;
  exception.attr("name") =
      error.name.empty() ? py::object(py::none()) : py::object(Text(error.name));
  return exception;
}

[[noreturn]] void Raise(const Error& error) { Raise(error, Describe(error)); }

[[noreturn]] void Raise(const Error& error, std::string_view words) {
  py::object exception = ExceptionOf(error, words);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
  throw py::error_already_set();
}

[[noreturn]] void RaiseKeyError(const std::string& name) {
  py::str text = Text(name);
  PyErr_SetObject(PyExc_KeyError, text.ptr());
  throw py::error_already_set();
}

// A warning or problem for Python: (code, path, name, message).
py::tuple TupleOf(const Error& error) {
  return py::make_tuple(
      CodeName(error.code),
      error.path.empty() ? py::object(py::none()) : py::object(PathText(error.path)),
      error.name.empty() ? py::object(py::none()) : py::object(Text(error.name)),
      Text(Describe(error)));
}

py::list ListOf(const std::vector<Error>& errors) {
  py::list list;
  for (const Error& error : errors) list.append(TupleOf(error));
  return list;
}

Package OpenPackage(const std::filesystem::path& path) {
  std::optional<Result<Package>> opened;
  {
    py::gil_scoped_release released;
    opened.emplace(Package::Open(path));
  }
  return Take(std::move(*opened));
}

// Makes tzk.Error, a subclass of Exception, for `module`; once, as the module is made.
void AddErrorType(py::module_& module) {
  g_error_type = PyErr_NewExceptionWithDoc(
      "tzk.Error", "A failure of the tzk core: code, path and name tell what and where.",
      PyExc_Exception, nullptr);
  if (g_error_type == nullptr) throw py::error_already_set();
  module.add_object("Error", py::handle(g_error_type));
}

}  // namespace tzk::python
