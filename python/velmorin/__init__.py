"""VELMORIN archives and pictures in Python, through libvelmorin and the two plug-ins.

    import velmorin
    from PIL import Image
    Image.open("SUNSET.CP2")                       # any AMP, CMP, CP2, GMP or FMP picture
    with velmorin.Archive("GALLERY.CLA") as archive:
        archive.namelist()                         # ['SUNSET.AMP', ...]
        Image.open(archive.open("SUNSET.CP2"))

Without Pillow, archives and identify() still work. Refusals raise velmorin.Error (an OSError) with the core's message and a Status.
"""
from .archive import Archive, EntryInfo
from .core import Error, Info, Limits, Status, identify

__all__ = ["Archive", "EntryInfo", "Error", "Info", "Limits", "Status", "identify"]

try:
    from . import pillow
except ImportError:  # no Pillow: archives and identify() still work
    pass
else:
    __all__.append("pillow")
