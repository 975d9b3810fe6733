"""Image.save() through the core's encoder: the bytes `velmorin encode` writes from the same
picture, pixels that the native CLI decodes back, and the core's refusals."""
import pytest
from PIL import Image

import velmorin
from conftest import native_rgb, run_cli

# format=, options, the CLI's output name and flags for the same picture.
SAVES = [
    ("CP2", {}, "OUT.CP2", []),
    ("CP2", {"depth": 16, "compress": True}, "OUT.CP2", ["--depth", 16, "--compress"]),
    ("CP2", {"depth": 8, "szdd": True}, "OUT.CP2", ["--depth", 8, "--szdd"]),
    ("AMP", {"depth": 8}, "OUT.AMP", ["--depth", 8]),
    ("CMP", {"depth": 16}, "OUT.CMP", ["--depth", 16]),
    ("GMP", {}, "OUT.GMP", []),
]


def picture():
    """A small picture of many colours, odd-sized (rows are padded)."""
    im = Image.new("RGB", (37, 23))
    im.putdata([(x * 7 % 256, y * 11 % 256, (x * y) % 256) for y in range(23) for x in range(37)])
    return im


@pytest.mark.parametrize("format, options, out, flags", SAVES)
def test_saves_what_velmorin_encode_writes(tmp_path, format, options, out, flags):
    source = tmp_path / "in.png"
    picture().save(source)
    run_cli("encode", "-q", source, tmp_path / out, *flags)
    saved = tmp_path / f"saved.{format.lower()}"
    picture().save(saved, format=format, **options)
    assert saved.read_bytes() == (tmp_path / out).read_bytes()
    with Image.open(saved) as im:
        assert (im.size, im.tobytes()) == native_rgb(saved)
        if options.get("depth", 24) == 24:
            assert im.tobytes() == picture().tobytes()
        if options.get("depth") == 16:  # 5 bits a channel kept
            assert bytes(b >> 3 for b in im.tobytes()) == bytes(b >> 3 for b in picture().tobytes())


@pytest.mark.parametrize("format", ["AMP", "CMP", "CP2", "GMP"])
def test_eight_bits_keep_up_to_256_colours_exactly(tmp_path, format):
    im = Image.new("RGB", (29, 17))
    im.putdata([((i * 37) % 256, (i * 91) % 256, (i * 13) % 256) for i in (n % 256 for n in range(29 * 17))])
    assert len(im.getcolors(1 << 16)) == 256
    saved = tmp_path / f"eight.{format.lower()}"
    im.save(saved, depth=8)
    assert native_rgb(saved) == (im.size, im.tobytes())


def test_the_extension_names_the_format_and_transparency_lies_on_the_background(tmp_path):
    im = Image.new("RGBA", (4, 3), (200, 100, 50, 0))
    im.save(tmp_path / "A.cp2", background=(10, 20, 30))
    with Image.open(tmp_path / "A.cp2") as back:
        assert back.format == "CP2"
        assert set(back.getdata()) == {(10, 20, 30)}


@pytest.mark.parametrize("format, options, words", [
    ("AMP", {"depth": 16}, "an AMP picture holds 8 or 24 bits a pixel"),
    ("AMP", {"szdd": True}, "an AMP picture cannot be stored in an SZDD container"),
    ("CMP", {"compress": True}, "only a CP2 picture compresses its pixel block"),
    ("CP2", {"depth": 12}, "a stored pixel holds 8, 16 or 24 bits, not 12"),
])
def test_the_core_refuses_what_a_format_cannot_hold(tmp_path, format, options, words):
    with pytest.raises(velmorin.Error, match=words) as refused:
        picture().save(tmp_path / "out", format=format, **options)
    assert refused.value.status == velmorin.Status.ARGUMENT


def test_the_cli_refuses_with_the_same_words(tmp_path):
    picture().save(tmp_path / "in.png")
    code, _, stderr = run_cli("encode", tmp_path / "in.png", tmp_path / "OUT.AMP", "--depth", 16, check=False)
    assert code != 0 and "an AMP picture holds 8 or 24 bits a pixel" in stderr
    narrow = Image.new("RGB", (2, 5))
    with pytest.raises(velmorin.Error, match="narrower than 3 pixels") as refused:
        narrow.save(tmp_path / "N.CMP", depth=24)
    narrow.save(tmp_path / "narrow.png")
    _, _, stderr = run_cli("encode", tmp_path / "narrow.png", tmp_path / "N2.CMP", check=False)
    assert str(refused.value) in stderr
