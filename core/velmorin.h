/* libvelmorin: the host core of the VELMORIN plug-ins.
 *
 * It loads archplug and pictplug and calls their exports as the picture viewer does, and holds
 * what every front end needs around them: opening a file, a descriptor or bytes in memory;
 * telling what it is; an archive's entries, with whether their bytes are all there; the head of
 * an entry read without the rest; a picture decoded into the plug-in's bitmap or into RGBA rows;
 * the caller's limits, checked before anything is allocated for what they bound; and one kind
 * of error, worded once. A plain C interface with opaque handles, so that C, C++, GTK, Qt and
 * Python modules can all link it.
 *
 * Handles are not shared between threads while in use; distinct handles may be used at once.
 * One exception: once an archive is listed (vel_entry_count, or vel_identify), the entry calls
 * (vel_entry_at, vel_entry_kind, vel_read_entry_head, vel_read_entry, vel_extract_entry,
 * vel_open_entry) may run on it from several threads at once.
 */
#ifndef VELMORIN_H
#define VELMORIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What went wrong. */
typedef enum vel_status {
    VEL_OK = 0,
    VEL_ERR_ARGUMENT = 1,  /* a null handle, an index out of range, a bad option */
    VEL_ERR_PLUGINS = 2,   /* the plug-in modules cannot be loaded */
    VEL_ERR_OPEN = 3,      /* the file cannot be opened or read */
    VEL_ERR_NOT_OURS = 4,  /* neither plug-in takes it */
    VEL_ERR_KIND = 5,      /* a picture asked for entries, or an archive for pixels */
    VEL_ERR_LIMIT = 6,     /* above one of the caller's limits; nothing was allocated for it */
    VEL_ERR_PLUGIN = 7,    /* a plug-in answered with an error: see plugin_result */
    VEL_ERR_CUT = 8,       /* an entry the archive does not hold whole, read without VEL_READ_PARTIAL */
    VEL_ERR_CANCELLED = 9, /* the progress callback asked to stop */
    VEL_ERR_MEMORY = 10,   /* the host had no memory, or could not lock a plug-in's block */
    VEL_ERR_EMPTY = 11     /* a picture whose header gives it no pixels */
} vel_status;

/* One error: its status, the plug-in's own result code where one answered (else -1: never
 * made up by the host) and a one-line message to show as it is, e.g. "30000 x 30000 is 858
 * Mpixel, above the limit of 256 Mpixel". */
typedef struct vel_error {
    vel_status status;
    int32_t plugin_result;
    char message[512];
} vel_error;

/* The limits a front end passes; 0 means none. What they bound is refused before anything is
 * allocated for it, with a message that names the limit. */
typedef struct vel_limits {
    uint64_t max_pixels;           /* width x height of a picture decoded */
    uint64_t max_read_bytes;       /* bytes of a file, a descriptor or an entry read into memory */
    uint64_t max_expanded_bytes;   /* bytes an SZDD container is expanded to */
    uint32_t max_slots;            /* directory slots an archive may claim and still be listed */
    uint32_t max_entries_examined; /* entries looked into by vel_first_picture */
} vel_limits;

/* The limits of a command-line run: 256 Mpixel, 2^31 - 1 bytes (the plug-ins' lengths are
 * signed 32-bit), every slot, every entry. */
void vel_limits_for_commands(vel_limits* limits);
/* The limits of a thumbnailer or a gallery, which runs on every file shown: 32 Mpixel, picture
 * files and entries of 256 MiB, 65536 slots, 64 entries looked into. */
void vel_limits_for_thumbnails(vel_limits* limits);

/* The bytes of a file's start from which its kind and a picture's size are told: a loader fed a
 * file in pieces can tell them once this much has come. */
enum { VEL_HEAD_BYTES = 2048 };

typedef struct vel_plugins vel_plugins;
typedef struct vel_file vel_file;
typedef struct vel_image vel_image;

/* Loads archplug and pictplug from `folder`; NULL: the folder of the module that holds the core
 * (libvelmorin.so, installed beside the plug-ins, or the program it is linked into). */
vel_plugins* vel_plugins_load(const char* folder, vel_error* error);
void vel_plugins_free(vel_plugins* plugins);

/* Opens a file by path, a descriptor (read to its end; the caller keeps it), or bytes (copied).
 * `limits` is copied; NULL takes vel_limits_for_commands. `name` names the file in messages
 * (NULL: the path, or "memory"). The plug-ins must outlive the file. */
vel_file* vel_open_path(const vel_plugins* plugins, const char* path, const vel_limits* limits, vel_error* error);
vel_file* vel_open_fd(const vel_plugins* plugins, int fd, const char* name, const vel_limits* limits,
                      vel_error* error);
vel_file* vel_open_memory(const vel_plugins* plugins, const void* bytes, size_t size, const char* name,
                          const vel_limits* limits, vel_error* error);
void vel_close(vel_file* file);

typedef enum vel_kind { VEL_KIND_NONE = 0, VEL_KIND_ARCHIVE = 1, VEL_KIND_PICTURE = 2 } vel_kind;

/* What a file is. */
typedef struct vel_info {
    vel_kind kind;
    int szdd;              /* stored in an SZDD container */
    char format[80];       /* "CLA archive in an SZDD container", "CP2 picture", ... */
    int32_t width, height; /* pictures: from GetPictureInfo */
    int32_t depth;         /* pictures: the stored depth, 8, 16 or 24 */
    uint32_t entries;      /* archives: the entries listed */
    uint32_t cut_entries;  /* archives: entries whose bytes are not all there */
    int whole;             /* pictures: the data the header promises is all there; archives: the
                              directory its header promises */
    char shortfall[160];   /* what is missing, "" when whole */
} vel_info;

/* The kind its head gives it, at once: nothing is listed, measured or decoded for it. */
vel_kind vel_kind_of(const vel_file* file);
/* Tells what the file is. A file of neither plug-in is VEL_ERR_NOT_OURS, with the reason. */
vel_status vel_identify(vel_file* file, vel_info* info, vel_error* error);

/* One entry of an archive. */
typedef struct vel_entry {
    char name[17];     /* the plug-in's name, NUL-terminated (entry names hold 1 to 16 bytes) */
    uint32_t position; /* what GetFile takes */
    uint32_t size;     /* bytes the directory claims */
    uint64_t offset;   /* where its bytes start in the archive (expanded, for SZDD) */
    uint64_t present;  /* bytes of it the archive holds, 0 to size */
    int whole;         /* present == size */
} vel_entry;

/* The entries of an archive, listed by GetArchiveInfo on first use. */
vel_status vel_entry_count(vel_file* archive, size_t* count, vel_error* error);
vel_status vel_entry_at(vel_file* archive, size_t index, vel_entry* entry, vel_error* error);
/* GetFileInfo's lookup; VEL_ERR_PLUGIN with plugin_result 3 when there is no such entry. */
vel_status vel_find_entry(vel_file* archive, const char* name, int ignore_case, size_t* index, vel_error* error);

/* Up to `capacity` bytes from the start of an entry, from the archive's own bytes: nothing of
 * the rest of the entry is read or allocated. `*got` is what was there. */
vel_status vel_read_entry_head(vel_file* archive, size_t index, void* buffer, size_t capacity, size_t* got,
                               vel_error* error);

enum { VEL_READ_PARTIAL = 1 }; /* take an entry the archive does not hold whole, with a zero tail */

/* The whole entry through GetFile, as the viewer extracts it, into a block of vel_free. */
vel_status vel_read_entry(vel_file* archive, size_t index, unsigned flags, void** bytes, size_t* size,
                          vel_error* error);
/* Takes in `write` what `bytes` returns; 0 when every byte was written. */
typedef int (*vel_write_fn)(void* user, const void* bytes, size_t size);
/* The whole entry through GetFile, handed to `write` in the plug-in's own block (no copy; the
 * plug-in alone answers for the block's size). A write that fails is VEL_ERR_OPEN. */
vel_status vel_extract_entry(vel_file* archive, size_t index, unsigned flags, vel_write_fn write, void* user,
                             vel_error* error);
/* The entry as a file of its own (read whole, under the same limits). */
vel_file* vel_open_entry(vel_file* archive, size_t index, unsigned flags, vel_error* error);
/* What an entry is, told by its head as the plug-ins tell a file (VEL_KIND_NONE: neither). */
vel_status vel_entry_kind(vel_file* archive, size_t index, vel_kind* kind, vel_error* error);
/* The first picture among the first max_entries_examined entries, each looked at by its head
 * only; VEL_ERR_NOT_OURS when there is none. */
vel_status vel_first_picture(vel_file* archive, size_t* index, vel_error* error);

/* Why an entry name cannot be a file inside a folder ("it would leave the folder", ...), or
 * NULL when it can. `windows`: also by the rules of Windows names (devices, trailing dots). */
const char* vel_unsafe_name_reason(const char* name, int windows);

void vel_free(void* bytes);

/* Called with (rows done, rows in all) while a picture decodes; non-zero stops it. */
typedef int (*vel_progress_fn)(void* user, int32_t done, int32_t total);

typedef enum vel_pixels {
    VEL_PIXELS_DIB = 0,  /* the plug-in's bitmap as it gave it: info block and bottom-up bits */
    VEL_PIXELS_RGBA8 = 1 /* top-down rows of red, green, blue, 255 */
} vel_pixels;

/* Decodes a picture through GetPicture, refusing it first when it is above the limits. */
vel_image* vel_decode(vel_file* picture, vel_pixels pixels, vel_progress_fn progress, void* user, vel_error* error);
/* Takes a decoded picture's blocks while the plug-in's handles are locked: the info block
 * (BITMAPINFOHEADER and colour table) and the bottom-up bits, as GetPicture gave them. Returns 0
 * when it took them. */
typedef int (*vel_dib_fn)(void* user, const uint8_t* info, size_t info_size, const uint8_t* bits, size_t bits_size);
/* As vel_decode, handing `use` the plug-in's own blocks in place: nothing is copied. A taker
 * that returns non-zero is VEL_ERR_OPEN. */
vel_status vel_decode_in_place(vel_file* picture, vel_dib_fn use, void* use_user, vel_progress_fn progress, void* user,
                               vel_error* error);
int32_t vel_image_width(const vel_image* image);
int32_t vel_image_height(const vel_image* image);
/* RGBA8: the rows, `stride` bytes apart. DIB: the bits block as it came. */
const uint8_t* vel_image_pixels(const vel_image* image, size_t* stride);
/* DIB only: the info block (BITMAPINFOHEADER and colour table); NULL for RGBA8. */
const uint8_t* vel_image_dib_info(const vel_image* image, size_t* size);
/* The data the picture's header promises is all there ("" when it is, else what is missing). */
const char* vel_image_shortfall(const vel_image* image);
void vel_image_free(vel_image* image);

/* What vel_encode_rgb writes: one of the picture formats pictplug reads. */
typedef struct vel_encoding {
    const char* format; /* "AMP", "CMP", "CP2", or "GMP" / "FMP" (a CMP in an SZDD container); any case */
    int32_t depth;      /* bits a stored pixel: 8, 16 or 24; 0 is 24 */
    int compress;       /* CP2: compress the pixel block */
    int szdd;           /* CMP, CP2: in an SZDD container */
} vel_encoding;

/* Whether the format holds what the encoding asks for, e.g. "an AMP picture holds 8 or 24 bits a
 * pixel" (VEL_ERR_ARGUMENT); with a width of 0 or more, also whether a picture of that width
 * can be written so. */
vel_status vel_check_encoding(const vel_encoding* encoding, int32_t width, vel_error* error);
/* Writes top-down rows of red, green and blue bytes, `stride` bytes apart, as the encoding says,
 * into a block of vel_free. 8 bits keep up to 256 colours exactly and give more a median-cut
 * palette; 16 bits keep 5 bits a channel. Sides are 1 to 32767 (CMP sizes are signed 16-bit;
 * the other formats are held to the same). */
vel_status vel_encode_rgb(const uint8_t* rgb, size_t stride, int32_t width, int32_t height,
                          const vel_encoding* encoding, void** bytes, size_t* size, vel_error* error);

#ifdef __cplusplus
}
#endif

#endif /* VELMORIN_H */
