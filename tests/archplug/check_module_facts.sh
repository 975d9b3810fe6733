#!/usr/bin/env bash
# Facts of the real Win32 modules, from their PE headers: each exports exactly its five
# undecorated names, imports nothing but the system DLLs a user already has, and its export
# directory carries its module name. archplug.SPI must exist; pictplug.SPI is checked when built.
#
# usage: check_module_facts.sh OBJDUMP BUILD_DIR
set -u
objdump=$1
dir=$2
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# module | exports | imports (compared without regard to case)
expectations=(
  "archplug.SPI|GetArchiveInfo GetFile GetFileInfo GetPluginInfo IsSupported|KERNEL32.dll LZ32.dll msvcrt.dll"
  "pictplug.SPI|GetPicture GetPictureInfo GetPluginInfo GetPreview IsSupported|KERNEL32.dll msvcrt.dll"
)

sorted() { tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//'; }

for row in "${expectations[@]}"; do
  IFS='|' read -r module exports imports <<<"$row"
  file="$dir/$module"
  if [ ! -f "$file" ]; then
    if [ "$module" = archplug.SPI ]; then fail "$file is missing"; else echo "skip: $module not built"; fi
    continue
  fi
  dump=$("$objdump" -p "$file") || { fail "$objdump cannot read $file"; continue; }

  got_exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sorted)
  want_exports=$(sorted <<<"$exports")
  [ "$got_exports" = "$want_exports" ] || fail "$module exports [$got_exports], expected [$want_exports]"

  got_imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | tr '\n' ' ' | sorted)
  want_imports=$(tr 'A-Z' 'a-z' <<<"$imports" | sorted)
  [ "$got_imports" = "$want_imports" ] || fail "$module imports [$got_imports], expected [$want_imports]"

  got_name=$(sed -n 's/^Name[[:space:]]*[0-9a-f]* //p' <<<"$dump" | head -n 1)
  [ "$got_name" = "$module" ] || fail "$module's export directory names [$got_name]"

  echo "checked: $module"
done
exit $((failures > 0))
