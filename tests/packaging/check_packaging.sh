#!/usr/bin/env bash
# Quick checks of what the Linux packages ship, from a built tree (a few seconds): the man page
# and the completion know every option of --help; file(1) with our magic, and shared-mime-info
# with our types, name each kind of sample (also under a wrong name) and leave other SZDD files
# and real bitmaps alone; the installed tree runs the thumbnailer's command from anywhere; the
# Debian package carries its computed dependencies and the layout.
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
    ./usr/share/thumbnailers/velmorin.thumbnailer ./usr/share/velmorin/velmorin.magic; do
  grep -qx -- "$path" <<<"$listing" || fail "deb lacks $path"
done
# Nothing outside the tree Debian keeps a package's files in; the page, when built, with our data.
stray=$(grep -vE '^\./usr/(bin|lib|share)(/|$)|^\./(usr/)?$' <<<"$listing" || true)
[ -z "$stray" ] || fail "deb has files outside /usr/bin, /usr/lib, /usr/share: $stray"
if grep -q '/web/' <<<"$listing"; then
  grep -qx ./usr/share/velmorin/web/index.html <<<"$listing" || fail "deb: the page is not in /usr/share/velmorin/web"
fi
top=$(tar tzf "$work"/velmorin-*.tar.gz | cut -d/ -f1 | sort -u)
[ "$(wc -l <<<"$top")" -eq 1 ] || fail "tarball has no single top folder: $top"

if ((failures)); then echo "$failures failures"; exit 1; fi
echo "packaging checks passed"
