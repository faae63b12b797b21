"""The rewrites, the layers and the lip fields, each checked by what the package or file holds
afterwards."""

import os

import pytest

import tzk
from conftest import FILES, LIP, write_tree


def contents(path):
    with tzk.Package(path) as p:
        return {name: p.read(name) for name in p.namelist()}


def test_replace_with_a_backup_then_restore(tmp_path, package):
    new = tmp_path / "new.bin"
    new.write_bytes(b"replaced")
    backup = tmp_path / "backup.tzk"
    assert tzk.replace(package, {"a.txt": new}, backup=backup) == []
    assert contents(package) == {**FILES, "a.txt": b"replaced"}
    assert contents(backup) == {"a.txt": FILES["a.txt"]}
    result = tzk.restore(package, backup)
    assert (result.restored, result.not_in_package) == (1, [])
    assert contents(package) == FILES


@pytest.mark.parametrize("edit, expected", [
    (lambda p, f, out: tzk.replace(p, {"z.cfg": f}, output=out), {**FILES, "z.cfg": b"new"}),
    (lambda p, f, out: tzk.add(p, {"c/new.txt": f}, output=out), {**FILES, "c/new.txt": b"new"}),
    (lambda p, f, out: tzk.remove(p, ["dir/empty", "a.txt"], output=out),
     {k: v for k, v in FILES.items() if k not in ("dir/empty", "a.txt")}),
    (lambda p, f, out: tzk.rename(p, "a.txt", "renamed.txt", output=out),
     {("renamed.txt" if k == "a.txt" else k): v for k, v in FILES.items()}),
])
@pytest.mark.parametrize("to_output", [False, True])
def test_rewrites_in_place_or_to_another_package(tmp_path, package, edit, expected, to_output):
    new = tmp_path / "new.bin"
    new.write_bytes(b"new")
    output = tmp_path / "out.tzk" if to_output else None
    edit(package, new, output)
    if to_output:
        assert contents(package) == FILES
        assert contents(output) == expected
    else:
        assert contents(package) == expected


def test_apply_a_mod_and_take_it_off(tmp_path, package):
    write_tree(tmp_path / "mod", {"a.txt": b"modded", "extra.txt": b"more"})
    mod = tmp_path / "mod.tzk"
    tzk.build(mod, tmp_path / "mod")
    backup = tmp_path / "undo.tzk"
    result = tzk.apply(package, mod, backup=backup)
    assert (result.replaced, result.not_in_package) == (1, ["extra.txt"])
    assert contents(package) == {**FILES, "a.txt": b"modded"}
    tzk.restore(package, backup)
    assert contents(package) == FILES


def test_overlay_sees_layers_as_one_and_merges_them(tmp_path, package):
    write_tree(tmp_path / "loose", {"a.txt": b"loose", "new/one": b"1"})
    layers = [package, tmp_path / "loose"]
    overlay = tzk.Overlay(layers)
    assert overlay.warnings == []
    assert overlay.namelist() == list(FILES) + ["new/one"]
    assert overlay.read("a.txt") == b"loose"
    assert overlay.read("z.cfg") == FILES["z.cfg"]
    assert overlay.which("a.txt") == str(tmp_path / "loose")
    assert overlay.which("dir/b.bin") == str(package)
    merged = tmp_path / "merged.tzk"
    assert tzk.merge(layers, merged) == len(FILES) + 1
    assert contents(merged) == {**FILES, "a.txt": b"loose", "new/one": b"1"}


def test_merge_tells_what_it_left_out_of_a_folder(tmp_path, package):
    write_tree(tmp_path / "loose", {"a.txt": b"loose"})
    os.mkfifo(tmp_path / "loose" / "pipe")
    layers = [package, tmp_path / "loose"]
    overlay = tzk.Overlay(layers)
    [warning] = overlay.warnings
    assert warning.code == "not-regular"
    assert os.path.normpath(warning.path) == str(tmp_path / "loose" / "pipe")
    for merged in (tmp_path / "one.tzk", tmp_path / "two.tzk"):
        result = overlay.merge(merged) if merged.stem == "one" else tzk.merge(layers, merged)
        assert result == result.merged == len(FILES)  # the count, as an int
        assert result.warnings == [warning]
        assert contents(merged) == {**FILES, "a.txt": b"loose"}


def test_lip_fields_read_and_set(lip):
    file = tzk.Lip(lip)
    assert (file.text, file.speaker) == ("Hello there", "Harbour Master")
    file.text = "Grüß dich"
    file.speaker = "Kapitän"
    assert (file.text, file.speaker) == ("Grüß dich", "Kapitän")
    data = lip.read_bytes()
    phrase = "Grüß dich".encode("utf-16-le")
    assert b"PHRASE unicode %d " % len(phrase) + phrase + b"\r\n" in data
    assert b"{\r\nGr\xc3\xbc\xc3\x9f dich\r\n}" in data
    assert data.startswith(LIP[:len(b"LIPSYNC 1\r\n")])


def test_lip_without_the_fields(tmp_path):
    path = tmp_path / "bare.lip"
    path.write_bytes(b"LIPSYNC 1\r\n")
    file = tzk.Lip(path)
    assert (file.text, file.speaker) == (None, None)
    with pytest.raises(tzk.Error):
        file.text = "nothing to hold it"
    assert path.read_bytes() == b"LIPSYNC 1\r\n"


def test_build_tells_what_it_left_out(tmp_path):
    write_tree(tmp_path / "tree", {"kept.txt": b"kept"})
    os.mkfifo(tmp_path / "tree" / "pipe")
    result = tzk.build(tmp_path / "out.tzk", tmp_path / "tree", exclude=["*.tmp"])
    assert result.packed == 1
    [warning] = result.warnings
    assert warning.code == "not-regular"
    assert os.path.normpath(warning.path) == str(tmp_path / "tree" / "pipe")
    assert contents(tmp_path / "out.tzk") == {"kept.txt": b"kept"}


def _build_excluding(one):
    write_tree("loose", {"kept.txt": b"kept", "gone.tmp": b"gone"})
    tzk.build("out.tzk", "loose", exclude=one("*.tmp"))
    return contents("out.tzk")


def _extract_members(one):
    with tzk.Package("game.tzk") as p:
        p.extractall("out", members=one("a.txt"))
    return os.listdir("out")


def _merge_layers(one):
    tzk.merge(one("game.tzk"), "merged.tzk")
    return contents("merged.tzk")


@pytest.mark.parametrize("call, expected", [
    (_build_excluding, {"kept.txt": b"kept"}),
    (_extract_members, ["a.txt"]),
    (lambda one: tzk.Overlay(one("game.tzk")).namelist(), list(FILES)),
    (_merge_layers, FILES),
    (lambda one: tzk.remove("game.tzk", one("a.txt")) or contents("game.tzk"),
     {k: v for k, v in FILES.items() if k != "a.txt"}),
])
@pytest.mark.parametrize("one", [str, os.fsencode])
def test_a_str_or_bytes_for_a_list_is_one_item(tmp_path, package, monkeypatch, call, expected,
                                               one):
    monkeypatch.chdir(tmp_path)  # names relative to it, each character of which names nothing
    assert call(one) == expected
