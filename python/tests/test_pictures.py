"""Image.open() over every picture kind, plain and in SZDD, from a path, a file object and
bytes, and every picture entry of every archive: the pixels are the native CLI's."""
import io

import pytest
from PIL import Image, ImageFile

import velmorin
from conftest import cli_messages, native_rgb, run_cli

# What `velmorin samples` writes: name, Pillow's format, size, stored depth, in SZDD.
PICTURES = [
    ("SUNSET.AMP", "AMP", (160, 120), 24, False),
    ("TILES.AMP", "AMP", (128, 96), 8, False),
    ("SUNSET.CMP", "CMP", (160, 120), 8, False),
    ("RINGS.CMP", "CMP", (120, 120), 16, False),
    ("TILES.CMP", "CMP", (128, 96), 24, False),
    ("TILES.GMP", "GMP", (128, 96), 8, True),
    ("RINGS.FMP", "FMP", (120, 120), 24, True),
    ("TILES.CP2", "CP2", (128, 96), 8, False),
    ("RINGS.CP2", "CP2", (120, 120), 16, False),
    ("SUNSET.CP2", "CP2", (160, 120), 24, False),
    ("SUNSETZ.CP2", "CP2", (160, 120), 16, True),
]
ARCHIVES = ["GALLERY.CLA", "GALLERYZ.CLA", "GALLERY.CPA"]

WAYS_IN = {
    "path": lambda path: Image.open(path),
    "file": lambda path: Image.open(open(path, "rb")),
    # A file object of no name: a GMP and an FMP are told apart by name only.
    "bytes": lambda path: Image.open(io.BytesIO(path.read_bytes())),
}


@pytest.mark.parametrize("way", WAYS_IN)
@pytest.mark.parametrize("name, format, size, depth, szdd", PICTURES)
def test_every_picture_kind_decodes_to_the_native_pixels(samples, way, name, format, size, depth, szdd):
    with WAYS_IN[way](samples / name) as im:
        assert im.format == ("GMP" if format == "FMP" and way == "bytes" else format)
        assert (im.size, im.mode) == (size, "RGB")
        assert (im.info["velmorin_depth"], im.info["velmorin_szdd"]) == (depth, szdd)
        assert (im.size, im.tobytes()) == native_rgb(samples / name)


@pytest.mark.parametrize("archive", ARCHIVES)
def test_picture_entries_of_every_archive_decode_to_the_native_pixels(samples, tmp_path, archive):
    run_cli("convert", "-q", "-k", "-C", tmp_path, samples / archive)
    with velmorin.Archive(samples / archive) as a:
        pictures = [e for e in a.namelist() if e != "README.TXT"]
        assert pictures == [p[0] for p in PICTURES]
        for name in pictures:
            with Image.open(a.open(name)) as im, Image.open(tmp_path / f"{name}.png") as native:
                assert im.tobytes() == native.convert("RGB").tobytes(), name


def test_a_cut_picture_opens_then_refuses_to_load_unless_truncated_images_are_allowed(samples, tmp_path, monkeypatch):
    cut = tmp_path / "CUT.AMP"
    cut.write_bytes((samples / "SUNSET.AMP").read_bytes()[:3000])
    with Image.open(cut) as im:
        assert im.size == (160, 120)
        assert im.info["velmorin_shortfall"] == "its data ends early (3000 of 57654 bytes present)"
        with pytest.raises(velmorin.Error) as refused:
            im.load()
    assert refused.value.status == velmorin.Status.CUT
    _, _, stderr = run_cli("convert", cut, "-o", tmp_path / "cut.png", check=False)
    assert cli_messages(stderr)[0].startswith(str(refused.value) + ";")
    monkeypatch.setattr(ImageFile, "LOAD_TRUNCATED_IMAGES", True)
    with Image.open(cut) as im:
        assert (im.size, im.tobytes()) == native_rgb(cut, check=False)


def test_files_of_other_kinds_are_left_to_pillow(samples, tmp_path):
    png = tmp_path / "other.png"
    Image.new("RGB", (3, 2), (1, 2, 3)).save(png)
    with Image.open(png) as im:
        assert im.format == "PNG"
    text = tmp_path / "notes.txt"
    text.write_bytes(b"not a picture at all\n")
    for path in (text, samples / "GALLERY.CLA"):
        with pytest.raises(Image.UnidentifiedImageError):
            Image.open(path)


def test_limits_refuse_a_picture_with_the_cores_words(samples, monkeypatch):
    monkeypatch.setattr(velmorin.pillow, "limits", velmorin.Limits(max_pixels=100))
    with Image.open(samples / "SUNSET.AMP") as im, pytest.raises(velmorin.Error) as refused:
        im.load()
    assert refused.value.status == velmorin.Status.LIMIT
    _, _, stderr = run_cli("convert", "--max-pixels", 100, samples / "SUNSET.AMP", "-o", "-", check=False)
    assert cli_messages(stderr)[0].startswith(str(refused.value) + ";")
    assert str(refused.value).endswith(": 160 x 120 is 19200 pixels, above the limit of 100 pixels")
    # A path is read whole when it decodes, a stream when it opens: refused either way.
    monkeypatch.setattr(velmorin.pillow, "limits", velmorin.Limits(max_read_bytes=4096))
    for way in WAYS_IN:
        with pytest.raises(velmorin.Error) as refused:
            WAYS_IN[way](samples / "SUNSET.AMP").load()
        assert refused.value.status == velmorin.Status.LIMIT
        assert str(refused.value).endswith(" 57654 bytes, above the limit of 4096 bytes"), way
