// The gdk-pixbuf loader as GTK programs drive it, through gdk-pixbuf itself (the loaders cache
// of the build names the module): whole files, files handed over in pieces, the size alone and
// smaller sizes, against the native decode; and every hostile input, where each refusal is a
// GError with the core's message.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>

#include "LoaderFixtures.h"

namespace {

using loadertests::Bytes;

struct PixbufHolder {
    GdkPixbuf* p = nullptr;
    ~PixbufHolder() {
        if (p != nullptr) g_object_unref(p);
    }
};

struct ErrorHolder {
    GError* e = nullptr;
    ~ErrorHolder() { g_clear_error(&e); }
};

// Pixels that differ between two pictures, as RGB; -1 when their sizes differ.
long Differences(GdkPixbuf* a, GdkPixbuf* b) {
    const int w = gdk_pixbuf_get_width(a), h = gdk_pixbuf_get_height(a);
    if (w != gdk_pixbuf_get_width(b) || h != gdk_pixbuf_get_height(b)) return -1;
    long differ = 0;
    for (int y = 0; y < h; ++y) {
        const guint8* ra = gdk_pixbuf_read_pixels(a) + y * gdk_pixbuf_get_rowstride(a);
        const guint8* rb = gdk_pixbuf_read_pixels(b) + y * gdk_pixbuf_get_rowstride(b);
        for (int x = 0; x < w; ++x) {
            const guint8* pa = ra + x * gdk_pixbuf_get_n_channels(a);
            const guint8* pb = rb + x * gdk_pixbuf_get_n_channels(b);
            if (pa[0] != pb[0] || pa[1] != pb[1] || pa[2] != pb[2]) ++differ;
        }
    }
    return differ;
}

struct Pieces {
    GdkPixbuf* pixbuf = nullptr;  // the loader's, not ours
    int width = -1, height = -1;  // as size-prepared told them
    size_t toldAfter = 0;         // bytes written when it told them
    size_t written = 0;
};

void OnSize(GdkPixbufLoader*, int width, int height, gpointer user) {
    auto* p = static_cast<Pieces*>(user);
    p->width = width;
    p->height = height;
    p->toldAfter = p->written;
}

// `bytes` written `piece` bytes at a time into a loader of our module (or one chosen by the
// content when `byContent`), at `size` when given; the loader's pixbuf, or the error.
Pieces Load(GdkPixbufLoader* loader, const Bytes& bytes, size_t piece, GError** error) {
    Pieces p;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSize), &p);
    bool ok = true;
    while (ok && p.written < bytes.size()) {
        const size_t n = std::min(piece, bytes.size() - p.written);
        ok = gdk_pixbuf_loader_write(loader, bytes.data() + p.written, n, error) != FALSE;
        p.written += n;
    }
    // Closing after a failed write only frees the loader.
    if (ok) ok = gdk_pixbuf_loader_close(loader, error) != FALSE;
    else gdk_pixbuf_loader_close(loader, nullptr);
    if (ok) p.pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    return p;
}

GdkPixbufLoader* OurLoader() {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("velmorin", nullptr);
    EXPECT_NE(loader, nullptr) << "no velmorin loader: is GDK_PIXBUF_MODULE_FILE the build's cache?";
    return loader;
}

TEST(PixbufLoader, EverySampleWholeAndInPiecesIsTheNativeDecode) {
    ASSERT_FALSE(loadertests::Samples().empty());
    for (const loadertests::Sample& s : loadertests::Samples()) {
        SCOPED_TRACE(s.path);
        ErrorHolder error;
        PixbufHolder native{gdk_pixbuf_new_from_file(s.png.c_str(), &error.e)};
        ASSERT_NE(native.p, nullptr) << error.e->message;
        PixbufHolder whole{gdk_pixbuf_new_from_file(s.path.c_str(), &error.e)};
        ASSERT_NE(whole.p, nullptr) << error.e->message;
        EXPECT_EQ(Differences(whole.p, native.p), 0);
        EXPECT_FALSE(gdk_pixbuf_get_has_alpha(whole.p));
        const Bytes bytes = loadertests::ReadFile(s.path);
        for (size_t piece : {size_t(1), size_t(7), size_t(4096)}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            GdkPixbufLoader* loader = OurLoader();
            ASSERT_NE(loader, nullptr);
            const Pieces p = Load(loader, bytes, piece, &error.e);
            ASSERT_NE(p.pixbuf, nullptr) << (error.e != nullptr ? error.e->message : "no pixbuf and no error");
            EXPECT_EQ(Differences(p.pixbuf, native.p), 0);
            EXPECT_EQ(p.width, gdk_pixbuf_get_width(native.p));
            // The size is told once the head is there, not at the end.
            EXPECT_LE(p.toldAfter, std::min<size_t>(bytes.size(), 2048 + piece));
            g_object_unref(loader);
        }
    }
}

TEST(PixbufLoader, CmpAndCp2KeptAsBmpOpenByTheirContent) {
    const std::vector<loadertests::Sample> kept = loadertests::KeptAsBmp();
    ASSERT_FALSE(kept.empty());
    for (const loadertests::Sample& s : kept) {
        SCOPED_TRACE(s.path);
        ErrorHolder error;
        PixbufHolder native{gdk_pixbuf_new_from_file(s.png.c_str(), &error.e)};
        PixbufHolder picture{gdk_pixbuf_new_from_file(s.path.c_str(), &error.e)};
        ASSERT_NE(picture.p, nullptr) << error.e->message;
        EXPECT_EQ(Differences(picture.p, native.p), 0);
    }
}

TEST(PixbufLoader, TheSizeAloneAndSmallerSizes) {
    // 34 Mpixel with no pixels: the size is read from the header and nothing is decoded; a
    // thumbnail of it is refused by the thumbnailers' limit, the full view by what is missing.
    const std::string big = loadertests::TempPath("six-thousand.cp2");
    loadertests::WriteFile(big, loadertests::Cp2Header(6000, 6000));
    int w = 0, h = 0;
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(big.c_str(), &w, &h);
    ASSERT_NE(format, nullptr);
    gchar* name = gdk_pixbuf_format_get_name(format);
    EXPECT_STREQ(name, "velmorin");
    g_free(name);
    EXPECT_EQ(w, 6000);
    EXPECT_EQ(h, 6000);
    ErrorHolder thumb;
    EXPECT_EQ(gdk_pixbuf_new_from_file_at_scale(big.c_str(), 128, 128, TRUE, &thumb.e), nullptr);
    ASSERT_NE(thumb.e, nullptr);
    EXPECT_TRUE(g_error_matches(thumb.e, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY)) << thumb.e->message;
    EXPECT_STREQ(thumb.e->message, "6000 x 6000 is 34 Mpixel, above the limit of 32 Mpixel");
    ErrorHolder full;
    EXPECT_EQ(gdk_pixbuf_new_from_file(big.c_str(), &full.e), nullptr);
    ASSERT_NE(full.e, nullptr);
    EXPECT_TRUE(g_error_matches(full.e, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE)) << full.e->message;

    // A smaller size keeps the aspect and is the native decode scaled down.
    const loadertests::Sample& s = loadertests::Samples().front();
    ErrorHolder error;
    PixbufHolder small{gdk_pixbuf_new_from_file_at_scale(s.path.c_str(), 40, 40, TRUE, &error.e)};
    ASSERT_NE(small.p, nullptr) << error.e->message;
    PixbufHolder native{gdk_pixbuf_new_from_file(s.png.c_str(), &error.e)};
    ASSERT_NE(native.p, nullptr);
    const int nw = gdk_pixbuf_get_width(native.p), nh = gdk_pixbuf_get_height(native.p);
    EXPECT_EQ(gdk_pixbuf_get_width(small.p), nw >= nh ? 40 : 40 * nw / nh);
    EXPECT_EQ(gdk_pixbuf_get_height(small.p), nh >= nw ? 40 : 40 * nh / nw);
}

TEST(PixbufLoader, ACutPictureIsShownWithWhatItLacks) {
    GdkPixbufLoader* loader = OurLoader();
    ASSERT_NE(loader, nullptr);
    ErrorHolder error;
    const Pieces p = Load(loader, loadertests::CutCmp(), 4096, &error.e);
    ASSERT_NE(p.pixbuf, nullptr) << error.e->message;
    EXPECT_STREQ(gdk_pixbuf_get_option(p.pixbuf, "velmorin-shortfall"), "its data ends early (113 of 120 bytes present)");
    g_object_unref(loader);
}

TEST(PixbufLoader, ArchivesAndOtherFilesAreRefusedWithTheCoresWords) {
    const struct {
        const char* what;
        Bytes bytes;
        GdkPixbufError code;
        const char* message;
    } rows[] = {
        {"an archive", loadertests::OneEntryArchive(),
         GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "an archive, not a picture"},
        {"30000 x 30000", loadertests::Cp2Header(30000, 30000), GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
         "30000 x 30000 is 858 Mpixel, above the limit of 256 Mpixel"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        GdkPixbufLoader* loader = OurLoader();
        ASSERT_NE(loader, nullptr);
        ErrorHolder error;
        const Pieces p = Load(loader, row.bytes, 4096, &error.e);
        EXPECT_EQ(p.pixbuf, nullptr);
        ASSERT_NE(error.e, nullptr);
        EXPECT_TRUE(g_error_matches(error.e, GDK_PIXBUF_ERROR, row.code)) << error.e->message;
        EXPECT_STREQ(error.e->message, row.message);
        g_object_unref(loader);
    }
}

TEST(PixbufLoader, HostileInputsAreRefusedOrDecodedNeverMore) {
    size_t decoded = 0, refused = 0;
    for (const loadertests::Hostile& h : loadertests::HostileInputs()) {
        SCOPED_TRACE(h.name);
        // In pieces, at the picture's size and at a thumbnail's, then the whole file by its content.
        for (int size : {0, 16}) {
            GdkPixbufLoader* loader = OurLoader();
            ASSERT_NE(loader, nullptr);
            if (size > 0) gdk_pixbuf_loader_set_size(loader, size, size);
            ErrorHolder error;
            const Pieces p = Load(loader, h.bytes, 5, &error.e);
            if (p.pixbuf != nullptr) {
                EXPECT_GT(gdk_pixbuf_get_width(p.pixbuf), 0);
                ++decoded;
            } else {
                ASSERT_NE(error.e, nullptr);
                EXPECT_NE(error.e->message[0], '\0');
                ++refused;
            }
            g_object_unref(loader);
        }
        const std::string path = loadertests::TempPath("hostile.bin");
        loadertests::WriteFile(path, h.bytes);
        ErrorHolder error;
        PixbufHolder whole{gdk_pixbuf_new_from_file(path.c_str(), &error.e)};
        EXPECT_TRUE(whole.p != nullptr || (error.e != nullptr && error.e->message[0] != '\0'));
    }
    std::printf("hostile inputs through the loader: %zu decoded, %zu refused\n", decoded, refused);
    EXPECT_GT(refused, 0u);
    EXPECT_GT(decoded, 0u);
}

}  // namespace
