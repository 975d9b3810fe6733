#!/usr/bin/env python3
"""Picture to PNG end to end: `velmorin convert` of a stored CP2 against ImageMagick's default
`convert` of a BMP of the same rows, as whole commands, on every processor and pinned to two.
The runs alternate ABAB then BABA; each run's time and the size of the PNG it wrote are printed
as Google Benchmark's JSON for bench/ratio_table.py. Before any timing both PNGs are checked to
hold the picture's pixels (ImageMagick's pixel signature of each against the BMP's).

Usage: png_race.py VELMORIN LIST REPETITIONS OUTDIR   (LIST: lines "cp2 PATH" and "bmp PATH")"""
import json
import os
import shutil
import subprocess
import sys
import time


def imagemagick():
    # The real program, not a wrapper of the same name earlier on PATH.
    for path in ("/usr/bin/convert-im6.q16", "/usr/bin/magick", "/usr/bin/convert"):
        if os.path.exists(path):
            return path
    return shutil.which("convert")


def signature(path):
    identify = "/usr/bin/identify" if os.path.exists("/usr/bin/identify") else "identify"
    return subprocess.run([identify, "-format", "%#", path], check=True, capture_output=True, text=True).stdout.strip()


def main(velmorin, list_path, repetitions, outdir):
    files = dict(line.split(None, 1) for line in open(list_path).read().splitlines() if line.strip())
    cp2, bmp = files["cp2"].strip(), files["bmp"].strip()
    im = imagemagick()
    ours_png, theirs_png = os.path.join(outdir, "png-race-ours.png"), os.path.join(outdir, "png-race-imagemagick.png")
    sides = {
        "velmorin": [velmorin, "convert", "-q", "-f", "-o", ours_png, cp2],
        "imagemagick": [im, bmp, theirs_png],
    }
    two = sorted(os.sched_getaffinity(0))[:2]
    pins = {"all": None, "2cores": two if len(two) == 2 else None}
    results, error = [], None
    if im is None:
        error = "ImageMagick is not installed"
    else:
        for side, command in sides.items():
            done = subprocess.run(command, capture_output=True, text=True)
            if done.returncode != 0:
                error = "%s failed: %s" % (side, done.stderr.strip()[:200])
                break
        if error is None and not (signature(ours_png) == signature(theirs_png) == signature(bmp)):
            error = "the PNGs do not hold the picture's pixels"

    def emit(name, ms, output_bytes=None):
        entry = {"name": name, "run_type": "iteration", "iterations": 1, "real_time": ms, "time_unit": "ms"}
        if output_bytes is not None:
            entry["output_bytes"] = output_bytes
        if error is not None:
            entry.update({"error_occurred": True, "error_message": error})
        results.append(entry)

    for pin, cpus in pins.items():
        names = list(sides)
        for r in range(repetitions if error is None else 1):
            order = names if r % 2 == 0 else names[::-1]
            for side in order:
                if error is not None:
                    emit("png/%s/%s" % (pin, side), 0)
                    continue
                if cpus is None and pin != "all":
                    continue
                kwargs = {"preexec_fn": (lambda c=cpus: os.sched_setaffinity(0, c))} if cpus else {}
                start = time.perf_counter()
                subprocess.run(sides[side], check=True, capture_output=True, **kwargs)
                ms = (time.perf_counter() - start) * 1000.0
                out = ours_png if side == "velmorin" else theirs_png
                emit("png/%s/%s" % (pin, side), ms, os.path.getsize(out))
                print("%-24s %10.1f ms %12d bytes" % ("png/%s/%s" % (pin, side), ms, os.path.getsize(out)), file=sys.stderr)
    for path in (ours_png, theirs_png):
        if os.path.exists(path):
            os.remove(path)
    json.dump({"context": {"program": "png_race", "imagemagick": im or "", "two_cores": ",".join(map(str, two)),
                           "cores": str(len(os.sched_getaffinity(0)))},
               "benchmarks": results}, sys.stdout, indent=1)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2], max(1, int(sys.argv[3])), sys.argv[4]))
