#!/usr/bin/env python3
"""The Windows release zip, made by cpack from a built win32 tree: one top folder holding both
plug-ins, velmorin.exe, README.txt and LICENSE.txt; the texts with CRLF line ends only; the
README naming every kind each plug-in opens, why *.BMP, where the files go and velmorin.exe's
commands.  Usage: check_windows_zip.py BUILD_DIR"""
import glob, os, re, subprocess, sys, tempfile, zipfile

build = os.path.abspath(sys.argv[1])
failures = []
with tempfile.TemporaryDirectory() as work:
    subprocess.run(["cpack", "-G", "ZIP", "--config", os.path.join(build, "CPackConfig.cmake")], cwd=work,
                   check=True, stdout=subprocess.DEVNULL)
    (path,) = glob.glob(os.path.join(work, "velmorin-plugins-*-win32.zip"))
    with zipfile.ZipFile(path) as z:
        names = [n for n in z.namelist() if not n.endswith("/")]
        tops = {n.split("/")[0] for n in names}
        if len(tops) != 1:
            failures.append(f"not one top folder: {sorted(tops)}")
        # The page, when the build had it, comes in a folder of its own (web/).
        files = {n.split("/", 1)[1] for n in names if "/" in n and not n.split("/", 1)[1].startswith("web/")}
        wanted = {"archplug.SPI", "pictplug.SPI", "velmorin.exe", "README.txt", "LICENSE.txt"}
        if files != wanted:
            failures.append(f"files {sorted(files)}, wanted {sorted(wanted)}")
        web = {n.split("/", 1)[1] for n in names if n.split("/", 1)[-1].startswith("web/")}
        if web and not {"web/index.html", "web/server.mjs"} <= web:
            failures.append(f"web/ without its page or server: {sorted(web)}")
        texts = {f: z.read(n) for n in names for f in ("README.txt", "LICENSE.txt") if n.endswith("/" + f)}
for name, data in texts.items():
    if re.search(rb"(?<!\r)\n", data) or re.search(rb"\r(?!\n)", data):
        failures.append(f"{name}: a line end that is not CRLF")
licence = texts.get("LICENSE.txt", b"").decode()
if "MIT License" not in licence or "the VELMORIN plug-ins project" not in licence:
    failures.append("LICENSE.txt is not the project's MIT licence")
readme = texts.get("README.txt", b"").decode()
for phrase in ["*.CLA", "*.CPA", "SZDD", "*.AMP", "*.BMP", "CMP", "CP2", "*.GMP", "*.FMP", "Why *.BMP",
               "CP2 pictures compressed in an SZDD container", "plug-in folder", "velmorin.exe", "velmorin info",
               "velmorin convert", "velmorin extract", "velmorin thumbnail", "--help", "LICENSE.txt"]:
    if phrase not in readme:
        failures.append(f"README.txt does not say {phrase!r}")
for f in failures:
    print("FAIL:", f)
print(f"{len(failures)} failures" if failures else "windows zip checks passed")
sys.exit(1 if failures else 0)
