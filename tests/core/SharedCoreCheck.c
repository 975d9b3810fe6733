/* libvelmorin.so as a viewer's loader links it: from C, through the public header alone,
 * finding the plug-ins beside the library (the program runs from another folder). Every
 * picture given decodes to RGBA rows; every archive lists, and its first picture decodes.
 * Prints one line a file; exits 1 on the first failure. */
#include <stdio.h>
#include <string.h>

#include "velmorin.h"

static int Decode(vel_file* picture, const char* name) {
    vel_error error;
    vel_image* image = vel_decode(picture, VEL_PIXELS_RGBA8, NULL, NULL, &error);
    if (image == NULL) {
        printf("%s: %s\n", name, error.message);
        return 1;
    }
    size_t stride = 0;
    const uint8_t* rows = vel_image_pixels(image, &stride);
    const int ok = rows != NULL && stride == (size_t)vel_image_width(image) * 4 && rows[3] == 255;
    printf("%s: %d x %d%s\n", name, vel_image_width(image), vel_image_height(image), ok ? "" : " (bad rows)");
    vel_image_free(image);
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    vel_error error;
    vel_plugins* plugins = vel_plugins_load(NULL, &error);
    if (plugins == NULL) {
        printf("%s\n", error.message);
        return 1;
    }
    int failed = 0;
    for (int i = 1; i < argc && !failed; ++i) {
        vel_file* file = vel_open_path(plugins, argv[i], NULL, &error);
        vel_info info;
        if (file == NULL || vel_identify(file, &info, &error) != VEL_OK) {
            printf("%s: %s\n", argv[i], error.message);
            failed = 1;
        } else if (info.kind == VEL_KIND_PICTURE) {
            failed = Decode(file, argv[i]);
        } else {
            size_t index = 0;
            vel_file* entry = NULL;
            if (vel_first_picture(file, &index, &error) != VEL_OK ||
                (entry = vel_open_entry(file, index, 0, &error)) == NULL) {
                printf("%s: %s\n", argv[i], error.message);
                failed = 1;
            } else {
                failed = Decode(entry, argv[i]);
            }
            vel_close(entry);
        }
        vel_close(file);
    }
    vel_plugins_free(plugins);
    return failed;
}
