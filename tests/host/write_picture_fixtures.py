#!/usr/bin/python3
"""Writes the pictures that the picture-input tests decode, each made by an independent writer
(Pillow; a few PNGs that Pillow cannot write, interlaced or of 16-bit RGBA, by the small writer
below, and checked by reading them back with Pillow), with the pixels each must decode to:

    NAME.EXT       the picture
    NAME.expected  "WIDTH HEIGHT\\n", then the RGB rows over BACKGROUND (alpha blended in 8 bits,
                   rounded: (c * a + bg * (255 - a) + 127) // 255)

Lossless formats are expected as the source pixels (and Pillow must read them back so); lossy
ones (JPEG, lossy WebP) and CMYK as Pillow decodes them. Usage: write_picture_fixtures.py DIR
"""
import io
import os
import struct
import sys
import zlib

from PIL import Image

BACKGROUND = (0x33, 0x66, 0xCC)
W, H = 13, 7


def blend(rgba, bg=BACKGROUND):
    r, g, b, a = rgba
    return tuple((c * a + k * (255 - a) + 127) // 255 for c, k in zip((r, g, b), bg))


def scale16(v):
    return (v * 255 + 32767) // 65535


def pattern_rgba(w=W, h=H):
    return [((x * 37 + y * 11) % 256, (x * 5 + y * 53) % 256, (255 - x * 17 - y * 3) % 256,
             (0, 64, 128, 200, 255)[(x + y) % 5]) for y in range(h) for x in range(w)]


def smooth_rgb(w=24, h=16):
    # Gentle gradients: what a lossy coder keeps close.
    return [(40 + x * 7, 60 + y * 9, 200 - x * 3 - y * 2) for y in range(h) for x in range(w)]


def save(out, name, data, pixels, size):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
    stem = name.rsplit(".", 1)[0]
    with open(os.path.join(out, stem + ".expected"), "wb") as f:
        f.write(b"%d %d\n" % size)
        f.write(bytes(c for p in pixels for c in p))


def encoded(image, fmt, **options):
    buf = io.BytesIO()
    image.save(buf, fmt, **options)
    return buf.getvalue()


def pil_rgba(data):
    return list(Image.open(io.BytesIO(data)).convert("RGBA").getdata())


def check_lossless(data, rgba, what):
    back = pil_rgba(data)
    # Pillow may change the colour under a fully transparent pixel: compare what shows.
    assert [blend(p) for p in back] == [blend(p) for p in rgba], what + ": Pillow reads it back otherwise"


# The smallest PNG writer: 8 or 16 bits a sample, any colour type without a palette, filter 0,
# plain or Adam7-interlaced.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png_bytes(w, h, colour_type, depth, samples, interlace):
    """samples: per pixel a tuple of channel values (row-major)."""
    def row(y, xs):
        out = bytearray([0])
        for x in xs:
            for v in samples[y * w + x]:
                out += struct.pack(">H", v) if depth == 16 else bytes([v])
        return out

    raw = bytearray()
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        xs = list(range(x0, w, dx))
        if not xs:
            continue
        for y in range(y0, h, dy):
            raw += row(y, xs)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", w, h, depth, colour_type, 0, 0, 1 if interlace else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw))) +
            chunk(b"IEND", b""))


def gif_first_frame_interlaced(data):
    at = 13 + (3 << ((data[10] & 7) + 1) if data[10] & 0x80 else 0)
    while data[at] == 0x21:  # extensions: label, then sub-blocks up to an empty one
        at += 2
        while data[at]:
            at += data[at] + 1
        at += 1
    assert data[at] == 0x2C
    return bool(data[at + 9] & 0x40)


def main(out):
    os.makedirs(out, exist_ok=True)
    rgba = pattern_rgba()
    rgb = [p[:3] for p in rgba]
    opaque = [p + (255,) for p in rgb]
    grey = [(x * 19 + y * 31) % 256 for y in range(H) for x in range(W)]
    grey_rgb = [(v, v, v) for v in grey]
    grey16 = [(x * 4099 + y * 9001 + 1) % 65536 for y in range(H) for x in range(W)]
    palette = [(i * 40 % 256, 255 - i * 30 % 256, i * 90 % 256) for i in range(8)]
    indexes = [(x + 2 * y) % 8 for y in range(H) for x in range(W)]

    im_rgb = Image.new("RGB", (W, H))
    im_rgb.putdata(rgb)
    im_rgba = Image.new("RGBA", (W, H))
    im_rgba.putdata(rgba)
    im_grey = Image.new("L", (W, H))
    im_grey.putdata(grey)
    im_grey16 = Image.frombytes("I;16", (W, H), b"".join(struct.pack("<H", v) for v in grey16))
    im_p = Image.new("P", (W, H))
    im_p.putpalette([c for p in palette for c in p] + [0] * (256 - len(palette)) * 3)
    im_p.putdata(indexes)
    p_rgb = [palette[i] for i in indexes]
    bits = [255 if (x * y + x) % 3 else 0 for y in range(H) for x in range(W)]
    im_1 = Image.new("1", (W, H))
    im_1.putdata(bits)
    bits_rgb = [(v, v, v) for v in bits]

    def lossless(name, image, fmt, source_rgba, **options):
        data = encoded(image, fmt, **options)
        check_lossless(data, source_rgba, name)
        save(out, name, data, [blend(p) for p in source_rgba], image.size)

    def as_decoded(name, image, fmt, **options):
        data = encoded(image, fmt, **options)
        back = Image.open(io.BytesIO(data))
        save(out, name, data, [blend(p) for p in back.convert("RGBA").getdata()], back.size)

    # PNG
    lossless("png-rgb.png", im_rgb, "PNG", opaque)
    lossless("png-rgba.png", im_rgba, "PNG", rgba)
    lossless("png-grey.png", im_grey, "PNG", [g + (255,) for g in grey_rgb])
    im_la = Image.merge("LA", (im_grey, im_rgba.getchannel("A")))
    lossless("png-grey-alpha.png", im_la, "PNG", [g + (p[3],) for g, p in zip(grey_rgb, rgba)])
    lossless("png-palette-trns.png", im_p, "PNG", [palette[i] + ((0,) if i == 3 else (255,)) for i in indexes],
             transparency=3)
    lossless("png-1bit.png", im_1, "PNG", [b + (255,) for b in bits_rgb])
    data = encoded(im_grey16, "PNG")
    assert Image.open(io.BytesIO(data)).mode in ("I", "I;16")
    save(out, "png-grey-16.png", data, [(scale16(v),) * 3 for v in grey16], (W, H))
    data = png_bytes(W, H, 2, 8, rgb, interlace=True)
    check_lossless(data, opaque, "png-rgb-interlaced")
    save(out, "png-rgb-interlaced.png", data, rgb, (W, H))
    rgba16 = [tuple((c * 257 + (x * 7 + y) % 257) % 65536 for c in p) for y in range(H) for x in range(W)
              for p in [rgba[y * W + x]]]
    data = png_bytes(W, H, 6, 16, rgba16, interlace=True)
    Image.open(io.BytesIO(data)).load()  # Pillow reads it
    save(out, "png-rgba-16-interlaced.png", data, [blend(tuple(scale16(c) for c in p)) for p in rgba16], (W, H))

    # JPEG
    im_smooth = Image.new("RGB", (24, 16))
    im_smooth.putdata(smooth_rgb())
    as_decoded("jpeg-rgb.jpg", im_smooth, "JPEG", quality=95, subsampling=0)
    as_decoded("jpeg-progressive-420.jpg", im_smooth, "JPEG", quality=90, progressive=True, subsampling=2)
    as_decoded("jpeg-grey.jpg", im_smooth.convert("L"), "JPEG", quality=95)
    as_decoded("jpeg-cmyk.jpg", im_smooth.convert("CMYK"), "JPEG", quality=95)

    # GIF: the first frame of two, index 0 transparent; and an interlaced one.
    frame2 = Image.new("P", (W, H))
    frame2.putpalette(im_p.getpalette())
    frame2.putdata([(i + 1) % 8 for i in indexes])
    data = encoded(im_p, "GIF", save_all=True, append_images=[frame2], transparency=0, duration=100, loop=0,
                   optimize=False, interlace=False)
    first = [palette[i] + ((0,) if i == 0 else (255,)) for i in indexes]
    check_lossless(data, first, "gif-animated")
    save(out, "gif-animated.gif", data, [blend(p) for p in first], (W, H))
    big_p = Image.new("P", (40, 33))
    big_p.putpalette(im_p.getpalette())
    big_indexes = [(x * 3 + y) % 8 for y in range(33) for x in range(40)]
    big_p.putdata(big_indexes)
    lossless("gif-interlaced.gif", big_p, "GIF", [palette[i] + (255,) for i in big_indexes], interlace=True,
             optimize=False)
    with open(os.path.join(out, "gif-interlaced.gif"), "rb") as f:
        assert gif_first_frame_interlaced(f.read()), "Pillow wrote the GIF without interlacing"

    # WebP
    lossless("webp-lossless-alpha.webp", im_rgba, "WEBP", rgba, lossless=True, exact=True)
    as_decoded("webp-lossy.webp", im_smooth, "WEBP", quality=90)
    im_rgba2 = Image.new("RGBA", (W, H))
    im_rgba2.putdata([(255 - r, g, b, 255) for r, g, b, _ in rgba])
    data = encoded(im_rgba, "WEBP", save_all=True, append_images=[im_rgba2], lossless=True, exact=True,
                   duration=100)
    assert getattr(Image.open(io.BytesIO(data)), "n_frames", 1) == 2
    check_lossless(data, rgba, "webp-animated")
    save(out, "webp-animated.webp", data, [blend(p) for p in rgba], (W, H))

    # TIFF
    lossless("tiff-rgb.tif", im_rgb, "TIFF", opaque)
    lossless("tiff-rgba-lzw.tif", im_rgba, "TIFF", rgba, compression="tiff_lzw")
    lossless("tiff-grey-deflate.tif", im_grey, "TIFF", [g + (255,) for g in grey_rgb],
             compression="tiff_adobe_deflate")
    lossless("tiff-palette.tif", im_p, "TIFF", [p + (255,) for p in p_rgb])
    as_decoded("tiff-cmyk.tif", im_smooth.convert("CMYK"), "TIFF")

    # BMP (Pillow writes 1, 8, 24 and 32 bits, uncompressed; the 4th byte of 32 is unused)
    lossless("bmp-24.bmp", im_rgb, "BMP", opaque)
    lossless("bmp-8-palette.bmp", im_p, "BMP", [p + (255,) for p in p_rgb])
    lossless("bmp-8-grey.bmp", im_grey, "BMP", [g + (255,) for g in grey_rgb])
    lossless("bmp-1.bmp", im_1, "BMP", [b + (255,) for b in bits_rgb])
    data = encoded(im_rgba, "BMP")
    assert Image.open(io.BytesIO(data)).mode == "RGB"
    save(out, "bmp-32.bmp", data, rgb, (W, H))

    # PNM
    lossless("ppm-8.ppm", im_rgb, "PPM", opaque)
    lossless("pbm-raw.pbm", im_1, "PPM", [b + (255,) for b in bits_rgb])
    data = encoded(im_grey16.convert("I"), "PPM")
    assert data.startswith(b"P5") and b"65535" in data[:20]
    save(out, "pgm-16.pgm", data, [(scale16(v),) * 3 for v in grey16], (W, H))

    # For the CLI test: transparent red and half-covering blue.
    two = Image.new("RGBA", (2, 1))
    two.putdata([(255, 0, 0, 0), (0, 0, 255, 128)])
    with open(os.path.join(out, "cli-alpha.png"), "wb") as f:
        f.write(encoded(two, "PNG"))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: write_picture_fixtures.py DIR")
    main(sys.argv[1])
