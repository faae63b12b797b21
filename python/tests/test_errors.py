"""Each kind of failure and the exception it raises: FileNotFoundError for a file that is not
there, KeyError for a name the package does not have, tzk.Error for the rest, each with the
core's words and its code, path and name."""

import pytest

import tzk
from conftest import write_tree


def test_error_is_an_exception_with_the_core_words():
    assert issubclass(tzk.Error, Exception)
    assert not issubclass(tzk.Error, OSError)


@pytest.mark.parametrize("call", [
    lambda d, p: tzk.Package(d / "missing.tzk"),
    lambda d, p: tzk.build(d / "new.tzk", d / "missing-dir"),
    lambda d, p: tzk.replace(p, {"a.txt": d / "missing-file"}),
    lambda d, p: tzk.replace(d / "missing.tzk", {"a.txt": p}),
    lambda d, p: tzk.Lip(d / "missing.lip").text,
    lambda d, p: tzk.Overlay([p, d / "missing-layer"]),
])
def test_a_missing_file_raises_file_not_found(tmp_path, package, call):
    before = package.read_bytes()
    with pytest.raises(FileNotFoundError) as raised:
        call(tmp_path, package)
    assert raised.value.code == "not-found"
    assert "missing" in raised.value.path
    assert package.read_bytes() == before


@pytest.mark.parametrize("call", [
    lambda p: tzk.Package(p).read("nope"),
    lambda p: tzk.Package(p).getinfo("nope"),
    lambda p: tzk.Package(p).open("nope"),
    lambda p: tzk.Package(p).extract("nope", "."),
    lambda p: tzk.Overlay([p]).read("nope"),
    lambda p: tzk.Overlay([p]).which("nope"),
])
def test_an_unknown_name_raises_key_error(package, call):
    with pytest.raises(KeyError):
        call(package)


def _not_a_package(d, p):
    (d / "junk.tzk").write_bytes(b"not a package at all")
    tzk.Package(d / "junk.tzk")


def _bad_backup(d, p):
    (d / "junk.tzk").write_bytes(b"junk")
    tzk.restore(p, d / "junk.tzk")


def _line_break(d, p):
    (d / "x.lip").write_bytes(b"PLAINTEXT\r\n{\r\nold\r\n}\r\n")
    tzk.Lip(d / "x.lip").text = "two\nlines"


def _no_speaker(d, p):
    (d / "x.lip").write_bytes(b"PLAINTEXT\r\n{\r\nold\r\n}\r\n")
    tzk.Lip(d / "x.lip").speaker = "Someone"


def _extract_over_a_file(d, p):
    out = d / "out"
    out.mkdir()
    (out / "a.txt").mkdir()  # a directory where the file must go
    tzk.Package(p).extract("a.txt", out)


@pytest.mark.parametrize("call, code, name", [
    (_not_a_package, "not-a-package", None),
    (_bad_backup, "not-a-package", None),
    (lambda d, p: tzk.replace(p, {"nope": p}), "not-found", "nope"),
    (lambda d, p: tzk.add(p, {"a.txt": p}), "exists", "a.txt"),
    (lambda d, p: tzk.add(p, {"../up": p}), "unsafe-name", "../up"),
    (lambda d, p: tzk.rename(p, "a.txt", "z.cfg"), "exists", "z.cfg"),
    (lambda d, p: tzk.remove(p, ["nope"]), "not-found", "nope"),
    (lambda d, p: tzk.replace(p, {"a.txt": p}, output=p), "same-file", None),
    (lambda d, p: tzk.Overlay([p, p]), "same-file", None),
    (_line_break, "line-break", None),
    (_no_speaker, "not-found", "speaker_name"),
    (_extract_over_a_file, None, "a.txt"),
])
def test_other_failures_raise_tzk_error(tmp_path, package, call, code, name):
    before = package.read_bytes()
    with pytest.raises(tzk.Error) as raised:
        call(tmp_path, package)
    error = raised.value
    if code is not None:
        assert error.code == code
    assert error.name == name
    assert error.path
    assert str(error)  # Describe's words
    assert package.read_bytes() == before  # nothing changed


def test_a_mod_that_shares_no_name_is_not_a_missing_file(tmp_path, package):
    write_tree(tmp_path / "mod", {"other.txt": b"other"})
    mod = tmp_path / "mod.tzk"
    tzk.build(mod, tmp_path / "mod")
    before = package.read_bytes()
    with pytest.raises(tzk.Error) as raised:
        tzk.apply(package, mod)
    assert raised.value.code == "not-found"
    assert str(raised.value) == "no resource of %s is in %s; nothing was applied" % (package, mod)
    assert package.read_bytes() == before
