// What crosses between Python and the core: names and paths as bytes, Errors as exceptions.
// Every function here needs the GIL.
#pragma once

#include <pybind11/pybind11.h>
#include <tzk/tzk.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tzk::python {

namespace py = pybind11;

// Makes tzk.Error, a subclass of Exception, for `module`; once, as the module is made.
void AddErrorType(py::module_& module);

// Bytes from the core as str: UTF-8 where they are valid, every other byte as a lone surrogate,
// so that encoding back with surrogateescape gives the same bytes.
py::str Text(std::string_view bytes);
// A path from the core as str, as os.fsdecode would give it.
py::str PathText(std::string_view bytes);
// A resource name given by Python: str encoded as UTF-8 with surrogateescape, or bytes as they
// are. Raises TypeError for anything else.
std::string NameOf(const py::handle& name);
// A path given by Python (str, bytes or os.PathLike), as os.fsencode has it.
std::filesystem::path PathOf(const py::handle& path);
std::optional<std::filesystem::path> OptionalPathOf(const py::handle& path);  // None: none

// Raises `error`: FileNotFoundError for a file that the system found missing, tzk.Error for
// everything else; both carry `code`, `path` and `name`, and Describe's words.
[[noreturn]] void Raise(const Error& error);
// The same, saying `words` for an error whose own words are the caller's.
[[noreturn]] void Raise(const Error& error, std::string_view words);
// Raises KeyError(name), as zipfile does for a name it does not have.
[[noreturn]] void RaiseKeyError(const std::string& name);

// The value of `result`, or its Error raised.
template <typename T>
T Take(Result<T>&& result) {
  if (!result) Raise(result.error());
  return std::move(result).value();
}
inline void Take(Result<void>&& result) {
  if (!result) Raise(result.error());
}

// A warning or problem for Python: (code, path, name, message).
py::tuple TupleOf(const Error& error);
py::list ListOf(const std::vector<Error>& errors);

// Package::Open with the GIL released; raises its Error.
Package OpenPackage(const std::filesystem::path& path);

}  // namespace tzk::python
