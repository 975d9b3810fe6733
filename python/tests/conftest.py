"""What the tests share: the native CLI (VELMORIN_CLI, the peer every decode is checked
against), the samples it writes, and its own decode and messages of any file."""
import os
import pathlib
import subprocess

import pytest
from PIL import Image

CLI = os.environ.get("VELMORIN_CLI", "velmorin")


def run_cli(*args, check=True):
    """The CLI's run: (exit code, stdout, stderr)."""
    done = subprocess.run([CLI, *map(str, args)], capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError(f"velmorin {' '.join(map(str, args))}: {done.returncode}\n{done.stderr}")
    return done.returncode, done.stdout, done.stderr


def cli_messages(stderr):
    """The CLI's one-line refusals ("velmorin: FILE: words"), without the program's name."""
    return [line[len("velmorin: "):] for line in stderr.splitlines() if line.startswith("velmorin: ")]


def native_rgb(path, *options, check=True):
    """The CLI's decode of a picture file: (size, RGB bytes)."""
    out = pathlib.Path(str(path) + ".native.png")
    run_cli("convert", "-q", "-f", *options, path, "-o", out, check=check)
    with Image.open(out) as png:
        return png.size, png.convert("RGB").tobytes()


@pytest.fixture(scope="session")
def samples(tmp_path_factory):
    """A folder of every kind of picture and archive, written by the CLI."""
    folder = tmp_path_factory.mktemp("samples")
    run_cli("samples", folder)
    return folder
