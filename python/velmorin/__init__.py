"""VELMORIN archives and pictures in Python, through libvelmorin and the two plug-ins.

    import velmorin
    from PIL import Image
    Image.open("SUNSET.CP2")                       # any AMP, CMP, CP2, GMP or FMP picture
    with velmorin.Archive("GALLERY.CLA") as archive:
        archive.namelist()                         # ['SUNSET.AMP', ...]
        Image.open(archive.open("SUNSET.CP2"))

Refusals raise velmorin.Error (an OSError) with the core's message and a Status.
"""
from .archive import Archive, EntryInfo
from .core import Error, Info, Limits, Status, identify
from . import pillow

__all__ = ["Archive", "EntryInfo", "Error", "Info", "Limits", "Status", "identify", "pillow"]
