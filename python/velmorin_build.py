"""The cffi description of libvelmorin: the declarations are those of core/velmorin.h itself,
compiled against that header (cffi's API mode), so a field or a signature that drifts from the
header fails the build instead of reading the wrong bytes.

    python3 velmorin_build.py OUT.c   writes the extension's C source (CMake compiles it)
"""
import pathlib
import re
import sys

import cffi

HEADER = pathlib.Path(__file__).resolve().parent.parent / "core" / "velmorin.h"


def declarations(text):
    """The C declarations of the header: what stands inside its extern "C" block."""
    match = re.search(r'extern "C" \{\s*#endif\n(.*)#ifdef __cplusplus\s*\}', text, re.S)
    if match is None:
        raise SystemExit(f"{HEADER}: no extern \"C\" block")
    return match.group(1)


ffibuilder = cffi.FFI()
ffibuilder.cdef(declarations(HEADER.read_text()))
ffibuilder.set_source("velmorin._velmorin", '#include "velmorin.h"')

if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    ffibuilder.emit_c_code(sys.argv[1])
