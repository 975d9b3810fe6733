#!/usr/bin/python3
"""The gdk-pixbuf loader from Python, through GObject introspection, as a GTK program in Python
uses it: every sample that `velmorin samples` writes opens with GdkPixbuf.Pixbuf.new_from_file
(the type told by its content), its size is told by get_file_info, and its pixels are those of
the native decode (`velmorin convert` to PNG, read by Pillow).
Usage: pixbuf_from_python.py VELMORIN   (GDK_PIXBUF_MODULE_FILE names the build's cache)"""
import os
import subprocess
import sys
import tempfile

try:
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    from PIL import Image
except (ImportError, ValueError) as e:
    print(f"skipped: {e} (python3-gi, gir1.2-gdkpixbuf-2.0 and python3-pil are needed)")
    sys.exit(77)


def rgb_rows(pixbuf):
    """The pixbuf's pixels as one bytes object of RGB triples, row after row."""
    data = pixbuf.get_pixels()
    n, stride, w = pixbuf.get_n_channels(), pixbuf.get_rowstride(), pixbuf.get_width()
    out = bytearray()
    for y in range(pixbuf.get_height()):
        row = data[y * stride:y * stride + w * n]
        if n == 3:
            out += row
        else:
            for x in range(w):
                out += row[x * n:x * n + 3]
    return bytes(out)


def main():
    velmorin = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([velmorin, "samples", folder], check=True, stdout=subprocess.DEVNULL)
        names = sorted(n for n in os.listdir(folder) if not n.endswith((".CLA", ".CPA")))
        for name in names:
            path = os.path.join(folder, name)
            png = path + ".png"
            subprocess.run([velmorin, "convert", path, "-o", png, "-q"], check=True)
            native = Image.open(png).convert("RGB")
            pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
            fmt, w, h = GdkPixbuf.Pixbuf.get_file_info(path)
            problems = []
            if fmt is None or fmt.get_name() != "velmorin":
                problems.append(f"get_file_info: {fmt and fmt.get_name()}")
            if (w, h) != native.size or (pixbuf.get_width(), pixbuf.get_height()) != native.size:
                problems.append(f"size {pixbuf.get_width()} x {pixbuf.get_height()} (told {w} x {h}), "
                                f"native {native.size[0]} x {native.size[1]}")
            elif rgb_rows(pixbuf) != native.tobytes():
                problems.append("pixels differ from the native decode")
            print(f"{name}: {pixbuf.get_width()} x {pixbuf.get_height()}" + (": " + "; ".join(problems) if problems else ""))
            failures += bool(problems)
    print(f"{len(names)} samples, {failures} failed")
    return 1 if failures or not names else 0


if __name__ == "__main__":
    sys.exit(main())
