#!/usr/bin/env python3
"""Reads the JSON runs of the benchmark programs (Google Benchmark's format) and prints one
table of ratios, each with its goal, ending with "goals: N met, M missed".

Every ratio compares two cases of the same process whose repetitions were interleaved; it is
the ratio of their median times (or, for memory, of the measured to the required bytes).
Speed ratios read "how many times the peer's time": above 1 means ours is faster.

Arguments: JSON files of one process, or folders, one a process (bench/run's process-N, each
with its JSON files and the load average after it). With several processes each row shows the
median of the processes' ratios, judged against the goal, and their range."""
import glob
import json
import os
import re
import statistics
import sys

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
SUFFIX = re.compile(r"/(iterations:\d+|repeats:\d+|real_time|min_time:[0-9.]+s?|threads:\d+)$")

# (label, kind, first case, second case or cases, goal)
#   speed: median time of `second` / median time of `first` (first is ours); with a tuple of
#          cases as `second`, the fastest of them (the copy ceiling, a peer's fastest table)
#   slowdown: median time of `first` / median time of `second`
#   peak: counter peak_bytes / required_bytes of `first`
#   size: counter output_bytes of `first` / that of `second`
#   slowest: `first` a prefix of cases PREFIX/PAYLOAD/native and PREFIX/PAYLOAD/page (bench/web/run
#          --json); the smallest over the payloads of native's median time / the page's
# goal: (">=" or "<=", value); None for a ratio shown for context only; or a dict from a
# machine class (see machine_class) to a goal, where the path taken differs between them.
def ceiling(prefix):
    return (prefix + "memcpy", prefix + "streamcopy", prefix + "streamcopy-near", prefix + "streamcopy-none")


def mspack(payload):
    return ("lzss/%s/libmspack-copying" % payload, "lzss/%s/libmspack-lean" % payload)


# The pictures (mscompress's containers, and our encoder's) and the synthetic payloads.
PICTURES = {"photo": "photograph-like (mscompress)", "photo-encoded": "photograph-like (our encoder)",
            "scan": "scan-like (mscompress)", "scan-encoded": "scan-like (our encoder)"}
SYNTHETIC = {"text": "text-like", "bitmap": "bitmap-like", "random": "random", "zeros": "zeros"}

ROWS = [
    ("ExpandLzss x86-64 vs libmspack (its faster table), text-like", "speed", "lzss/text/ExpandLzss", mspack("text"), (">=", 10.0)),
    ("ExpandLzss x86-64 vs libmspack (its faster table), bitmap-like", "speed", "lzss/bitmap/ExpandLzss", mspack("bitmap"), (">=", 10.0)),
    ("ExpandLzss x86-64 vs libmspack (its faster table), random", "speed", "lzss/random/ExpandLzss", mspack("random"), None),
    ("ExpandLzss x86-64 vs libmspack (its faster table), zeros", "speed", "lzss/zeros/ExpandLzss", mspack("zeros"), None),
    *[("ExpandLzss x86-64 vs libmspack (its faster table), %s" % PICTURES[p], "speed", "lzss/%s/ExpandLzss" % p, mspack(p), (">=", 6.0))
      for p in PICTURES],
    *[("ExpandLzss x86-64 vs the plain expander, %s" % PICTURES[p], "speed", "lzss/%s/ExpandLzss" % p, "lzss/%s/plain" % p, (">=", 1.5))
      for p in PICTURES],
    *[("ExpandLzss x86-64 vs the plain expander, %s" % SYNTHETIC[p], "speed", "lzss/%s/ExpandLzss" % p, "lzss/%s/plain" % p, (">=", 1.0))
      for p in SYNTHETIC],
    ("libmspack's lean table alone / libmspack through it, text-like", "slowdown", "lzss/text/libmspack-table-lean", "lzss/text/libmspack-lean", None),
    ("libmspack copying table vs lean table, text-like", "speed", "lzss/text/libmspack-lean", "lzss/text/libmspack-copying", None),
    ("ExpandLzss x86-64 vs the simple output-as-window expander, zeros", "speed", "lzss/zeros/ExpandLzss", "lzss/zeros/simple", (">=", 1.0)),
    ("ExpandLzss x86-64 vs the simple expander, text-like", "speed", "lzss/text/ExpandLzss", "lzss/text/simple", None),
    ("ExpandLzss x86-64 vs the simple expander, bitmap-like", "speed", "lzss/bitmap/ExpandLzss", "lzss/bitmap/simple", None),
    ("ExpandLzss x86-64 vs copy ceiling, random", "speed", "lzss/random/ExpandLzss", ceiling("lzss/random/"), (">=", 0.6)),
    ("ExpandLzss x86-64 vs copy ceiling, text-like", "speed", "lzss/text/ExpandLzss", ceiling("lzss/text/"), None),
    ("ExpandLzss x86-64 vs copy ceiling, bitmap-like", "speed", "lzss/bitmap/ExpandLzss", ceiling("lzss/bitmap/"), None),
    ("ExpandLzss x86-64 vs copy ceiling, zeros", "speed", "lzss/zeros/ExpandLzss", ceiling("lzss/zeros/"), None),
    ("glibc memcpy vs streaming copy (its fastest prefetch), 64 MiB", "speed", "lzss/random/memcpy",
     ceiling("lzss/random/")[1:], None),
    # What plain stores reach: random content is written with them (its bytes are the window).
    ("ExpandLzss x86-64 vs glibc memcpy of its output, random", "speed", "lzss/random/ExpandLzss",
     "lzss/random/memcpy", None),
    *[("i686 on the plug-in's path (read in pieces into a fresh block, expanded as they come) vs Wine LZ32 LZRead, %s" % name, "speed",
       "lz32/%s/ExpandLzss" % p, "lz32/%s/LZRead" % p, goal)
      for p, name, goal in [("text", "text-like", (">=", 4.0)), ("bitmap", "bitmap-like", (">=", 4.0)),
                            ("random", "random", None), ("zeros", "zeros", None)]
      + [(p, PICTURES[p], (">=", 4.0)) for p in PICTURES]],
    ("i686 from a block made before timing vs LZ32, bitmap-like (the earlier harness)", "speed",
     "lz32/bitmap/ExpandLzss-ready", "lz32/bitmap/LZRead", None),
    ("row source: ExpandRowSource vs zero fill + reference, long copies", "speed", "pixelstream/long/ExpandRowSource", "pixelstream/long/reference", (">=", 2.0)),
    ("row source: ExpandRowSource vs zero fill + reference, short copies", "speed", "pixelstream/short/ExpandRowSource", "pixelstream/short/reference", (">=", 1.0)),
    ("row source: ExpandRowSource vs copy ceiling, long copies", "speed", "pixelstream/long/ExpandRowSource", ceiling("pixelstream/long/"), None),
    ("row source: ExpandRowSource vs copy ceiling, short copies", "speed", "pixelstream/short/ExpandRowSource", ceiling("pixelstream/short/"), None),
    ("ConvertRows 8-bit vs copy ceiling of the bits", "speed", "convertrows/8/ConvertRows", ceiling("convertrows/8/"), (">=", 0.9)),
    ("ConvertRows 24-bit vs copy ceiling of the bits", "speed", "convertrows/24/ConvertRows", ceiling("convertrows/24/"), (">=", 0.9)),
    ("ConvertRows 16-bit, path chosen at run time, vs copy ceiling", "speed", "convertrows/16/ConvertRows", ceiling("convertrows/16/"),
     {"avx2": (">=", 0.8), "ssse3": None, "sse2": (">=", 0.35)}),
    ("ConvertRows 16-bit SSSE3 path vs copy ceiling", "speed", "convertrows/16/ssse3", ceiling("convertrows/16/"), None),
    ("ConvertRows 16-bit path without SSSE3 (SSE2) vs copy ceiling", "speed", "convertrows/16/sse2", ceiling("convertrows/16/"), (">=", 0.35)),
    ("ConvertRows 16-bit plain C path vs copy ceiling", "speed", "convertrows/16/portable", ceiling("convertrows/16/"), None),
    ("GetArchiveInfo time, 512 MiB / 1 MiB of entry data", "slowdown", "getarchiveinfo/large", "getarchiveinfo/small", ("<=", 1.1)),
    ("GetPicture peak memory / required (file, info, bits), stored CP2 from a file", "peak", "getpicture/stored", None, ("<=", 1.05)),
    ("GetPicture peak memory / required (file, info, bits), compressed CP2 in SZDD", "peak", "getpicture/GetPicture", None, None),
    ("GetPicture, compressed CP2 in SZDD, vs copy ceiling of its bits", "speed", "getpicture/GetPicture", ceiling("getpicture/"), None),
    ("velmorin convert to PNG vs ImageMagick BMP to PNG, 8000 x 6000, all cores", "speed", "png/all/velmorin", "png/all/imagemagick",
     {"16+ cores": (">=", 4.0), "fewer cores": None}),
    ("velmorin convert to PNG vs ImageMagick BMP to PNG, 8000 x 6000, 2 cores", "speed", "png/2cores/velmorin", "png/2cores/imagemagick", (">=", 1.5)),
    ("velmorin convert vs vips copy at its defaults (<= 0.8x its time), 2 cores", "speed", "png/2cores/velmorin", "png/2cores/vips-copy", (">=", 1.25)),
    ("velmorin convert vs vips pngsave --compression 4 --filter all, 2 cores", "speed", "png/2cores/velmorin", "png/2cores/vips-like-ours", None),
    ("velmorin convert, 2 cores, vs gzip -1 of the BMP on 1 core (<= 0.6x its time)", "speed", "png/2cores/velmorin", "png/1core/gzip", (">=", 1.0 / 0.6)),
    ("velmorin convert vs vips copy at its defaults, all cores", "speed", "png/all/velmorin", "png/all/vips-copy", (">=", 3.0)),
    ("PNG size, velmorin / ImageMagick", "size", "png/all/velmorin", "png/all/imagemagick", ("<=", 1.05)),
    ("PNG size, velmorin / vips copy", "size", "png/all/velmorin", "png/all/vips-copy", None),
    ("CLA in SZDD, every entry extracted / one expansion written out", "slowdown", "extract/cla-szdd/all-entries",
     "extract/cla-szdd/one-expansion", ("<=", 1.25)),
    ("page: GetPicture in WebAssembly vs native, slowest case (bench/web/run)", "slowest", "web/getpicture/", None, (">=", 0.7)),
]


def machine_class(context, label):
    """The class of this machine for a row whose path differs between processors."""
    if "16-bit" in label:
        return "avx2" if context.get("avx2") == "yes" else "ssse3" if context.get("ssse3") == "yes" else "sse2"
    return "16+ cores" if int(context.get("cores", "0") or 0) >= 16 else "fewer cores"


def load(paths):
    runs, errors, counters, context = {}, {}, {}, {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        context.update(data.get("context", {}))
        for b in data.get("benchmarks", []):
            if b.get("run_type", "iteration") != "iteration":
                continue
            name = b["name"]
            while SUFFIX.search(name):
                name = SUFFIX.sub("", name)
            if b.get("error_occurred"):
                errors[name] = b.get("error_message", "error")
                continue
            runs.setdefault(name, []).append(b["real_time"] * UNIT_NS[b.get("time_unit", "ns")])
            for key in ("peak_bytes", "required_bytes", "output_bytes"):
                if key in b:
                    counters.setdefault(name, {})[key] = b[key]
    return runs, errors, counters, context


def cases_of(row):
    second = row[3] if isinstance(row[3], tuple) else (row[3],)
    return [c for c in (row[2],) + second if c is not None]


def smoke(paths):
    """Every case ran once and no output check failed; the timings are not looked at."""
    runs, errors, counters, context = load(paths)
    # The PNG race's cases are checked by png_race.py itself; the page is measured by a program
    # the smoke does not run.
    expected = {case for row in ROWS for case in cases_of(row) if not case.startswith(("png/", "web/"))}
    absent = sorted(expected - set(runs) - set(errors))
    for name, message in sorted(errors.items()):
        print("FAILED %s: %s" % (name, message))
    for name in absent:
        print("FAILED %s: did not run" % name)
    print("bench smoke: %d cases ran, %d failed, %d missing" % (len(runs), len(errors), len(absent)))
    return 1 if errors or absent else 0


def ratios(paths):
    """Each row's ratio in one process: (label, ratio or None, why or None, goal, reps)."""
    runs, errors, counters, context = load(paths)
    out = []
    for label, kind, first, second, goal in ROWS:
        if isinstance(goal, dict):
            cls = machine_class(context, label)
            goal = goal.get(cls)
            label += " [%s]" % cls
        ratio, why = None, None
        seconds = second if isinstance(second, tuple) else (second,)
        for case in (first,) + seconds:
            if case is not None and case in errors:
                why = "error: " + errors[case]
        if why is None and kind == "slowest":
            sides = [(name, name[:-len("native")] + "page") for name in runs
                     if name.startswith(first) and name.endswith("/native")]
            sides = [(a, b) for a, b in sides if b in runs]
            if sides:
                ratio = min(statistics.median(runs[a]) / statistics.median(runs[b]) for a, b in sides)
            else:
                why = "not measured"
            out.append((label, ratio, why, goal, min([len(runs[c]) for pair in sides for c in pair] or [0])))
            continue
        if why is None and kind in ("peak", "size"):
            c = counters.get(first, {})
            if kind == "peak" and "peak_bytes" in c and c.get("required_bytes"):
                ratio = c["peak_bytes"] / c["required_bytes"]
            elif kind == "size" and c.get("output_bytes") and counters.get(second, {}).get("output_bytes"):
                ratio = c["output_bytes"] / counters[second]["output_bytes"]
            else:
                why = "not measured"
        elif why is None:
            if first not in runs or not any(s in runs for s in seconds):
                why = "not measured"
            else:
                a = statistics.median(runs[first])
                b = min(statistics.median(runs[s]) for s in seconds if s in runs)
                ratio = b / a if kind == "speed" else a / b
        reps = min([len(runs.get(first, []))] + [len(runs.get(s, [])) for s in seconds]) if kind not in ("peak", "size") else 1
        out.append((label, ratio, why, goal, reps))
    return out, context


def processes(args):
    """The JSON files of each process: one list per folder, or all the files as one process."""
    if args and all(os.path.isdir(a) for a in args):
        return [sorted(glob.glob(os.path.join(a, "*.json"))) for a in args], args
    return [args], []


def main(args):
    groups, folders = processes(args)
    per_process, context = [], {}
    for paths in groups:
        rows, ctx = ratios(paths)
        per_process.append(rows)
        context.update(ctx)
    met = missed = 0
    lines = []
    for k, (label, _, _, goal, _) in enumerate(per_process[0]):
        got = [rows[k][1] for rows in per_process if rows[k][1] is not None]
        whys = [rows[k][2] for rows in per_process if rows[k][2] is not None]
        reps = sum(rows[k][4] for rows in per_process)
        ratio = statistics.median(got) if got and not any(w.startswith("error") for w in whys) else None
        why = None if ratio is not None else (whys[0] if whys else "not measured")
        spread = "%.2f-%.2f" % (min(got), max(got)) if len(got) > 1 and ratio is not None else ""
        goal_text = "" if goal is None else "%s %.2fx" % (goal[0], goal[1])
        if goal is None:
            result = "" if why is None else why
        elif why is not None:
            result, missed = "MISSED (%s)" % why, missed + 1
        elif (ratio >= goal[1]) if goal[0] == ">=" else (ratio <= goal[1]):
            result, met = "met", met + 1
        else:
            result, missed = "MISSED", missed + 1
        ratio_text = "-" if ratio is None else "%.2fx" % ratio
        lines.append((label, ratio_text, spread, str(reps), goal_text, result))
    print("machine: %s; %s cores; SSSE3 %s, AVX2 %s" % (context.get("cpu_model", "?"), context.get("cores", "?"),
                                                        context.get("ssse3", "?"), context.get("avx2", "?")))
    loads = []
    for folder in folders:
        try:
            loads.append(open(os.path.join(folder, "loadavg")).read().split()[0])
        except OSError:
            pass
    print("%d process%s; each ratio the median of the processes' ratios, judged against the goal%s" %
          (len(groups), "" if len(groups) == 1 else "es",
           "; load average after each: " + ", ".join(loads) if loads else ""))
    head = ("measure", "ratio", "range", "reps", "goal", "result")
    widths = [max(len(row[k]) for row in lines + [head]) for k in range(6)]
    fmt = "%-*s  %*s  %*s  %*s  %-*s  %s"
    print(fmt % (widths[0], head[0], widths[1], head[1], widths[2], head[2], widths[3], head[3], widths[4], head[4], head[5]))
    for row in lines:
        print(fmt % (widths[0], row[0], widths[1], row[1], widths[2], row[2], widths[3], row[3], widths[4], row[4], row[5]))
    print("goals: %d met, %d missed" % (met, missed))
    if missed:
        print("why the missed ones are missed on the recorded machine: docs/performance.md, "
              "\"Goals not met, and those on the line\"")
    return 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["--smoke"]:
        sys.exit(smoke(sys.argv[2:]))
    sys.exit(main(sys.argv[1:]))
