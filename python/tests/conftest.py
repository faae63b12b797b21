import os

import pytest

import tzk

# A small tree: names in directory order, and what each file holds.
FILES = {
    "a.txt": b"alpha\n",
    "dir/b.bin": bytes(range(256)) * 4,
    "dir/empty": b"",
    "z.cfg": b"[z]\r\nvalue=1\r\n",
}

LIP = (b"LIPSYNC 1\r\nPLAINTEXT\r\n{\r\nHello there\r\n}\r\n"
       b"PHRASE unicode 22 " + "Hello there".encode("utf-16-le") + b"\r\n"
       b"speaker_name Harbour Master\r\n")


def write_tree(root, files):
    for name, data in files.items():
        path = os.path.join(os.fsencode(root), *os.fsencode(name).split(b"/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


@pytest.fixture
def package(tmp_path):
    """A package built from FILES: its path."""
    write_tree(tmp_path / "tree", FILES)
    path = tmp_path / "game.tzk"
    result = tzk.build(path, tmp_path / "tree")
    assert result == tzk.BuildResult(len(FILES), [])
    return path


@pytest.fixture
def lip(tmp_path):
    path = tmp_path / "hello.lip"
    path.write_bytes(LIP)
    return path
