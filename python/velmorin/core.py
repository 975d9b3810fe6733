"""libvelmorin through its C interface: the plug-ins loaded once, files opened under limits,
what a file is, pictures decoded into RGBA rows, and every refusal raised as an Error with the
core's own message. Nothing here reads a format: the core and the plug-ins do."""
import dataclasses
import enum
import io
import os
import threading

from ._velmorin import ffi, lib


class Status(enum.IntEnum):
    """What went wrong, as the core tells it (vel_status)."""

    ARGUMENT = lib.VEL_ERR_ARGUMENT
    PLUGINS = lib.VEL_ERR_PLUGINS
    OPEN = lib.VEL_ERR_OPEN
    NOT_OURS = lib.VEL_ERR_NOT_OURS
    KIND = lib.VEL_ERR_KIND
    LIMIT = lib.VEL_ERR_LIMIT
    PLUGIN = lib.VEL_ERR_PLUGIN
    CUT = lib.VEL_ERR_CUT
    CANCELLED = lib.VEL_ERR_CANCELLED
    MEMORY = lib.VEL_ERR_MEMORY
    EMPTY = lib.VEL_ERR_EMPTY


class Error(OSError):
    """A refusal of the core: str() is its one-line message (prefixed with the file's name
    where one is known), `status` a Status, `plugin_result` the plug-in's result code or -1
    when no plug-in answered."""

    def __init__(self, message, status, plugin_result=-1):
        super().__init__(message)
        self.status = status
        self.plugin_result = plugin_result


def _raise(error, name=None):
    message = ffi.string(error.message).decode("utf-8", "replace")
    if name:
        message = f"{name}: {message}"
    raise Error(message, Status(error.status), int(error.plugin_result))


def check(status, error, name=None):
    if status != lib.VEL_OK:
        _raise(error, name)


@dataclasses.dataclass
class Limits:
    """What a file may make the core allocate; 0 means none (vel_limits)."""

    max_pixels: int = 0
    max_read_bytes: int = 0
    max_expanded_bytes: int = 0
    max_slots: int = 0
    max_entries_examined: int = 0

    @classmethod
    def for_commands(cls):
        """256 Mpixel, files of 2^31 - 1 bytes, every slot and entry."""
        return cls._from(lib.vel_limits_for_commands)

    @classmethod
    def for_thumbnails(cls):
        """32 Mpixel, files and entries of 256 MiB, 65536 slots, 64 entries looked into."""
        return cls._from(lib.vel_limits_for_thumbnails)

    @classmethod
    def _from(cls, fill):
        record = ffi.new("vel_limits*")
        fill(record)
        return cls(**{f.name: getattr(record, f.name) for f in dataclasses.fields(cls)})

    def record(self):
        record = ffi.new("vel_limits*")
        for f in dataclasses.fields(self):
            setattr(record, f.name, getattr(self, f.name))
        return record


@dataclasses.dataclass(frozen=True)
class Info:
    """What a file is (vel_info): kind "archive" or "picture", the format in words."""

    kind: str
    format: str
    szdd: bool
    width: int = 0
    height: int = 0
    depth: int = 0
    entries: int = 0
    cut_entries: int = 0
    whole: bool = True
    shortfall: str = ""


_plugins = None
_plugins_lock = threading.Lock()


def plugins():
    """archplug and pictplug, loaded once from beside libvelmorin."""
    global _plugins
    with _plugins_lock:
        if _plugins is None:
            error = ffi.new("vel_error*")
            loaded = lib.vel_plugins_load(ffi.NULL, error)
            if loaded == ffi.NULL:
                _raise(error)
            _plugins = loaded  # kept for the life of the process, as every file needs them
        return _plugins


class File:
    """One open file of the core (vel_file): a path, bytes, or an entry of an archive."""

    def __init__(self, handle, name, keep=None):
        self._handle = ffi.gc(handle, lib.vel_close)
        self.name = name
        self._keep = keep  # the archive an entry came from outlives it

    @classmethod
    def from_path(cls, path, limits=None):
        name = os.fsdecode(path)
        error = ffi.new("vel_error*")
        handle = lib.vel_open_path(plugins(), os.fsencode(path), _limits(limits), error)
        if handle == ffi.NULL:
            _raise(error, name)
        return cls(handle, name)

    @classmethod
    def from_bytes(cls, data, name=None, limits=None):
        error = ffi.new("vel_error*")
        shown = name if name else "memory"
        handle = lib.vel_open_memory(plugins(), ffi.from_buffer(data), len(data), shown.encode("utf-8", "replace"),
                                     _limits(limits), error)
        if handle == ffi.NULL:
            _raise(error, name)
        return cls(handle, shown)

    @property
    def handle(self):
        if self._handle is None:
            raise ValueError(f"{self.name}: closed")
        return self._handle

    def close(self):
        if self._handle is not None:
            ffi.release(self._handle)  # vel_close, now rather than at collection
            self._handle = None
            self._keep = None

    def identify(self):
        info = ffi.new("vel_info*")
        error = ffi.new("vel_error*")
        check(lib.vel_identify(self.handle, info, error), error, self.name)
        kind = {lib.VEL_KIND_ARCHIVE: "archive", lib.VEL_KIND_PICTURE: "picture"}[info.kind]
        return Info(kind=kind, format=ffi.string(info.format).decode("latin-1"), szdd=bool(info.szdd),
                    width=info.width, height=info.height, depth=info.depth, entries=info.entries,
                    cut_entries=info.cut_entries, whole=bool(info.whole),
                    shortfall=ffi.string(info.shortfall).decode("latin-1"))

    def decode_rgba(self):
        """(width, height, stride, rows): top-down rows of red, green, blue, 255."""
        error = ffi.new("vel_error*")
        image = lib.vel_decode(self.handle, lib.VEL_PIXELS_RGBA8, ffi.NULL, ffi.NULL, error)
        if image == ffi.NULL:
            _raise(error, self.name)
        try:
            stride = ffi.new("size_t*")
            rows = lib.vel_image_pixels(image, stride)
            height = lib.vel_image_height(image)
            return lib.vel_image_width(image), height, stride[0], bytes(ffi.buffer(rows, stride[0] * height))
        finally:
            lib.vel_image_free(image)


def _limits(limits):
    return ffi.NULL if limits is None else limits.record()


def open_file(source, name=None, limits=None):
    """A File from a path (str or path-like), bytes-like data, or a binary file object read
    from where it stands to its end."""
    if isinstance(source, (str, os.PathLike)):
        return File.from_path(source, limits)
    if isinstance(source, (bytes, bytearray, memoryview)):
        return File.from_bytes(source, name, limits)
    return from_stream(source, name or name_of(source), limits)


def from_stream(stream, name=None, limits=None):
    """A File of what a binary file object holds from its position on. The core reads a file's
    descriptor and sees an in-memory buffer whole, so it refuses one above the read limit in
    its words before anything is copied; any other stream is read up to the limit."""
    try:
        fd = stream.fileno()
    except (AttributeError, OSError, io.UnsupportedOperation):
        fd = None
    if fd is not None:
        os.lseek(fd, stream.tell(), os.SEEK_SET)
        error = ffi.new("vel_error*")
        shown = name if name else "memory"
        handle = lib.vel_open_fd(plugins(), fd, shown.encode("utf-8", "replace"), _limits(limits), error)
        stream.seek(0, os.SEEK_END)  # where the core left the descriptor
        if handle == ffi.NULL:
            _raise(error, name)
        return File(handle, shown)
    if isinstance(stream, io.BytesIO):
        with stream.getbuffer() as whole:
            return File.from_bytes(whole[stream.tell():], name, limits)
    cap = (limits or Limits.for_commands()).max_read_bytes
    # One byte past the limit lets the core refuse it without reading on.
    return File.from_bytes(stream.read(cap + 1) if cap else stream.read(), name, limits)


def name_of(source):
    name = getattr(source, "name", None)
    return os.fsdecode(name) if isinstance(name, (str, bytes)) else None


def identify(source, limits=None):
    """What a file is: an Info, or an Error with the core's reason (e.g. NOT_OURS)."""
    file = open_file(source, limits=limits)
    try:
        return file.identify()
    finally:
        file.close()


def encode_rgb(rgb, width, height, format, depth=24, compress=False, szdd=False):
    """Top-down rows of red, green, blue bytes written as a picture of ours (vel_encode_rgb):
    format "AMP", "CMP", "CP2", "GMP" or "FMP"; the core says what each holds."""
    encoding = ffi.new("vel_encoding*")
    name = ffi.new("char[]", format.encode("ascii", "replace"))
    encoding.format = name
    encoding.depth = depth
    encoding.compress = 1 if compress else 0
    encoding.szdd = 1 if szdd else 0
    data = ffi.new("void**")
    size = ffi.new("size_t*")
    error = ffi.new("vel_error*")
    check(lib.vel_encode_rgb(ffi.from_buffer(rgb), width * 3, width, height, encoding, data, size, error), error)
    try:
        return bytes(ffi.buffer(data[0], size[0]))
    finally:
        lib.vel_free(data[0])
