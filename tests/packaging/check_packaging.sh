#!/usr/bin/env bash
# Quick checks of what the Linux packages ship, from a built tree (a few seconds): the man page
# and the completion know every option of --help; file(1) with our magic, and shared-mime-info
# with our types, name each kind of sample (also under a wrong name) and leave other SZDD files
# and real bitmaps alone; the postinst's cleanup of what old versions added to /etc/magic gives
# back the file as it was; the installed tree runs the thumbnailer's command from anywhere; the
# Debian package carries its computed dependencies, the layout and these maintainer scripts.
# Usage: check_packaging.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
linux=$src/packaging/linux
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Every option and command of --help, in the man page and the completion.
commands=$("$build/velmorin" --help | awk '/^Subcommands:/ {on = 1; next} on && /^  [a-z]/ {print $1}')
[ -n "$commands" ] || fail "no commands in velmorin --help"
for command in "" $commands; do
  # shellcheck disable=SC2086
  options=$("$build/velmorin" $command --help | grep -oE '(^|[ ,])--?[a-zA-Z][a-zA-Z-]*' | sed -E 's/^[ ,]//' | sort -u)
  for option in $options; do
    escaped=${option//-/\\-}
    grep -qF -- "$escaped" "$linux/velmorin.1" || fail "man page lacks $option${command:+ of $command}"
    grep -qE -- "(\"| )$option( |\")" "$linux/velmorin.bash-completion" || fail "completion lacks $option${command:+ of $command}"
  done
  if [ -n "$command" ]; then
    grep -q "^\.SS \"$command" "$linux/velmorin.1" || fail "man page lacks the command $command"
    grep -q "^ *$command)" "$linux/velmorin.bash-completion" || fail "completion lacks the command $command"
  fi
done
man --warnings -l "$linux/velmorin.1" 2>&1 >/dev/null | grep . && fail "man page warnings"

# Samples of every kind, a real bitmap, and SZDD containers of other files.
"$build/velmorin" samples "$work/s" >/dev/null
"$build/velmorin" convert --format bmp -o "$work/REAL.BMP" "$work/s/TILES.CP2" >/dev/null
printf 'not ours, just text\n' >"$work/NOTE.TXT"
cp "$work/s/TILES.AMP" "$work/TILES.AM"
if command -v mscompress >/dev/null; then
  (cd "$work" && mscompress NOTE.TXT TILES.AM && mv NOTE.TXT_ OTHER.TX_ && mv TILES.AM_ OTHER.AM_)
fi
declare -A described=(
  [GALLERY.CLA]="VELMORIN CLA archive, 12 entries"
  [GALLERY.CPA]="VELMORIN CPA archive, 12 entries"
  [GALLERYZ.CLA]="VELMORIN CLA archive in an SZDD container, 12 entries"
  [SUNSET.AMP]="VELMORIN AMP picture, 160 x 120, 24-bit"
  [TILES.AMP]="VELMORIN AMP picture, 128 x 96, 8-bit"
  [RINGS.CMP]="VELMORIN CMP picture, 120 x 120, rows of 240 bytes"
  [SUNSET.CP2]="VELMORIN CP2 picture, 160 x 120, 24-bit, compressed pixels"
  [RINGS.CP2]="VELMORIN CP2 picture, 120 x 120, 16-bit"
  [TILES.GMP]="VELMORIN GMP picture (CMP in an SZDD container)"
  [RINGS.FMP]="VELMORIN GMP picture (CMP in an SZDD container)"
  [SUNSETZ.CP2]="VELMORIN CP2 picture in an SZDD container"
)
declare -A typed=(
  [GALLERY.CLA]=application/x-velmorin-cla [GALLERY.CPA]=application/x-velmorin-cpa
  [GALLERYZ.CLA]=application/x-velmorin-cla-compressed [SUNSET.AMP]=image/x-velmorin-amp
  [TILES.AMP]=image/x-velmorin-amp [RINGS.CMP]=image/x-velmorin-cmp [SUNSET.CP2]=image/x-velmorin-cp2
  [RINGS.CP2]=image/x-velmorin-cp2 [TILES.GMP]=image/x-velmorin-gmp [RINGS.FMP]=image/x-velmorin-gmp
  [SUNSETZ.CP2]=image/x-velmorin-cp2-compressed
)
magic="$linux/velmorin.magic:/usr/share/misc/magic"
warnings=$(cd "$work" && file -c -m "$linux/velmorin.magic" 2>&1 | grep -i -E 'warning|error' | grep -v 'using regular magic file' || true)
[ -z "$warnings" ] || fail "file -c: $warnings"
for name in "${!described[@]}"; do
  got=$(file -b -m "$magic" "$work/s/$name")
  [[ "$got" == "${described[$name]}"* ]] || fail "file: $name: '$got', wanted '${described[$name]}'"
  got=$(file -b --mime-type -m "$magic" "$work/s/$name")
  [ "$got" = "${typed[$name]}" ] || fail "file --mime-type: $name: $got"
done
# The same list through the environment, as the man page shows it.
got=$(MAGIC=$magic file -b "$work/s/GALLERY.CLA")
[[ "$got" == "${described[GALLERY.CLA]}"* ]] || fail "MAGIC=... file: GALLERY.CLA: '$got'"
for other in REAL.BMP NOTE.TXT OTHER.TX_ OTHER.AM_; do
  [ -e "$work/$other" ] || continue
  got=$(file -b -m "$magic" "$work/$other")
  [[ "$got" != *VELMORIN* ]] || fail "file: $other taken for ours: $got"
done

# shared-mime-info: our types beside the standard ones, found by content under a wrong name.
if command -v update-mime-database >/dev/null && command -v mimetype >/dev/null; then
  mkdir -p "$work/data/mime/packages"
  cp "$linux/velmorin.xml" /usr/share/mime/packages/freedesktop.org.xml "$work/data/mime/packages/"
  # (It notes that the folder is not on the search path: the lookups below set it.)
  update-mime-database "$work/data/mime" >/dev/null 2>&1 || fail "update-mime-database"
  for name in "${!typed[@]}"; do
    for as in "$name" WRONG.TXT PICTURE.BMP; do
      cp "$work/s/$name" "$work/$as"
      got=$(XDG_DATA_HOME=$work/data XDG_DATA_DIRS=$work/data mimetype -b "$work/$as")
      [ "$got" = "${typed[$name]}" ] || fail "mimetype: $name as $as: $got"
    done
  done
  got=$(XDG_DATA_HOME=$work/data XDG_DATA_DIRS=$work/data mimetype -b "$work/REAL.BMP")
  [ "$got" = image/bmp ] || fail "mimetype: a real bitmap: $got"
  if [ -e "$work/OTHER.AM_" ]; then
    got=$(XDG_DATA_HOME=$work/data XDG_DATA_DIRS=$work/data mimetype -b "$work/OTHER.AM_")
    [[ "$got" != *velmorin* ]] || fail "mimetype: another SZDD file taken for ours: $got"
  fi
else
  echo "skipped: shared-mime-info or mimetype missing"
fi

# The postinst's clean_etc_magic, run by sh over /etc/magic-like files, each as a plain file and
# through a symbolic link. {B} and {E} are the marker lines of old versions, {M} what they put
# between them. The file must end up as wanted, written through (the same inode, a link still
# the same link) and, where nothing of ours is in it, not written at all (the same mtime).
{ echo 'set -e'; sed -n '/^clean_etc_magic() (/,/^)$/p' "$linux/postinst"; echo 'clean_etc_magic "$1"'; } >"$work/clean.sh"
grep -q '^)$' "$work/clean.sh" || fail "postinst: no clean_etc_magic() ( ... ) to test"
begin='# velmorin-begin: added by the velmorin package, removed with it'
cases=(
  # name | the file | after the cleanup (= : unchanged)
  "no block|a\nb\n|="
  "no block, no final newline|a\nb|="
  "empty||="
  "block at the end|a\n{B}\n{M}{E}\n|a\n"
  "block in the middle|a\n{B}\n{M}{E}\nb\n|a\nb\n"
  "block in the middle, no final newline|a\n{B}\n{M}{E}\nb|a\nb"
  "two blocks|a\n{B}\n{M}{E}\nb\n{B}\n{M}{E}\n|a\nb\n"
  "only a block|{B}\n{M}{E}\n|"
  "glued onto the last line|a\nb{B}\n{M}{E}\n|a\nb"
  "glued onto the only line|b{B}\n{M}{E}\n|b"
  "glued, then a second configure's block|a\nb{B}\n{M}{E}\n{B}\n{M}{E}\n|a\nb"
  "glued, then lines added|a\nb{B}\n{M}{E}\nc\n|a\nb\nc\n"
  "no end marker|a\n{B}\n{M}|="
  "marker text inside a line|a {B} b\n|="
  "another begin line of the same prefix|# velmorin-begin of mine\nx\n{E}\n|="
)
body='0\tstring\tVLM\tVELMORIN test\n!:mime\tapplication/x-test\n'
fixture() {
  local s=${1//\{B\}/$begin}
  s=${s//\{E\}/# velmorin-end}
  printf '%b' "${s//\{M\}/$body}"
}
for row in "${cases[@]}"; do
  IFS='|' read -r name before after <<<"$row"
  [ "$after" = "=" ] && after=$before
  for via in file link; do
    rm -rf "${work:?}/etc" && mkdir "$work/etc"
    target=$work/etc/magic
    fixture "$before" >"$target"
    fixture "$after" >"$work/wanted"
    touch -d '2001-02-03 04:05:06' "$target"
    if [ $via = link ]; then mv "$target" "$work/etc/magic.local" && ln -s magic.local "$target" && target=$work/etc/magic.local; fi
    was=$(stat -c '%i %Y' "$target")
    sh "$work/clean.sh" "$work/etc/magic" 2>/dev/null || fail "clean_etc_magic: $name ($via): exit status $?"
    cmp -s "$target" "$work/wanted" || fail "clean_etc_magic: $name ($via): $(od -c "$target" | head -3)"
    now=$(stat -c '%i %Y' "$target")
    [ "${now% *}" = "${was% *}" ] || fail "clean_etc_magic: $name ($via): replaced, not written through"
    [ "$before" != "$after" ] || [ "$now" = "$was" ] || fail "clean_etc_magic: $name ($via): written without a change"
    [ $via = file ] || [ "$(readlink "$work/etc/magic")" = magic.local ] || fail "clean_etc_magic: $name: the link is gone"
  done
done
sh "$work/clean.sh" "$work/etc/none" || fail "clean_etc_magic: a missing file"
[ ! -e "$work/etc/none" ] || fail "clean_etc_magic: made a missing file"
grep -q '/etc/magic' "$linux/postrm" && fail "postrm still touches /etc/magic"

# The installed tree: the thumbnailer's own command line, run from elsewhere.
cmake --install "$build" --prefix "$work/inst" >/dev/null
exec_line=$(sed -n 's/^Exec=//p' "$linux/velmorin.thumbnailer")
for name in "${!typed[@]}"; do
  grep -q "MimeType=.*${typed[$name]};" "$linux/velmorin.thumbnailer" || fail "thumbnailer lacks ${typed[$name]}"
  command=${exec_line//%s/64}
  command=${command//%i/$work/s/$name}
  command=${command//%o/$work/thumb.png}
  rm -f "$work/thumb.png"
  (cd / && PATH=$work/inst/bin:/usr/bin:/bin $command) || fail "thumbnailer: $name"
  size=$(file -b "$work/thumb.png" | grep -oE '[0-9]+ x [0-9]+')
  w=${size% x *} h=${size#* x }
  { [ "$w" -le 64 ] && [ "$h" -le 64 ] && { [ "$w" -eq 64 ] || [ "$h" -eq 64 ]; }; } || fail "thumbnail of $name: $size"
done

# The installed tree's Python package: Debian's python3 imports it from there and opens a picture.
got=$(cd / && PYTHONPATH=$work/inst/lib/python3/dist-packages /usr/bin/python3 -B -c \
  'import sys, velmorin; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); print(im.format, *im.size)' \
  "$work/s/SUNSETZ.CP2") || fail "python: import velmorin from the installed tree"
[ "$got" = "CP2 160 120" ] || fail "python: SUNSETZ.CP2 from the installed tree: $got"

# The Debian package and the tarball.
(cd "$work" && cpack -G "DEB;TGZ" --config "$build/CPackConfig.cmake" >/dev/null 2>&1) || fail "cpack"
deb=$(ls "$work"/velmorin_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libpng16-16 libstdc++6; do
  [[ "$depends" == *"$lib"* ]] || fail "deb: Depends lacks $lib: $depends"
done
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/velmorin ./usr/lib/velmorin/archplug.so ./usr/lib/velmorin/pictplug.so \
    ./usr/lib/velmorin/libwin32standin.so ./usr/share/man/man1/velmorin.1.gz ./usr/share/doc/velmorin/copyright \
    ./usr/share/bash-completion/completions/velmorin ./usr/share/mime/packages/velmorin.xml \
    ./usr/share/thumbnailers/velmorin.thumbnailer ./usr/share/velmorin/velmorin.magic \
    ./usr/lib/python3/dist-packages/velmorin/__init__.py ./usr/lib/python3/dist-packages/velmorin/pillow.py; do
  grep -qx -- "$path" <<<"$listing" || fail "deb lacks $path"
done
# Nothing outside the tree Debian keeps a package's files in; the page, when built, with our data.
stray=$(grep -vE '^\./usr/(bin|lib|share)(/|$)|^\./(usr/)?$' <<<"$listing" || true)
[ -z "$stray" ] || fail "deb has files outside /usr/bin, /usr/lib, /usr/share: $stray"
if grep -q '/web/' <<<"$listing"; then
  grep -qx ./usr/share/velmorin/web/index.html <<<"$listing" || fail "deb: the page is not in /usr/share/velmorin/web"
fi
# The maintainer scripts are ours as they are; the magic is the one checked above.
dpkg-deb -e "$deb" "$work/control"
grep -q '^\./usr/lib/python3/dist-packages/velmorin/_velmorin\..*\.so$' <<<"$listing" || fail "deb lacks the Python extension"
for script in postinst prerm postrm; do
  cmp -s "$work/control/$script" "$linux/$script" || fail "deb: $script differs from $linux/$script"
done
cmp -s "$work/inst/share/velmorin/velmorin.magic" "$linux/velmorin.magic" || fail "installed magic differs"
top=$(tar tzf "$work"/velmorin-*.tar.gz | cut -d/ -f1 | sort -u)
[ "$(wc -l <<<"$top")" -eq 1 ] || fail "tarball has no single top folder: $top"

if ((failures)); then echo "$failures failures"; exit 1; fi
echo "packaging checks passed"
