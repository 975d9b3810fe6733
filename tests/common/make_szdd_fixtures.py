#!/usr/bin/env python3
"""Makes the SZDD fixtures of the common tests with Debian's mscompress and msexpand.

usage: make_szdd_fixtures.py OUTDIR MSCOMPRESS MSEXPAND

For every payload NAME it writes NAME.bin (the content), NAME.sz (mscompress's container)
and NAME.msx (what msexpand makes of NAME.sz). window-before-write.sz is a container made
by hand whose stream reads window positions before they are written; its .msx shows how
msexpand fills the window.
"""
import os
import subprocess
import sys


def lcg(seed):
    """A small fixed generator, so the payloads are the same on every machine."""
    state = seed
    while True:
        state = (state * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        yield state >> 33


def text_payload():
    words = ("the archive holds pictures and their palettes while every row of the "
             "picture is read from the stream in order and written to the bitmap").split()
    rnd = lcg(1)
    out, line = [], []
    while sum(len(s) for s in out) < 40000:
        line.append(words[next(rnd) % len(words)])
        if len(line) == 12:
            out.append(" ".join(line) + ".\r\n")
            line = []
    return "".join(out).encode("ascii")


def bitmap_payload():
    # 8-bit rows of 320 pixels: flat runs, a gradient band and a little noise, as in pictures.
    width, height = 320, 200
    rnd = lcg(2)
    rows = bytearray()
    for y in range(height):
        for x in range(width):
            if y < 60:
                v = 0x10 if x < 160 else 0x2F
            elif y < 120:
                v = (x + y) // 4 & 0xFF
            else:
                v = 0x80 + (next(rnd) % 3 if x % 40 < 5 else 0)
            rows.append(v)
    return bytes(rows)


def random_payload():
    rnd = lcg(3)
    return bytes(next(rnd) & 0xFF for _ in range(20000))


PAYLOADS = {
    "text": text_payload,
    "bitmap": bitmap_payload,
    "random": random_payload,
    "zeros": lambda: bytes(10000),
    "empty": lambda: b"",
    "one-byte": lambda: b"x",
}

# A literal 'A', then a reference to position 0x000 of length 4 (00 01): positions never
# written, which msexpand fills with spaces.
WINDOW_BEFORE_WRITE_STREAM = bytes.fromhex("01 41 00 01")


def szdd_header(expanded_size):
    return b"SZDD\x88\xf0\x27\x33A\x00" + expanded_size.to_bytes(4, "little")


def main():
    outdir, mscompress, msexpand = sys.argv[1:4]
    os.makedirs(outdir, exist_ok=True)
    for name, make in PAYLOADS.items():
        base = os.path.join(outdir, name)
        with open(base + ".bin", "wb") as f:
            f.write(make())
        # mscompress writes NAME_ next to the file it compresses and keeps the original.
        subprocess.run([mscompress, base + ".bin"], check=True)
        os.replace(base + ".bin_", base + ".sz")
    with open(os.path.join(outdir, "window-before-write.sz"), "wb") as f:
        f.write(szdd_header(5) + WINDOW_BEFORE_WRITE_STREAM)
    for name in list(PAYLOADS) + ["window-before-write"]:
        base = os.path.join(outdir, name)
        with open(base + ".sz", "rb") as src, open(base + ".msx", "wb") as dst:
            subprocess.run([msexpand], stdin=src, stdout=dst, check=True)


if __name__ == "__main__":
    main()
