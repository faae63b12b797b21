"""tzk packages and lip files from Python, shaped as the standard library's zipfile.

    import tzk

    with tzk.Package("game.tzk") as package:
        for info in package.infolist():
            print(info.filename, info.offset, info.size)
        data = package.read("sounds/door.wav")
        with package.open("sounds/door.wav") as stream:
            stream.seek(44)
            header = stream.read(16)

Every read, extraction and rewrite runs with the GIL released: threads reading from one Package
run in parallel. Names are str: the bytes a package holds, decoded as UTF-8, each byte that is
not valid UTF-8 as a lone surrogate (the "surrogateescape" error handler), so that every name
given back reaches the same resource. bytes are taken wherever a name is.

A file that is not there raises FileNotFoundError; every other failure raises tzk.Error. Both
carry `code` (the word of the tools' JSON documents: "not-a-package", "read-error", ...),
`path` and `name` (None where there is none). An unknown resource name raises KeyError, as in
zipfile.
"""

import io
import os
import re
from collections import namedtuple

from . import _tzk
from ._tzk import Error

__all__ = [
    "Error", "Package", "ResourceInfo", "Problem", "WarningInfo", "BuildResult", "RestoreResult",
    "ApplyResult", "MergeResult", "Lip", "Overlay", "build", "replace", "restore", "add",
    "remove", "rename", "apply", "merge",
]

# Something an operation went on after (a file left out of a build, say), or a problem verify()
# found: the same fields as an Error's, and its words.
WarningInfo = namedtuple("WarningInfo", "code path name message")
Problem = namedtuple("Problem", "code path name message note")
BuildResult = namedtuple("BuildResult", "packed warnings")
RestoreResult = namedtuple("RestoreResult", "restored not_in_package warnings")
ApplyResult = namedtuple("ApplyResult", "replaced not_in_package warnings")


class MergeResult(int):
    """What a merge wrote: how many resources the package holds, as the int it is (`merged`
    too), and `warnings`, the files left out of the folders among the layers, as a build's."""

    def __new__(cls, merged, warnings):
        result = super().__new__(cls, merged)
        result.warnings = warnings
        return result

    @property
    def merged(self):
        return int(self)

    def __getnewargs__(self):
        return int(self), self.warnings

    def __repr__(self):
        return "MergeResult(merged=%d, warnings=%r)" % (self, self.warnings)


def _warnings(tuples):
    return [WarningInfo(*t) for t in tuples]


def _items(given):
    """`given` as a list: a str or bytes is one item (a pattern, a name, a layer), never the
    characters it is made of."""
    if isinstance(given, (str, bytes)):
        return [given]
    return list(given)


class ResourceInfo:
    """One resource of a package: its name, and where its bytes lie in the file."""

    __slots__ = ("filename", "offset", "size")

    def __init__(self, filename, offset, size):
        self.filename = filename
        self.offset = offset
        self.size = size

    # The names zipfile's ZipInfo gives them: a package stores its resources as they are.
    @property
    def file_size(self):
        return self.size

    @property
    def compress_size(self):
        return self.size

    def is_dir(self):
        return False

    def __repr__(self):
        return "<ResourceInfo filename=%r offset=%d size=%d>" % (
            self.filename, self.offset, self.size)


def _name(member):
    return member.filename if isinstance(member, ResourceInfo) else member


class _ResourceStream(io.RawIOBase):
    """A resource read at offsets into the package file, never through a shared position."""

    def __init__(self, core, index, size, name):
        super().__init__()
        self._core = core
        self._index = index
        self._size = size
        self._position = 0
        self.name = name

    def readable(self):
        return True

    def seekable(self):
        return True

    def close(self):
        if not self.closed:
            self._core.close()
        super().close()

    def readinto(self, buffer):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        if self._position >= self._size:
            return 0
        with memoryview(buffer) as view:
            view = view.cast("B")
            room = min(len(view), self._size - self._position)
            read = self._core.read_into(self._index, self._position, view[:room])
        self._position += read
        return read

    def seek(self, offset, whence=io.SEEK_SET):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        if whence == io.SEEK_SET:
            position = offset
        elif whence == io.SEEK_CUR:
            position = self._position + offset
        elif whence == io.SEEK_END:
            position = self._size + offset
        else:
            raise ValueError("invalid whence (%r)" % (whence,))
        if position < 0:
            raise ValueError("negative seek position %d" % position)
        self._position = position
        return position

    def tell(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        return self._position


class Package:
    """A package opened for reading, as zipfile.ZipFile opens an archive."""

    def __init__(self, path):
        self.filename = os.fspath(path)
        self._core = _tzk.Package(path)
        self._infos = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        return "<tzk.Package filename=%r%s>" % (self.filename,
                                                 " closed" if self._core.closed else "")

    def close(self):
        """Closes the package file; streams open() gave keep reading until they are closed."""
        self._core.close()

    def infolist(self):
        """A ResourceInfo for each resource, in directory order."""
        if self._infos is None:
            self._infos = [ResourceInfo(*entry) for entry in self._core.entries()]
        return list(self._infos)

    def namelist(self):
        """Each resource's name, in directory order."""
        return [entry[0] for entry in self._core.entries()]

    def getinfo(self, name):
        """The ResourceInfo of the first resource named `name`; KeyError when there is none."""
        index = self._core.index(name)
        if self._infos is None:
            self.infolist()
        return self._infos[index]

    def read(self, name):
        """The bytes of the resource `name` (a name or a ResourceInfo); KeyError when none."""
        return self._core.read(name if type(name) is str else _name(name))

    def open(self, name, mode="r"):
        """The resource `name` as a seekable binary file, read at offsets in the package."""
        if mode != "r":
            raise ValueError("open() takes mode 'r' only: a package is read, not written")
        name = _name(name)
        index = self._core.index(name)
        info = self.getinfo(name)
        stream = _ResourceStream(self._core.share(), index, info.size, info.filename)
        return io.BufferedReader(stream)

    def extract(self, member, path=None):
        """Extracts one resource below `path` (the working directory when None), made as
        zipfile makes it when missing: the path of the file written."""
        name = _name(member)
        destination = os.getcwd() if path is None else os.fspath(path)
        os.makedirs(destination, exist_ok=True)
        self._core.extract([name], destination)
        if isinstance(name, bytes):
            name = os.fsdecode(name)
        # The path extraction makes of it: a backslash is a separator as "/" is, a run of them one.
        return os.path.join(destination, *[part for part in re.split(r"[\\/]", name) if part])

    def extractall(self, path=None, members=None):
        """Extracts `members` (every resource when None; a str or bytes is one name) below
        `path`. Each is tried; the first that failed is raised after the rest."""
        destination = os.getcwd() if path is None else os.fspath(path)
        os.makedirs(destination, exist_ok=True)
        names = None if members is None else [_name(m) for m in _items(members)]
        self._core.extract(names, destination)

    def which(self, offset):
        """The name of the first resource whose data covers `offset`; None when none does."""
        return self._core.which(offset)

    def verify(self, portable=False):
        """Every problem of the package file, and the notes: empty when it is sound. The file is
        the one opened, found at its path made absolute then; tzk.Error ("changed") when another
        file, or none, stands there now."""
        return [Problem(*problem, note) for problem, note in self._core.verify(portable)]

    def testzip(self):
        """zipfile's check: the name of the first resource with a problem, else None."""
        for problem in self.verify():
            if not problem.note:
                return problem.name or self.filename
        return None


def build(package, directory, exclude=()):
    """Packs every regular file below `directory` into a new package at `package`, which replaces
    any file there only once whole. `exclude` holds patterns of names to leave out, or is one."""
    packed, warnings = _tzk.build(package, directory, _items(exclude))
    return BuildResult(packed, _warnings(warnings))


def replace(package, files, backup=None, output=None, patch=False):
    """Every resource named by a key of `files` takes the contents of the file it maps to. With
    `backup`, the contents replaced go into a backup package there; with `output`, the new
    package goes there and `package` stays as it is. The warnings, as a list."""
    return _warnings(_tzk.replace(package, dict(files), backup, output, patch))


def restore(package, backup):
    """Each resource named in `backup` takes the backup's contents again."""
    restored, absent, warnings = _tzk.restore(package, backup)
    return RestoreResult(restored, absent, _warnings(warnings))


def add(package, files, output=None, replace=False, backup=None):
    """A new resource for each name of `files`, holding the file it maps to."""
    return _warnings(_tzk.add(package, dict(files), output, replace, backup))


def remove(package, names, output=None, backup=None):
    """Writes the package anew without the resources of `names`."""
    return _warnings(_tzk.remove(package, _items(names), output, backup))


def rename(package, old, new, output=None):
    """Every resource named `old` is named `new`."""
    return _warnings(_tzk.rename(package, old, new, output))


def apply(package, mod, backup=None, output=None, add=False):
    """The mod package's contents over the resources of its names, in one rewrite; with `add`,
    its other names are added too. restore() of `backup` takes it off again."""
    replaced, absent, warnings = _tzk.apply(package, mod, backup, output, add)
    return ApplyResult(replaced, absent, _warnings(warnings))


def merge(layers, package):
    """Writes the merged view of `layers` (packages and folders, the later winning a name) as one
    package at `package`: a MergeResult, how many resources it holds and what was left out."""
    return Overlay(layers).merge(package)


class Overlay:
    """Packages and folders of loose files seen as one, the later layer winning a name.
    `warnings` lists the files of the folders that were left out, as a build leaves them out (a
    FIFO, a file that cannot be read, ...): the view, and a merge of it, lack them."""

    def __init__(self, layers):
        self.layers = [os.fspath(layer) for layer in _items(layers)]
        self._core = _tzk.Overlay(self.layers)
        self.warnings = _warnings(self._core.warnings())

    def namelist(self):
        return [entry[0] for entry in self._core.entries()]

    def read(self, name):
        return self._core.read(name)

    def which(self, name):
        """The layer (as given) whose contents `name` has; KeyError when no layer holds it."""
        return self.layers[self._core.layer(name)]

    def merge(self, package):
        """Writes the merged view as one package at `package`: a MergeResult."""
        return MergeResult(self._core.merge(package), list(self.warnings))


class Lip:
    """A lip file's text fields, read from the file and written to it as the tool writes them:
    `text` (the plain text, and the phrase in UTF-16) and `speaker`. None for a field the file
    does not have; setting one it does not have raises tzk.Error ("not-found")."""

    def __init__(self, path):
        self.path = os.fspath(path)

    @property
    def text(self):
        return _tzk.read_lip(self.path, False)

    @text.setter
    def text(self, value):
        _tzk.write_lip(self.path, False, value)

    @property
    def speaker(self):
        return _tzk.read_lip(self.path, True)

    @speaker.setter
    def speaker(self, value):
        _tzk.write_lip(self.path, True, value)

    def __repr__(self):
        return "<tzk.Lip path=%r>" % (self.path,)
