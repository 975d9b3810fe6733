#!/usr/bin/env python3
"""A CLA archive in an SZDD container taken apart end to end: `velmorin extract` of every entry
against a process that only expands the container and writes it out (velmorin_bench
--velmorin_expand_file: the file mapped whole, ExpandLzss once, one write to a new file;
msexpand, which writes a few bytes a call, takes minutes for what this takes a fraction of a
second), as whole commands. Both sides replace what the run before them wrote: velmorin's
entries with --force, the expansion as a new file in the old one's place. The
rounds alternate the two, ABAB then BABA; each run's time is printed as Google Benchmark's JSON
for bench/ratio_table.py. Before any timing both outputs are checked: the expansion is the
archive, and velmorin's entries, back to back, are the archive's entry data.

Usage: extract_race.py VELMORIN BENCH LIST REPETITIONS OUTDIR
  (LIST: lines "szdd PATH", "raw PATH", "data OFFSET" and "entries N")"""
import json
import os
import shutil
import subprocess
import sys
import time


def main(velmorin, bench, list_path, repetitions, outdir):
    info = dict(line.split(None, 1) for line in open(list_path).read().splitlines() if line.strip())
    szdd, raw = info["szdd"].strip(), info["raw"].strip()
    data, entries = int(info["data"]), int(info["entries"])
    folder = os.path.join(outdir, "extract-race")
    expanded = os.path.join(outdir, "extract-race.cla")
    sides = {
        "all-entries": lambda: subprocess.run([velmorin, "extract", "-q", "-f", "-C", folder, szdd], check=True,
                                              capture_output=True),
        "one-expansion": lambda: subprocess.run([bench, "--velmorin_expand_file=%s:%s" % (szdd, expanded)], check=True,
                                                capture_output=True),
    }
    error = None
    try:
        os.makedirs(folder, exist_ok=True)
        for run in sides.values():
            run()
        archive = open(raw, "rb").read()
        names = sorted(n for n in os.listdir(folder))
        joined = b"".join(open(os.path.join(folder, n), "rb").read() for n in names)
        if open(expanded, "rb").read() != archive:
            error = "the expansion is not the archive"
        elif len(names) != entries or joined != archive[data:]:
            error = "velmorin's entries are not the archive's entry data"
    except (subprocess.CalledProcessError, OSError) as e:
        error = "a side failed: %s" % e

    results = []
    for r in range(repetitions if error is None else 1):
        order = list(sides) if r % 2 == 0 else list(sides)[::-1]
        for side in order:
            entry = {"name": "extract/cla-szdd/%s" % side, "run_type": "iteration", "iterations": 1,
                     "real_time": 0.0, "time_unit": "ms"}
            if error is None:
                start = time.perf_counter()
                sides[side]()
                entry["real_time"] = (time.perf_counter() - start) * 1000.0
                print("%-32s %10.1f ms" % (entry["name"], entry["real_time"]), file=sys.stderr)
            else:
                entry.update({"error_occurred": True, "error_message": error})
            results.append(entry)
    shutil.rmtree(folder, ignore_errors=True)
    if os.path.exists(expanded):
        os.remove(expanded)
    json.dump({"context": {"program": "extract_race", "archive_bytes": str(os.path.getsize(raw))},
               "benchmarks": results}, sys.stdout, indent=1)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3], max(1, int(sys.argv[4])), sys.argv[5]))
