#!/usr/bin/env python3
"""Reads the JSON runs of the benchmark programs (Google Benchmark's format) and prints one
table of ratios, each with its goal, ending with "goals: N met, M missed".

Every ratio compares two cases of the same process whose repetitions were interleaved; it is
the ratio of their median times (or, for memory, of the measured to the required bytes).
Speed ratios read "how many times the peer's time": above 1 means ours is faster."""
import json
import re
import statistics
import sys

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
SUFFIX = re.compile(r"/(iterations:\d+|repeats:\d+|real_time|min_time:[0-9.]+s?|threads:\d+)$")

# (label, kind, first case, second case, goal)
#   speed: median time of `second` / median time of `first` (first is ours)
#   slowdown: median time of `first` / median time of `second`
#   peak: counter peak_bytes / required_bytes of `first`
# goal: (">=" or "<=", value), or None for a ratio shown for context only.
ROWS = [
    ("ExpandLzss x86-64 vs libmspack, text-like", "speed", "lzss/text/ExpandLzss", "lzss/text/libmspack", (">=", 6.0)),
    ("ExpandLzss x86-64 vs libmspack, bitmap-like", "speed", "lzss/bitmap/ExpandLzss", "lzss/bitmap/libmspack", (">=", 6.0)),
    ("ExpandLzss x86-64 vs libmspack, random", "speed", "lzss/random/ExpandLzss", "lzss/random/libmspack", None),
    ("ExpandLzss x86-64 vs libmspack, zeros", "speed", "lzss/zeros/ExpandLzss", "lzss/zeros/libmspack", None),
    ("ExpandLzss x86-64 vs memcpy, random", "speed", "lzss/random/ExpandLzss", "lzss/random/memcpy", (">=", 0.6)),
    ("ExpandLzss x86-64 vs memcpy, text-like", "speed", "lzss/text/ExpandLzss", "lzss/text/memcpy", None),
    ("ExpandLzss x86-64 vs memcpy, bitmap-like", "speed", "lzss/bitmap/ExpandLzss", "lzss/bitmap/memcpy", None),
    ("ExpandLzss x86-64 vs memcpy, zeros", "speed", "lzss/zeros/ExpandLzss", "lzss/zeros/memcpy", None),
    ("ExpandLzss i686 vs Wine LZ32 LZRead, text-like", "speed", "lz32/text/ExpandLzss", "lz32/text/LZRead", (">=", 3.5)),
    ("ExpandLzss i686 vs Wine LZ32 LZRead, bitmap-like", "speed", "lz32/bitmap/ExpandLzss", "lz32/bitmap/LZRead", (">=", 3.5)),
    ("ExpandLzss i686 vs Wine LZ32 LZRead, random", "speed", "lz32/random/ExpandLzss", "lz32/random/LZRead", None),
    ("ExpandLzss i686 vs Wine LZ32 LZRead, zeros", "speed", "lz32/zeros/ExpandLzss", "lz32/zeros/LZRead", None),
    ("ExpandPixelStream vs reference, long copies", "speed", "pixelstream/long/ExpandPixelStream", "pixelstream/long/reference", (">=", 2.0)),
    ("ExpandPixelStream vs reference, short copies", "speed", "pixelstream/short/ExpandPixelStream", "pixelstream/short/reference", (">=", 1.0)),
    ("ExpandPixelStream vs memcpy, long copies", "speed", "pixelstream/long/ExpandPixelStream", "pixelstream/long/memcpy", None),
    ("ExpandPixelStream vs memcpy, short copies", "speed", "pixelstream/short/ExpandPixelStream", "pixelstream/short/memcpy", None),
    ("ConvertRows 8-bit vs memcpy of the bits", "speed", "convertrows/8/ConvertRows", "convertrows/8/memcpy", (">=", 0.9)),
    ("ConvertRows 24-bit vs memcpy of the bits", "speed", "convertrows/24/ConvertRows", "convertrows/24/memcpy", (">=", 0.9)),
    ("ConvertRows 16-bit (path chosen at run time) vs memcpy", "speed", "convertrows/16/ConvertRows", "convertrows/16/memcpy", "ssse3"),
    ("ConvertRows 16-bit path without SSSE3 (SSE2) vs memcpy", "speed", "convertrows/16/sse2", "convertrows/16/memcpy", (">=", 0.35)),
    ("ConvertRows 16-bit plain C path vs memcpy", "speed", "convertrows/16/portable", "convertrows/16/memcpy", None),
    ("GetArchiveInfo time, 512 MiB / 1 MiB of entry data", "slowdown", "getarchiveinfo/large", "getarchiveinfo/small", ("<=", 1.1)),
    ("GetPicture peak memory / buffers it must hold", "peak", "getpicture/GetPicture", None, ("<=", 1.05)),
    ("GetPicture vs memcpy of its bits block", "speed", "getpicture/GetPicture", "getpicture/memcpy", None),
]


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
            for key in ("peak_bytes", "required_bytes"):
                if key in b:
                    counters.setdefault(name, {})[key] = b[key]
    return runs, errors, counters, context


def smoke(paths):
    """Every case ran once and no output check failed; the timings are not looked at."""
    runs, errors, counters, context = load(paths)
    expected = {case for row in ROWS for case in row[2:4] if case is not None}
    absent = sorted(expected - set(runs) - set(errors))
    for name, message in sorted(errors.items()):
        print("FAILED %s: %s" % (name, message))
    for name in absent:
        print("FAILED %s: did not run" % name)
    print("bench smoke: %d cases ran, %d failed, %d missing" % (len(runs), len(errors), len(absent)))
    return 1 if errors or absent else 0


def main(paths):
    runs, errors, counters, context = load(paths)
    ssse3 = context.get("ssse3") == "yes"
    met = missed = 0
    lines = []
    for label, kind, first, second, goal in ROWS:
        if goal == "ssse3":
            goal = (">=", 0.8) if ssse3 else (">=", 0.35)
            label += " (SSSE3)" if ssse3 else " (no SSSE3)"
        ratio, why = None, None
        for case in (first, second):
            if case is not None and case in errors:
                why = "error: " + errors[case]
        if why is None and kind == "peak":
            c = counters.get(first, {})
            if "peak_bytes" in c and c.get("required_bytes"):
                ratio = c["peak_bytes"] / c["required_bytes"]
            else:
                why = "not measured"
        elif why is None:
            if first not in runs or second not in runs:
                why = "not measured"
            else:
                a, b = statistics.median(runs[first]), statistics.median(runs[second])
                ratio = b / a if kind == "speed" else a / b
        reps = min(len(runs.get(first, [])), len(runs.get(second, []))) if kind != "peak" else 1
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
        lines.append((label, ratio_text, str(reps), goal_text, result))
    widths = [max(len(row[k]) for row in lines + [("measure", "ratio", "reps", "goal", "result")]) for k in range(5)]
    fmt = "%-*s  %*s  %*s  %-*s  %s"
    print(fmt % (widths[0], "measure", widths[1], "ratio", widths[2], "reps", widths[3], "goal", "result"))
    for row in lines:
        print(fmt % (widths[0], row[0], widths[1], row[1], widths[2], row[2], widths[3], row[3], row[4]))
    print("goals: %d met, %d missed" % (met, missed))
    return 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["--smoke"]:
        sys.exit(smoke(sys.argv[2:]))
    sys.exit(main(sys.argv[1:]))
