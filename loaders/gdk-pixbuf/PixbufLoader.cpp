// The gdk-pixbuf loader: a picture read whole from a stream, or handed over in pieces (as viewers
// and thumbnailers do). The pieces are kept until the end, since the plug-in decodes a whole
// file, but the size is told from the header as soon as the head is there, so that a caller
// asking only for the size (gdk_pixbuf_get_file_info) or for a smaller one (a thumbnail) is
// answered without a decode, or under the thumbnailers' limits. A smaller size is scaled down
// after the decode by gdk-pixbuf's own filter.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "LoaderCore.h"
#include "PixbufModule.h"

namespace {

GdkPixbufError ErrorCode(vel_status status) {
    switch (status) {
        case VEL_ERR_NOT_OURS:
        case VEL_ERR_KIND:
            return GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
        case VEL_ERR_LIMIT:  // the limits bound what a decode would allocate
        case VEL_ERR_MEMORY:
            return GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
        case VEL_ERR_PLUGIN:
        case VEL_ERR_CUT:
        case VEL_ERR_EMPTY:
            return GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
        default:
            return GDK_PIXBUF_ERROR_FAILED;
    }
}

void SetError(GError** error, const vel_error& e) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, ErrorCode(e.status), e.message);
}

// The decoded picture as an opaque RGB pixbuf of width x height (the picture's own size, or a
// smaller one); null when gdk-pixbuf has no memory for it. What the data lacked, if anything,
// goes with it as the option "velmorin-shortfall".
GdkPixbuf* ToPixbuf(const vel_image* image, int width, int height) {
    size_t stride = 0;
    const uint8_t* rows = vel_image_pixels(image, &stride);
    const int w = vel_image_width(image), h = vel_image_height(image);
    if (stride > size_t(G_MAXINT)) return nullptr;
    GdkPixbuf* decoded = gdk_pixbuf_new_from_data(rows, GDK_COLORSPACE_RGB, TRUE, 8, w, h, static_cast<int>(stride),
                                                  nullptr, nullptr);  // the core's rows, not copied
    if (decoded == nullptr) return nullptr;
    GdkPixbuf* sized = (width == w && height == h) ? g_object_ref(decoded)
                                                    : gdk_pixbuf_scale_simple(decoded, width, height, GDK_INTERP_BILINEAR);
    g_object_unref(decoded);
    if (sized == nullptr) return nullptr;
    GdkPixbuf* out = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    if (out != nullptr) {
        const guint8* from = gdk_pixbuf_read_pixels(sized);
        const size_t fromStride = size_t(gdk_pixbuf_get_rowstride(sized));
        guint8* to = gdk_pixbuf_get_pixels(out);
        const size_t toStride = size_t(gdk_pixbuf_get_rowstride(out));
        for (size_t y = 0; y < size_t(height); ++y) {
            const guint8* s = from + y * fromStride;
            guint8* d = to + y * toStride;
            for (size_t x = 0; x < size_t(width); ++x, s += 4, d += 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        }
        const char* shortfall = vel_image_shortfall(image);
        if (shortfall[0] != '\0') gdk_pixbuf_set_option(out, "velmorin-shortfall", shortfall);
    }
    g_object_unref(sized);
    return out;
}

GdkPixbuf* Finish(const loaders::ImageHolder& image, const vel_error& e, int width, int height, GError** error) {
    if (!image) {
        SetError(error, e);
        return nullptr;
    }
    GdkPixbuf* pixbuf = ToPixbuf(image.get(), width, height);
    if (pixbuf == nullptr)
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "no memory for the picture");
    return pixbuf;
}

// The whole file from a stream: through its descriptor, from where the stream stands.
GdkPixbuf* LoadFile(FILE* f, GError** error) {
    vel_error e{};
    const long at = std::ftell(f);
    const int fd = fileno(f);
    if (at < 0 || fd < 0 || lseek(fd, at, SEEK_SET) != at) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "the file cannot be read");
        return nullptr;
    }
    const loaders::ImageHolder image = loaders::DecodeDescriptor(fd, &e);
    if (!image) return Finish(image, e, 0, 0, error);
    return Finish(image, e, vel_image_width(image.get()), vel_image_height(image.get()), error);
}

struct Pieces {
    GdkPixbufModuleSizeFunc size;
    GdkPixbufModulePreparedFunc prepared;
    GdkPixbufModuleUpdatedFunc updated;
    gpointer user;
    std::vector<uint8_t> bytes;
    uint64_t keep;          // bytes kept at most: one past the read limit, so the core refuses it
    bool sized = false;     // the size was told
    int32_t width = 0, height = 0;  // the picture's, from its header
    int wantWidth = 0, wantHeight = 0;  // the caller's answer
};

gpointer BeginLoad(GdkPixbufModuleSizeFunc size, GdkPixbufModulePreparedFunc prepared,
                   GdkPixbufModuleUpdatedFunc updated, gpointer user, GError** error) {
    Pieces* p = new (std::nothrow) Pieces{size, prepared, updated, user, {}, loaders::LimitsFor(false).max_read_bytes + 1};
    if (p == nullptr)
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "no memory for the loader");
    return p;
}

// Tells the caller the size in the header, once; false with the core's error when the bytes
// are not a picture it takes.
bool TellSize(Pieces& p, GError** error) {
    vel_info info;
    vel_error e{};
    if (loaders::DescribeBytes(p.bytes.data(), p.bytes.size(), &info, &e) != VEL_OK) {
        SetError(error, e);
        return false;
    }
    p.sized = true;
    p.width = info.width;
    p.height = info.height;
    p.wantWidth = info.width;
    p.wantHeight = info.height;
    if (p.size != nullptr) p.size(&p.wantWidth, &p.wantHeight, p.user);
    return true;
}

gboolean LoadIncrement(gpointer context, const guchar* buffer, guint size, GError** error) {
    Pieces& p = *static_cast<Pieces*>(context);
    const size_t room = p.bytes.size() < p.keep ? size_t(p.keep - p.bytes.size()) : 0;
    try {
        p.bytes.insert(p.bytes.end(), buffer, buffer + (size < room ? size : room));
    } catch (const std::bad_alloc&) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "no memory for the file");
        return FALSE;
    }
    // The core reads the size from the first VEL_HEAD_BYTES (or the whole file, when it is shorter,
    // at the end): a shorter head could give half a field.
    if (p.sized || p.bytes.size() < loaders::kHeadBytes) return TRUE;
    return TellSize(p, error) ? TRUE : FALSE;
}

gboolean StopLoad(gpointer context, GError** error) {
    Pieces* p = static_cast<Pieces*>(context);
    gboolean ok = FALSE;
    if (p->sized || TellSize(*p, error)) {
        if (p->wantWidth <= 0 || p->wantHeight <= 0) {
            ok = TRUE;  // the caller asked for the size alone
        } else {
            const bool smaller = p->wantWidth < p->width || p->wantHeight < p->height;
            // Never larger than the picture: a larger size is gdk-pixbuf's to make.
            const int w = smaller ? (p->wantWidth < p->width ? p->wantWidth : p->width) : p->width;
            const int h = smaller ? (p->wantHeight < p->height ? p->wantHeight : p->height) : p->height;
            vel_error e{};
            const loaders::ImageHolder image = loaders::DecodeBytes(p->bytes.data(), p->bytes.size(), smaller, &e);
            GdkPixbuf* pixbuf = Finish(image, e, w, h, error);
            if (pixbuf != nullptr) {
                if (p->prepared != nullptr) p->prepared(pixbuf, nullptr, p->user);
                if (p->updated != nullptr) p->updated(pixbuf, 0, 0, w, h, p->user);
                g_object_unref(pixbuf);
                ok = TRUE;
            }
        }
    }
    delete p;
    return ok;
}

}  // namespace

extern "C" G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
    module->load = LoadFile;
    module->begin_load = BeginLoad;
    module->stop_load = StopLoad;
    module->load_increment = LoadIncrement;
}
