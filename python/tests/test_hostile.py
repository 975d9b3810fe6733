"""Hostile inputs through the package: the core fuzz target's seed corpus, cut at several
points and with bytes overwritten at random (seeded: VELMORIN_TEST_SEED=N replays a run).
Under the sanitizer build (python_package in native-asan) any read outside a file's bytes
ends the run. Every input opens, loads and lists, or is refused by an exception (the core's,
or Pillow's own for a header of more pixels than MAX_IMAGE_PIXELS); for what a
file is, the refusal is the CLI's, word for word."""
import io
import os
import pathlib
import random

import pytest
from PIL import Image

import velmorin
from conftest import cli_messages, run_cli

SEEDS = pathlib.Path(os.environ.get("VELMORIN_FUZZ_SEEDS", "fuzz-seeds/core"))
VARIANTS = 12  # overwritten copies of each seed
# The core fuzz target's limits: an archive may claim 64 slots of 256 MiB each.
STRICT = velmorin.Limits(max_pixels=1 << 20, max_read_bytes=1 << 20, max_expanded_bytes=4 << 20, max_slots=4096,
                         max_entries_examined=8)


def hostile_inputs(seed):
    rng = random.Random(seed)
    for path in sorted(SEEDS.iterdir()):
        data = path.read_bytes()
        for cut in sorted({13, 14, 32, 100, len(data) // 2, len(data) - 1}):
            if 0 < cut < len(data):
                yield f"{path.name}-cut-{cut}", data[:cut]
        for n in range(VARIANTS):
            mutated = bytearray(data)
            # Most damage where the headers and directories are.
            span = min(len(mutated), 512) if n % 2 == 0 else len(mutated)
            for _ in range(rng.randint(1, 8)):
                mutated[rng.randrange(span)] = rng.choice((0, 0xFF, 0x7F, 0x80, rng.randrange(256)))
            yield f"{path.name}-bytes-{n}", bytes(mutated)


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    seed = int(os.environ.get("VELMORIN_TEST_SEED", random.SystemRandom().randrange(1 << 31)))
    print(f"seed {seed}")
    assert SEEDS.is_dir() and any(SEEDS.iterdir()), f"no seeds in {SEEDS}"
    folder = tmp_path_factory.mktemp("hostile")
    files = []
    for name, data in hostile_inputs(seed):
        (folder / name).write_bytes(data)
        files.append(folder / name)
    return seed, files


def test_every_hostile_input_loads_or_is_refused_by_an_exception(corpus, monkeypatch):
    seed, files = corpus
    monkeypatch.setattr(velmorin.pillow, "limits", STRICT)
    outcomes = {"picture": 0, "archive": 0, "refused": 0}
    for path in files:
        for source in (path, io.BytesIO(path.read_bytes())):
            try:
                with Image.open(source) as im:
                    im.load()
                    assert im.size[0] * im.size[1] * 3 == len(im.tobytes())
                outcomes["picture"] += 1
            except (velmorin.Error, Image.UnidentifiedImageError, Image.DecompressionBombError):
                outcomes["refused"] += 1
        try:
            with velmorin.Archive(path, limits=STRICT) as archive:
                for entry in archive.infolist()[:8]:
                    try:
                        assert len(archive.read(entry, partial=True)) == entry.size
                    except velmorin.Error:
                        outcomes["refused"] += 1
            outcomes["archive"] += 1
        except velmorin.Error:
            outcomes["refused"] += 1
    print(f"seed {seed}: {len(files)} inputs, {outcomes}")
    assert outcomes["picture"] and outcomes["archive"] and outcomes["refused"], f"seed {seed}: {outcomes}"


def test_what_a_hostile_input_is_the_cli_tells_in_the_same_words(corpus):
    seed, files = corpus
    _, _, stderr = run_cli("info", *files, check=False)
    told = set(cli_messages(stderr))
    for path in files:
        try:
            velmorin.identify(path)
        except velmorin.Error as error:
            assert str(error) in told, f"seed {seed}: {error}"
            told.discard(str(error))
    assert not told, f"seed {seed}: the CLI refused more: {sorted(told)[:3]}"
