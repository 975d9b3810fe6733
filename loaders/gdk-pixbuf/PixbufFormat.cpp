// How gdk-pixbuf knows the pictures: the MIME types and the magic that the package declares to
// shared-mime-info (packaging/linux/velmorin.xml), and the pictures' extensions. gdk-pixbuf
// matches whole bytes only, so the SZDD patterns take any first flag byte (offset 14); the
// core decides in the end.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "PixbufModule.h"

namespace {

// Mask bytes: ' ' the prefix byte, 'x' any byte, 'z' a zero byte (prefixes cannot hold NUL).
char kAmpPrefix[] = "AMxxxxxxxxxxxx(xxxxxxxxxxx\x01x";
char kAmpMask[] = "  xxxxxxxxxxxx zzzxxxxxxxx z";  // "AM", a 40-byte info header at 14, one plane at 26
char kCmpPrefix[] = "CMPx";
char kCmpMask[] = "   z";  // "CMP\0"
char kCp2Prefix[] = "CP2x";
char kCp2Mask[] = "   z";  // "CP2\0"
char kSzddCmpPrefix[] = "SZDD\x88\xf0\x27\x33xxxxxxxCMPx";
char kSzddCp2Prefix[] = "SZDD\x88\xf0\x27\x33xxxxxxxCP2x";
char kSzddMask[] = "        xxxxxxx   z";  // the SZDD magic, then the picture's own as literals at 15

GdkPixbufModulePattern kSignature[] = {
    {kAmpPrefix, kAmpMask, 100},         {kCmpPrefix, kCmpMask, 100},     {kCp2Prefix, kCp2Mask, 100},
    {kSzddCmpPrefix, kSzddMask, 100},    {kSzddCp2Prefix, kSzddMask, 100}, {nullptr, nullptr, 0},
};

// gdk-pixbuf's records hold char*, but it never writes through them.
char* Text(const char* text) { return const_cast<char*>(text); }

gchar* kMimeTypes[] = {Text("image/x-velmorin-amp"), Text("image/x-velmorin-cmp"), Text("image/x-velmorin-cp2"),
                       Text("image/x-velmorin-gmp"), Text("image/x-velmorin-cp2-compressed"), nullptr};
gchar* kExtensions[] = {Text("amp"), Text("cmp"), Text("cp2"), Text("gmp"), Text("fmp"), nullptr};

}  // namespace

extern "C" G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
    info->name = Text("velmorin");
    info->signature = kSignature;
    info->description = Text("VELMORIN picture (AMP, CMP, CP2, GMP, FMP)");
    info->mime_types = kMimeTypes;
    info->extensions = kExtensions;
    // Read only; gdk-pixbuf serialises the calls (the core's handles are not shared between them).
    info->flags = 0;
    info->license = Text("MIT");
}
