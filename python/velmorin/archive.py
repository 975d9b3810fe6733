"""CLA and CPA archives read in the manner of zipfile: names, entries with whether their bytes
are all there, and each entry read whole through the archive plug-in."""
import dataclasses
import io

from . import core
from ._velmorin import ffi, lib

# Entry names are 8-bit text of no stated code page; Latin-1 gives every byte a character and
# back, so a name from namelist() always finds its entry.
NAME_ENCODING = "latin-1"


@dataclasses.dataclass(frozen=True)
class EntryInfo:
    """One entry (vel_entry). `whole` is False for an entry cut short: the archive holds
    `present` of its `size` bytes."""

    name: str
    size: int
    present: int
    whole: bool
    offset: int
    index: int

    @property
    def cut(self):
        return not self.whole


class Archive:
    """An archive from a path, bytes or a binary file object; a context manager.

    namelist(), infolist() and getinfo(name) list it; read(name) and open(name).read() give an
    entry's bytes. An entry cut short raises Error (status CUT) unless partial=True asks for it
    with a zero tail, as the plug-in extracts it."""

    def __init__(self, source, limits=None):
        self._file = core.open_file(source, limits=limits)
        try:
            # A picture is refused by the listing, in the core's words (status KIND).
            self.format = self._file.identify().format
            count = ffi.new("size_t*")
            error = ffi.new("vel_error*")
            core.check(lib.vel_entry_count(self._file.handle, count, error), error, self._file.name)
            self._entries = [self._entry(i) for i in range(count[0])]
        except BaseException:
            self._file.close()
            raise

    @property
    def filename(self):
        return self._file.name

    def _entry(self, index):
        entry = ffi.new("vel_entry*")
        error = ffi.new("vel_error*")
        core.check(lib.vel_entry_at(self._file.handle, index, entry, error), error, self._file.name)
        return EntryInfo(name=ffi.string(entry.name).decode(NAME_ENCODING), size=entry.size, present=entry.present,
                         whole=bool(entry.whole), offset=entry.offset, index=index)

    def namelist(self):
        return [e.name for e in self._entries]

    def infolist(self):
        return list(self._entries)

    def getinfo(self, name):
        """The first entry of that name; KeyError when there is none."""
        for entry in self._entries:
            if entry.name == name:
                return entry
        raise KeyError(f"there is no entry named {name!r} in the archive")

    def read(self, name, partial=False):
        """The entry's bytes (a name or an EntryInfo)."""
        entry = name if isinstance(name, EntryInfo) else self.getinfo(name)
        data = ffi.new("void**")
        size = ffi.new("size_t*")
        error = ffi.new("vel_error*")
        flags = lib.VEL_READ_PARTIAL if partial else 0
        # The core names neither the file nor the entry: the message says both, as velmorin does.
        core.check(lib.vel_read_entry(self._file.handle, entry.index, flags, data, size, error), error,
                   f"{self._file.name}: {entry.name}")
        try:
            return bytes(ffi.buffer(data[0], size[0]))
        finally:
            lib.vel_free(data[0])

    def open(self, name, mode="r", partial=False):
        """The entry as a binary file object (read whole first, as GetFile extracts it)."""
        if mode != "r":
            raise ValueError('open() takes mode "r" only: archives are read, not written')
        entry = name if isinstance(name, EntryInfo) else self.getinfo(name)
        stream = io.BytesIO(self.read(entry, partial))
        stream.name = entry.name
        return stream

    def close(self):
        self._file.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        return f"<velmorin.Archive {self._file.name!r}: {self.format}, {len(self._entries)} entries>"
