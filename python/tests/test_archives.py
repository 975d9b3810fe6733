"""velmorin.Archive in the manner of zipfile: the CLI's listing, its extracted bytes, and
entries cut short flagged and refused in the core's words."""
import io
import json

import pytest

import velmorin
from conftest import cli_messages, run_cli
from test_pictures import ARCHIVES

WAYS_IN = {
    "path": lambda path: velmorin.Archive(path),
    "str": lambda path: velmorin.Archive(str(path)),
    "file": lambda path: velmorin.Archive(open(path, "rb")),
    "bytes": lambda path: velmorin.Archive(path.read_bytes()),
    "bytesio": lambda path: velmorin.Archive(io.BytesIO(path.read_bytes())),
}


@pytest.mark.parametrize("way", WAYS_IN)
@pytest.mark.parametrize("archive", ARCHIVES)
def test_every_archive_lists_and_reads_as_the_cli_does(samples, tmp_path, archive, way):
    _, listing, _ = run_cli("list", "--json", samples / archive)
    run_cli("extract", "-q", samples / archive, "-C", tmp_path)
    with WAYS_IN[way](samples / archive) as a:
        entries = json.loads(listing)["entries"]
        assert a.namelist() == [e["name"] for e in entries]
        assert [(i.size, i.whole) for i in a.infolist()] == [(e["size"], True) for e in entries]
        for name in a.namelist():
            assert a.read(name) == a.open(name).read() == (tmp_path / name).read_bytes(), name


def test_entries_cut_short_are_flagged_and_refused_unless_partial(samples, tmp_path):
    cut = tmp_path / "CUT.CLA"
    whole = (samples / "GALLERY.CLA").read_bytes()
    cut.write_bytes(whole[:200000])
    _, _, stderr = run_cli("extract", cut, "-C", tmp_path / "out", check=False)
    refused = {m.split(": ")[1]: m for m in cli_messages(stderr)}
    with velmorin.Archive(cut) as a:
        assert velmorin.identify(cut).cut_entries == len(refused) == 4
        assert [i.name for i in a.infolist() if i.cut] == list(refused)
        for info in a.infolist():
            if info.whole:
                assert a.read(info) == whole[info.offset:info.offset + info.size]
                continue
            with pytest.raises(velmorin.Error) as error:
                a.open(info.name)
            assert error.value.status == velmorin.Status.CUT
            assert refused[info.name].startswith(str(error.value) + ";")
            partial = a.read(info.name, partial=True)
            assert partial == whole[info.offset:info.offset + info.present] + bytes(info.size - info.present)


def test_lookups_and_refusals(samples, tmp_path):
    with velmorin.Archive(samples / "GALLERYZ.CLA") as a:
        assert a.getinfo("TILES.GMP").size == (samples / "TILES.GMP").stat().st_size
        with pytest.raises(KeyError):
            a.getinfo("tiles.gmp")  # names are matched exactly, as in zipfile
        with pytest.raises(ValueError):
            a.open("TILES.GMP", "w")
    with pytest.raises(velmorin.Error) as error:
        velmorin.Archive(samples / "SUNSET.CP2")
    assert error.value.status == velmorin.Status.KIND
    other = tmp_path / "notes.txt"
    other.write_bytes(b"not an archive\n")
    with pytest.raises(velmorin.Error) as error:
        velmorin.Archive(other)
    assert error.value.status == velmorin.Status.NOT_OURS
    _, _, stderr = run_cli("info", other, check=False)
    assert cli_messages(stderr) == [str(error.value)]
