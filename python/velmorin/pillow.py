"""The Pillow plugin: Image.open() reads every picture the picture plug-in decodes (AMP, CMP,
CP2, and CMP or CP2 in an SZDD container) through the core, as RGB.

Pillow tries this plugin after its own ones, for any file none of them took. A file that is
not a picture of ours is handed back to Pillow (SyntaxError, so that it tries on); a picture
of ours that the core refuses raises velmorin.Error with the core's message. A picture whose
data is cut short opens (its size is in the header) and raises Error with status CUT on
load(), unless ImageFile.LOAD_TRUNCATED_IMAGES is set: then it loads as the plug-in decodes
it, the missing rows zero.

Image.save() writes AMP, CMP, CP2, and GMP or FMP (a CMP in an SZDD container), by the name's
extension or format=, through the core's encoder: depth=8, 16 or 24 (default 24),
compress=True (CP2: a compressed pixel block), szdd=True (CMP, CP2: in an SZDD container).
Transparent pixels are laid over background= (an RGB tuple, default black), as velmorin
encode does; the core refuses what a format cannot hold, with its words."""
from PIL import Image, ImageFile

from . import core
from ._velmorin import lib

# What a stream is, is told from its head first (the bytes recognition reads), so that a file
# of another kind is not read whole.
HEAD_BYTES = lib.VEL_HEAD_BYTES

# The limits Image.open() opens pictures under (those of the command-line tool); assign
# velmorin.pillow.limits = velmorin.Limits.for_thumbnails() for a gallery of untrusted files.
limits = core.Limits.for_commands()


class VelmorinImageFile(ImageFile.ImageFile):
    format = "VELMORIN"
    format_description = "VELMORIN picture"

    def _open(self):
        if self.filename:
            # A path stays on disk: the core reads no more of it than each step needs.
            self._velmorin = core.File.from_path(self.filename, limits)
            self._tell_ours(self._velmorin)
        else:
            name = core.name_of(self.fp)
            start = self.fp.tell()
            probe = core.File.from_bytes(self.fp.read(HEAD_BYTES), name, limits)
            try:
                self._tell_ours(probe)
            finally:
                probe.close()
            self.fp.seek(start)
            self._velmorin = core.from_stream(self.fp, name, limits)
        info = self._velmorin.identify()
        if info.width <= 0 or info.height <= 0:
            self._velmorin.decode_rgba()  # the core refuses a picture of no pixels in its words
        self._size = (info.width, info.height)
        self.mode = "RGB"
        self.format = info.format.split()[0]  # AMP, CMP, CP2, GMP or FMP
        self.format_description = f"VELMORIN {info.format}"
        self.info["velmorin_depth"] = info.depth
        self.info["velmorin_szdd"] = info.szdd
        self._whole = info.whole
        self._shortfall = info.shortfall
        if not info.whole:
            self.info["velmorin_shortfall"] = info.shortfall
        self.tile = []

    @staticmethod
    def _tell_ours(file):
        """Hands a file that is no picture of ours back to Pillow."""
        try:
            info = file.identify()
        except core.Error as error:
            if error.status == core.Status.NOT_OURS:
                file.close()
                raise SyntaxError(str(error)) from None
            raise
        if info.kind != "picture":
            file.close()
            raise SyntaxError(f"{file.name}: a {info.format}: velmorin.Archive reads it")

    def load(self):
        if self._velmorin is not None:
            file = self._velmorin
            if not self._whole and not ImageFile.LOAD_TRUNCATED_IMAGES:
                raise core.Error(f"{file.name}: {self._shortfall}", core.Status.CUT)
            width, height, stride, rows = file.decode_rgba()
            self.im = Image.core.new(self.mode, (width, height))
            self.frombytes(rows, "raw", ("RGBX", stride))
            file.close()
            self._velmorin = None
            if self._exclusive_fp and self._close_exclusive_fp_after_loading:
                self.fp.close()
                self.fp = None
        return Image.Image.load(self)




def _saver(format_name):
    def save(im, fp, filename):
        options = im.encoderinfo
        rgb = im
        if "A" in im.getbands() or "transparency" in im.info:
            over = Image.new("RGBA", im.size, tuple(options.get("background", (0, 0, 0))) + (255,))
            over.alpha_composite(im.convert("RGBA"))
            rgb = over
        if rgb.mode != "RGB":
            rgb = rgb.convert("RGB")
        fp.write(core.encode_rgb(rgb.tobytes(), im.width, im.height, format_name, depth=options.get("depth", 24),
                                 compress=options.get("compress", False), szdd=options.get("szdd", False)))

    return save


Image.register_open(VelmorinImageFile.format, VelmorinImageFile)
# The names the encoder writes, each under its own extension.
for _name in ("AMP", "CMP", "CP2", "GMP", "FMP"):
    Image.register_save(_name, _saver(_name))
    Image.register_extension(_name, "." + _name.lower())
