#!/usr/bin/env python3
"""Picture to PNG end to end: `velmorin convert` of a stored CP2 against its peers on the same
pixels, as whole commands, on every processor and pinned to two: ImageMagick's default
`convert` of a BMP, libvips at its defaults (`vips copy` of a PPM: zlib 6, no filter) and at
settings like ours (`vips pngsave --compression 4 --filter all`), and `gzip -1` of the BMP
pinned to one processor (a floor for any deflate of the rows). Each round runs every side once,
in an order that turns round every round; each run's time and the size of what it wrote are
printed as Google Benchmark's JSON for bench/ratio_table.py. Before any timing every PNG is
checked to hold the picture's pixels (ImageMagick's pixel signature of each against the BMP's).

Usage: png_race.py VELMORIN LIST REPETITIONS OUTDIR
  (LIST: lines "cp2 PATH", "bmp PATH" and "ppm PATH")"""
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
    cp2, bmp, ppm = files["cp2"].strip(), files["bmp"].strip(), files["ppm"].strip()
    im, vips, gzip = imagemagick(), shutil.which("vips"), shutil.which("gzip")
    written = {side: os.path.join(outdir, "png-race-%s.png" % side)
               for side in ("velmorin", "imagemagick", "vips-copy", "vips-like-ours")}
    written["gzip"] = os.path.join(outdir, "png-race-gzip.gz")
    sides = {
        "velmorin": [velmorin, "convert", "-q", "-f", "-o", written["velmorin"], cp2],
        "imagemagick": [im, bmp, written["imagemagick"]],
        "vips-copy": [vips, "copy", ppm, written["vips-copy"]],
        "vips-like-ours": [vips, "pngsave", ppm, written["vips-like-ours"], "--compression", "4", "--filter", "all"],
        "gzip": ["sh", "-c", 'exec "$0" -1 -c "$1" >"$2"', gzip or "gzip", bmp, written["gzip"]],
    }
    two = sorted(os.sched_getaffinity(0))[:2]
    pins = {"all": None, "2cores": two if len(two) == 2 else None}
    # gzip is one thread whatever it may use: raced on one processor only.
    single = {"gzip": two[:1]}
    results, error = [], None
    missing = [name for name, path in (("ImageMagick", im), ("vips (libvips-tools)", vips), ("gzip", gzip)) if path is None]
    if missing:
        error = "not installed: " + ", ".join(missing)
    else:
        for side, command in sides.items():
            done = subprocess.run(command, capture_output=True, text=True)
            if done.returncode != 0:
                error = "%s failed: %s" % (side, done.stderr.strip()[:200])
                break
        pngs = [path for side, path in written.items() if side != "gzip"]
        if error is None and len({signature(p) for p in pngs + [bmp]}) != 1:
            error = "the PNGs do not hold the picture's pixels"

    def emit(name, ms, output_bytes=None):
        entry = {"name": name, "run_type": "iteration", "iterations": 1, "real_time": ms, "time_unit": "ms"}
        if output_bytes is not None:
            entry["output_bytes"] = output_bytes
        if error is not None:
            entry.update({"error_occurred": True, "error_message": error})
        results.append(entry)

    for pin, cpus in pins.items():
        names = [side for side in sides if side not in single or pin == "all"]
        for r in range(repetitions if error is None else 1):
            # Turned round every round, and shifted, so that no side always follows the same one.
            order = names[r % len(names):] + names[:r % len(names)]
            order = order if r % 2 == 0 else order[::-1]
            for side in order:
                place = "1core" if side in single else pin
                name = "png/%s/%s" % (place, side)
                if error is not None:
                    emit(name, 0)
                    continue
                if cpus is None and pin != "all":
                    continue
                pinned = single.get(side, cpus)
                kwargs = {"preexec_fn": (lambda c=pinned: os.sched_setaffinity(0, c))} if pinned else {}
                start = time.perf_counter()
                subprocess.run(sides[side], check=True, capture_output=True, **kwargs)
                ms = (time.perf_counter() - start) * 1000.0
                size = os.path.getsize(written[side])
                emit(name, ms, size)
                print("%-28s %10.1f ms %12d bytes" % (name, ms, size), file=sys.stderr)
    for path in written.values():
        if os.path.exists(path):
            os.remove(path)
    json.dump({"context": {"program": "png_race", "imagemagick": im or "", "vips": vips or "", "two_cores": ",".join(map(str, two)),
                           "cores": str(len(os.sched_getaffinity(0)))},
               "benchmarks": results}, sys.stdout, indent=1)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2], max(1, int(sys.argv[3])), sys.argv[4]))
