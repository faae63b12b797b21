// The rewrites, the build and the lip fields for Python: each opens what it works on, runs with
// the GIL released, raises its Error, and returns its warnings as (code, path, name, message)
// tuples. Paths are str, bytes or os.PathLike, names str or bytes, None where optional.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

namespace tzk::python {

namespace py = pybind11;

// (count of resources packed, warnings).
py::tuple BuildPackage(const py::handle& package, const py::handle& directory,
                       const std::vector<py::object>& exclude);
// Warnings; `files` maps names to the files that replace them.
py::list ReplaceResources(const py::handle& package, const py::dict& files,
                          const py::handle& backup, const py::handle& output, bool patch);
// (restored, names not in the package, warnings).
py::tuple RestoreResources(const py::handle& package, const py::handle& backup);
py::list AddResources(const py::handle& package, const py::dict& files, const py::handle& output,
                      bool replace, const py::handle& backup);
py::list RemoveResources(const py::handle& package, const std::vector<py::object>& names,
                         const py::handle& output, const py::handle& backup);
py::list RenameResource(const py::handle& package, const py::handle& from, const py::handle& to,
                        const py::handle& output);
// (replaced, names of the mod not in the package, warnings).
py::tuple ApplyMod(const py::handle& package, const py::handle& mod, const py::handle& backup,
                   const py::handle& output, bool add);

// The plain text (`speaker` false) or the speaker name of the lip file at `path`; None when it
// has none.
py::object ReadLip(const py::handle& path, bool speaker);
// Sets the field, as the tool does: a file without it raises tzk.Error (not-found, `name` the
// field) and stays as it was. Returns the warnings.
py::list WriteLip(const py::handle& path, bool speaker, const py::handle& value);

}  // namespace tzk::python
