#!/usr/bin/env bash
# The tour: installs what is missing (Debian 12, as root), builds the native tool and plug-ins,
# writes a sample set of every format with our own writers, and runs info, list, extract, test
# and convert on it. Everything lands in demo-out/; the PNGs there are the decoded pictures.
set -euo pipefail
cd "$(dirname "$0")"

say() { printf '\n\033[1m== %s\033[0m\n' "$*"; }
run() { printf '$ %s\n' "$*"; "$@"; }

# 1. What the build needs.
missing=()
for tool in cmake ninja g++; do command -v "$tool" >/dev/null 2>&1 || missing+=("$tool"); done
for file in /usr/include/png.h /usr/include/CLI/CLI.hpp /usr/src/googletest/CMakeLists.txt; do
  [ -e "$file" ] || missing+=("$file")
done
if ((${#missing[@]})); then
  say "Installing what is missing (${missing[*]})"
  if [ "$(id -u)" -eq 0 ]; then
    bash .ci/install
  else
    echo "Missing: ${missing[*]}. Run as root once:  sudo bash .ci/install   (or: sudo ./demo.sh)" >&2
    exit 1
  fi
fi

# 2. Build the native preset: the plug-ins as shared objects over the Win32 stand-in, and velmorin.
say "Building (cmake --preset native)"
cmake --preset native >/dev/null
cmake --build --preset native --target velmorin
velmorin=build/native/velmorin

out=demo-out
rm -rf "$out"
mkdir -p "$out"

# 3. Samples, written by our writers: pictures of every kind and depth, and archives of them.
say "Writing samples into $out/samples"
run "$velmorin" samples "$out/samples"

# 4. The host side at work: which plug-in takes each file, and what it holds.
say "info: which plug-in reads each file"
run "$velmorin" info "$out"/samples/*

say "list: the entries of the SZDD-compressed archive"
run "$velmorin" list "$out/samples/GALLERYZ.CLA"

say "extract: every entry of the compressed archive, through GetFile into memory"
run "$velmorin" extract "$out/samples/GALLERYZ.CLA" -C "$out/extracted"
cmp -s "$out/extracted/SUNSET.AMP" "$out/samples/SUNSET.AMP" && echo "  (extracted SUNSET.AMP is byte-identical to the sample)"

say "test: every entry read and every picture decoded, nothing written"
run "$velmorin" test "$out"/samples/*

say "convert: every picture file to PNG, four at a time"
pictures=()
for f in "$out"/samples/*; do case "$f" in *.CLA|*.CPA) ;; *) pictures+=("$f") ;; esac; done
run "$velmorin" convert "${pictures[@]}" -d "$out" -j 4 --keep-extension

say "convert: the pictures inside the compressed archive (GetFile to memory, then GetPicture from memory)"
run "$velmorin" convert "$out/samples/GALLERYZ.CLA" -d "$out/from-archive" --keep-extension

say "Done"
echo "PNGs: $(ls "$out"/*.png | wc -l) in $out/, $(ls "$out"/from-archive/*.png | wc -l) in $out/from-archive/"
echo "Next: $velmorin --help, and docs/cli.md for every command."
