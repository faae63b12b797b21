"""The zipfile-shaped reading calls, the seekable stream, and threads sharing one Package."""

import io
import os
import threading

import pytest

import tzk
from conftest import FILES, write_tree


def test_lists_looks_up_and_reads_as_zipfile_does(package):
    with tzk.Package(package) as p:
        assert p.namelist() == list(FILES)
        infos = p.infolist()
        assert [(i.filename, i.size) for i in infos] == [(n, len(d)) for n, d in FILES.items()]
        offset = 0
        for info in infos:
            assert info.offset == offset
            offset += info.size
        info = p.getinfo("dir/b.bin")
        assert (info.file_size, info.compress_size) == (1024, 1024)
        for name, data in FILES.items():
            assert p.read(name) == data
        assert p.read(info) == FILES["dir/b.bin"]
        assert p.which(infos[1].offset + 10) == "dir/b.bin"
        assert p.which(10**9) is None
        assert p.verify() == []
        assert p.testzip() is None
    with pytest.raises(ValueError):
        p.read("a.txt")


def test_extract_and_extractall(package, tmp_path):
    out = tmp_path / "out"  # made, as zipfile makes it
    with tzk.Package(package) as p:
        written = p.extract("dir/b.bin", out)
        assert written == os.path.join(out, "dir", "b.bin")
        assert open(written, "rb").read() == FILES["dir/b.bin"]
        everything = tmp_path / "all"
        everything.mkdir()
        p.extractall(everything)
        some = tmp_path / "some"
        some.mkdir()
        p.extractall(some, members=["a.txt", p.getinfo("z.cfg")])
    for name, data in FILES.items():
        assert (everything / name).read_bytes() == data
    assert sorted(os.listdir(some)) == ["a.txt", "z.cfg"]


@pytest.mark.parametrize("name, path", [
    ("x\\y.txt", ["x", "y.txt"]),
    ("x\\\\y/z.txt", ["x", "y", "z.txt"]),
    (b"x//y.txt", ["x", "y.txt"]),
])
def test_extract_gives_the_path_it_wrote(package, tmp_path, name, path):
    (tmp_path / "new.bin").write_bytes(b"new")
    tzk.add(package, {name: tmp_path / "new.bin"})
    with tzk.Package(package) as p:
        written = p.extract(name, tmp_path / "out")
    assert written == os.path.join(tmp_path / "out", *path)
    assert open(written, "rb").read() == b"new"


def test_open_is_a_seekable_file_read_at_offsets(package):
    data = FILES["dir/b.bin"]
    with tzk.Package(package) as p:
        with p.open("dir/b.bin") as f, p.open("dir/b.bin") as g:
            assert isinstance(f.raw, io.RawIOBase)
            assert f.readable() and f.seekable() and not f.writable()
            assert f.read(10) == data[:10]
            assert g.read(3) == data[:3]  # each stream has its own position
            assert f.tell() == 10
            assert f.seek(-5, io.SEEK_END) == len(data) - 5
            assert f.read() == data[-5:]
            assert f.read() == b""
            f.seek(100)
            f.seek(20, io.SEEK_CUR)
            assert f.read(4) == data[120:124]
            f.seek(len(data) + 50)
            assert f.read(1) == b""
            room = bytearray(8)
            f.seek(500)
            assert f.readinto(room) == 8 and bytes(room) == data[500:508]
            with pytest.raises(ValueError):
                f.seek(-1)
        with p.open("dir/empty") as e:
            assert e.read() == b""
        with pytest.raises(ValueError):
            p.open("a.txt", "w")
        kept = p.open("dir/b.bin")
    assert kept.read(4) == data[:4]  # as zipfile's members, it outlives the package's close()
    kept.close()
    with pytest.raises(ValueError):
        kept.read(1)


def test_threads_read_one_package_at_once(tmp_path):
    files = {"f%03d" % i: os.urandom(1000 + i * 37) for i in range(200)}
    write_tree(tmp_path / "tree", files)
    tzk.build(tmp_path / "many.tzk", tmp_path / "tree")
    failures = []
    with tzk.Package(tmp_path / "many.tzk") as p:
        def reader(seed):
            try:
                for round in range(5):
                    for name in sorted(files, key=lambda n: hash((n, seed, round))):
                        if p.read(name) != files[name]:
                            failures.append(name)
                    with p.open("f150") as f:
                        f.seek(seed)
                        if f.read(100) != files["f150"][seed:seed + 100]:
                            failures.append("stream")
            except Exception as exception:  # noqa: BLE001 - reported below
                failures.append(exception)

        threads = [threading.Thread(target=reader, args=(i,)) for i in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    assert failures == []


def test_a_name_that_is_not_utf8_round_trips(tmp_path):
    raw = b"caf\xe9/\xff.txt"
    write_tree(tmp_path / "tree", {os.fsdecode(raw): b"latin"})
    path = tmp_path / "odd.tzk"
    tzk.build(path, tmp_path / "tree")
    name = raw.decode("utf-8", "surrogateescape")
    with tzk.Package(path) as p:
        assert p.namelist() == [name]
        assert p.read(name) == b"latin"
        assert p.read(raw) == b"latin"
        assert p.getinfo(name).filename == name
        out = tmp_path / "out"
        out.mkdir()
        p.extract(name, out)
    assert open(os.path.join(os.fsencode(out), raw), "rb").read() == b"latin"
    other = "\udcfe-\u00e9.txt"  # a lone byte 0xfe, then a real "é"
    tzk.rename(path, name, other)
    with tzk.Package(path) as p:
        assert p.namelist() == [other]
        assert p.read(b"\xfe-\xc3\xa9.txt") == b"latin"


def _move_junk_over(d):
    (d / "junk").write_bytes(b"not a package at all")
    os.replace(d / "junk", d / "game.tzk")


@pytest.mark.parametrize("after, changed", [
    (lambda d: os.chdir(d / "tree"), False),  # a relative path now names nothing
    (_move_junk_over, True),
    (lambda d: os.replace(d / "game.tzk", d / "moved.tzk"), True),
])
def test_verify_checks_the_package_it_holds(tmp_path, package, monkeypatch, after, changed):
    monkeypatch.chdir(tmp_path)
    with tzk.Package("game.tzk") as p:
        after(tmp_path)
        for check in (p.verify, p.testzip):
            if changed:
                with pytest.raises(tzk.Error) as raised:
                    check()
                assert raised.value.code == "changed"
                assert raised.value.path == str(tmp_path / "game.tzk")
            else:
                assert check() in ([], None)
        assert p.read("a.txt") == FILES["a.txt"]  # what it holds is the package it opened
