#!/usr/bin/env python3
"""Makes the compressed archives of the archplug tests with Debian's mscompress.

usage: make_archive_fixtures.py OUTDIR MSCOMPRESS

For every archive NAME in ARCHIVES it writes NAME.cla (the plain archive) and NAME.cl_
(mscompress's SZDD container of it). The tests list and extract both through the plug-in
and expect the same records and the same bytes.
"""
import os
import struct
import subprocess
import sys


def lcg(seed):
    """A small fixed generator, so the contents are the same on every machine."""
    state = seed
    while True:
        state = (state * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        yield state >> 33


def text(size, seed=1):
    words = b"the archive holds pictures palettes and rows of every picture in order".split()
    rnd, out = lcg(seed), bytearray()
    while len(out) < size:
        out += words[next(rnd) % len(words)] + (b"\r\n" if next(rnd) % 9 == 0 else b" ")
    return bytes(out[:size])


def noise(size, seed=2):
    rnd = lcg(seed)
    return bytes(next(rnd) & 0xFF for _ in range(size))


def rows(size):
    """8-bit picture rows: flat runs and a gradient."""
    return bytes((x % 256 // 64 * 40) if (x // 256) % 32 < 16 else ((x % 256 + x // 256) & 0xFF) for x in range(size))


# (file name, magic, [(entry name, content, empty slot)])
ARCHIVES = [
    ("mixed", b"CLA\0", [
        ("README.TXT", text(3000), False),
        ("ZEROS.BIN", bytes(5000), False),
        ("GONE.TXT", b"", True),
        ("NOISE.BIN", noise(4000), False),
        ("EMPTY.DAT", b"", False),
        ("ONE.BIN", b"x", False),
        ("PICTURE.BMP", rows(8000), False),
        ("SIXTEEN-CHARS.XY", text(700, seed=5), False),
    ]),
    # A large data area behind a small directory: listing it must not expand the data.
    ("large", b"CLA\0", [
        ("HEAD.TXT", text(100), False),
        ("BIG.BIN", noise(3 * 1024 * 1024, seed=7), False),
        ("TAIL.TXT", text(50, seed=3), False),
    ]),
    # Only a CLA archive is looked for inside a container.
    ("packed-cpa", b"CPA\0", [
        ("README.TXT", text(500), False),
    ]),
]


def archive(magic, entries):
    count = len(entries)
    data_start = (count + 1) * 32
    header = bytearray(32)
    header[0:4] = magic
    struct.pack_into("<I", header, 4 if magic == b"CLA\0" else 12, count)
    struct.pack_into("<I", header, 8, data_start)
    directory, data = bytearray(), bytearray()
    for name, content, empty in entries:
        slot = bytearray(32)
        slot[0:len(name)] = name.encode("ascii")[:16]
        struct.pack_into("<II", slot, 16, 0xFFFFFFFF if empty else len(data), len(content))
        directory += slot
        if not empty:
            data += content
    return bytes(header + directory + data)


def main():
    outdir, mscompress = sys.argv[1:3]
    os.makedirs(outdir, exist_ok=True)
    for name, magic, entries in ARCHIVES:
        base = os.path.join(outdir, name)
        with open(base + ".cla", "wb") as f:
            f.write(archive(magic, entries))
        # mscompress writes NAME_ next to the file it compresses and keeps the original.
        subprocess.run([mscompress, base + ".cla"], check=True)
        os.replace(base + ".cla_", base + ".cl_")


if __name__ == "__main__":
    main()
